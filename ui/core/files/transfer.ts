// Raw file bodies to and from the server. Same address and headers as apiRequest, but a 401 is
// only reported: a failed download must not sign the user out.
import {
  ApiError,
  apiUrl,
  badResponse,
  errorFromBody,
  NETWORK_MESSAGE,
  sessionHeaders,
} from '../api';
import { useBusy } from './busy';
import { saveFile, withExtension } from './save';

export const UPLOAD_NETWORK_MESSAGE = 'Server non raggiungibile durante il caricamento.';

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

async function send(path: string, init: RequestInit = {}): Promise<Response> {
  let res: Response;
  try {
    res = await fetch(apiUrl(path), {
      ...init,
      headers: { ...sessionHeaders(), ...(init.headers as Record<string, string> | undefined) },
    });
  } catch {
    throw new ApiError(0, 'network', NETWORK_MESSAGE);
  }
  if (res.status < 200 || res.status > 299) {
    const text = await res.text().catch(() => '');
    throw errorFromBody(res.status, parseJson(text));
  }
  return res;
}

async function bodyBytes(res: Response): Promise<ArrayBuffer> {
  try {
    return await res.arrayBuffer();
  } catch {
    // Cut off half-way: as much "no reply" as a refused connection.
    throw new ApiError(0, 'network', NETWORK_MESSAGE);
  }
}

/** Only the last part of a name, without control characters: a server name never picks the folder. */
function baseName(name: string): string | null {
  const base = name
    .split(/[/\\]/)
    .pop()
    // eslint-disable-next-line no-control-regex -- control characters are exactly what goes
    ?.replace(/[\u0000-\u001f\u007f]/g, '')
    .trim();
  return base && base !== '.' && base !== '..' ? base : null;
}

function decodedName(encoded: string): string | null {
  try {
    return decodeURIComponent(encoded);
  } catch {
    return null;
  }
}

/**
 * The file name of a Content-Disposition header. The UTF-8 form (`filename*=UTF-8''…`) comes first:
 * the plain `filename=` (quoted or not) is only an ASCII stand-in for names with accents.
 */
export function dispositionName(header: string | null): string | null {
  if (!header) return null;
  const utf8 = /filename\*=\s*UTF-8''([^;\s]+)/i.exec(header)?.[1];
  const decoded = utf8 === undefined ? null : decodedName(utf8);
  if (decoded !== null && baseName(decoded)) return baseName(decoded);
  const plain = /filename=\s*"?([^";]*)/i.exec(header)?.[1];
  return plain === undefined ? null : baseName(plain);
}

/** Downloads a server file and saves it; the server's own name when asked and given. */
export async function downloadFile(
  path: string,
  fileName: string,
  useServerName = false,
): Promise<boolean> {
  const res = await send(path);
  const name =
    (useServerName && dispositionName(res.headers.get('Content-Disposition'))) || fileName;
  return saveFile(await bodyBytes(res), name);
}

/** A server file's bytes, for images and previews shown in the page. */
export async function fetchBlob(path: string): Promise<Blob> {
  const res = await send(path);
  const type = res.headers.get('Content-Type') ?? '';
  return new Blob([await bodyBytes(res)], { type });
}

/**
 * A PDF the server renders: GET without a body, POST with the body as JSON. Failures are the
 * server's error, as for every other file.
 */
export async function fetchPdf(path: string, body?: unknown): Promise<Blob> {
  const headers: Record<string, string> = { Accept: 'application/pdf' };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await send(path, {
    method: body === undefined ? 'GET' : 'POST',
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return new Blob([await bodyBytes(res)], { type: 'application/pdf' });
}

export type SheetCell = string | number | boolean | null;

export interface Sheet {
  name: string;
  headers: string[];
  rows: SheetCell[][];
}

/** A workbook made by the server from the rows the client shows, saved as "{name}.xlsx". */
export async function exportXlsx(fileName: string, sheets: Sheet[]): Promise<boolean> {
  const res = await send('/export/xlsx', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ file_name: fileName, sheets }),
  });
  return saveFile(await bodyBytes(res), withExtension(fileName, '.xlsx'));
}

export interface ImportResult {
  rows: number;
  created: number;
  errors: Array<{ row: number; message: string }>;
  missing_columns: string[];
}

function isImportResult(value: unknown): value is ImportResult {
  const r = value as Partial<ImportResult> | null;
  return (
    typeof r === 'object' &&
    r !== null &&
    typeof r.rows === 'number' &&
    typeof r.created === 'number' &&
    Array.isArray(r.errors) &&
    Array.isArray(r.missing_columns)
  );
}

/** Sends a workbook to an import kind; a dry run writes nothing and reports what would happen. */
export async function importSheet(
  kind: string,
  file: File,
  dryRun: boolean,
): Promise<ImportResult> {
  const form = new FormData();
  form.append('dry_run', dryRun ? 'true' : 'false');
  form.append('file', file, file.name);
  const res = await send(`/import/${encodeURIComponent(kind)}`, { method: 'POST', body: form });
  const result = parseJson(await res.text().catch(() => ''));
  // A success that is not an import result (a proxy's page, say) must not pass for "0 rows".
  if (!isImportResult(result)) throw badResponse(res);
  return result;
}

/**
 * Uploads a file with form fields under the busy overlay, which shows the progress; resolves with
 * the parsed reply (null when it is not JSON).
 */
export function uploadFile<T = unknown>(
  path: string,
  fields: Record<string, string>,
  file: File,
): Promise<T> {
  const form = new FormData();
  for (const [name, value] of Object.entries(fields)) if (value !== '') form.append(name, value);
  form.append('file', file, file.name);

  const busy = useBusy.getState();
  busy.start(`Caricamento di "${file.name}"`);
  // fetch reports no upload progress; XMLHttpRequest does.
  return new Promise<T>((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', apiUrl(path));
    for (const [name, value] of Object.entries(sessionHeaders())) xhr.setRequestHeader(name, value);
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) useBusy.getState().setProgress(e.loaded / e.total);
    };
    xhr.onload = () => {
      const parsed = parseJson(xhr.responseText);
      if (xhr.status < 200 || xhr.status > 299) reject(errorFromBody(xhr.status, parsed));
      else resolve(parsed as T);
    };
    xhr.onerror =
      xhr.onabort =
      xhr.ontimeout =
        () => reject(new ApiError(0, 'network', UPLOAD_NETWORK_MESSAGE));
    xhr.send(form);
  }).finally(() => useBusy.getState().end());
}
