// The PDFs the server renders for a record or composes from sections: fetched for printing, saved,
// or filed among the record's documents.
import { fetchPdf } from '../files/transfer';
import { saveFile, withExtension } from '../files/save';

function recordPath(kind: string, id: number): string {
  return `/pdf/print/${encodeURIComponent(kind)}/${id}`;
}

export function recordPdf(kind: string, id: number): Promise<Blob> {
  return fetchPdf(recordPath(kind, id));
}

/** Resolves false when the user cancelled the save dialog. */
export async function downloadRecordPdf(kind: string, id: number, fileName: string) {
  return saveFile(await recordPdf(kind, id), fileName);
}

/** The server renders the PDF and files it with the record; the bytes are not needed here. */
export async function archiveRecordPdf(kind: string, id: number): Promise<void> {
  await fetchPdf(`${recordPath(kind, id)}?archive=true`);
}

export interface ComposeSection {
  id: string;
  params?: Record<string, unknown>;
}

export interface ComposeOptions {
  subtitle?: string;
  landscape?: boolean;
  [option: string]: unknown;
}

export interface ComposeRequest {
  sections: Array<{ id: string; params: Record<string, unknown> }>;
  options: { title: string; subtitle: string; landscape: boolean; [option: string]: unknown };
}

export function composePdf(request: ComposeRequest): Promise<Blob> {
  return fetchPdf('/pdf/compose', request);
}

/** Composes the sections into one PDF and saves it as "{fileName}.pdf". */
export async function composeAndSave(
  title: string,
  sections: readonly ComposeSection[],
  fileName: string,
  options: ComposeOptions = {},
): Promise<boolean> {
  const request: ComposeRequest = {
    sections: sections.map((s) => ({ id: s.id, params: s.params ?? {} })),
    options: {
      ...options,
      title,
      subtitle: options.subtitle ?? '',
      landscape: options.landscape ?? false,
    },
  };
  return saveFile(await composePdf(request), withExtension(fileName, '.pdf'));
}
