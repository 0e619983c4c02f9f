// Storing a file on the user's machine: through the shell's save dialog, or as a browser download.
import { inShell } from '../platform';

export type FileData = Blob | ArrayBuffer | Uint8Array;

/** A browser keeps the download's object address alive for this long after the click. */
const RELEASE_MS = 1000;

/** The name with the extension (".xlsx", ".csv") appended when it does not already end so. */
export function withExtension(name: string, extension: string): string {
  return name.toLowerCase().endsWith(extension) ? name : name + extension;
}

async function bytesOf(data: FileData): Promise<Uint8Array> {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return new Uint8Array(await data.arrayBuffer());
}

/**
 * Saves the bytes under a name the user confirms. Resolves false when the user cancelled the
 * shell's dialog (nothing to report), true once the file is written or offered as a download.
 */
export async function saveFile(data: FileData, fileName: string): Promise<boolean> {
  if (inShell) {
    const { chooseSavePath } = await import('./save-dialog');
    const path = await chooseSavePath(fileName);
    if (path === null) return false;
    const [{ writeFile }, bytes] = await Promise.all([import('./file-write'), bytesOf(data)]);
    await writeFile(path, bytes);
    return true;
  }
  const blob = data instanceof Blob ? data : new Blob([data as BlobPart]);
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), RELEASE_MS);
  return true;
}
