// The shell's file writing. Loaded on demand: a plain browser never downloads it.
import { sendCommand } from '../bridge';

/** Creates or replaces the file; the shell accepts only a path just chosen in its save dialog. */
export async function writeFile(path: string, bytes: Uint8Array): Promise<void> {
  // The bridge carries bytes as a JSON array of integers.
  await sendCommand<null>('fs_write_file', { path, contents: Array.from(bytes) });
}
