// The one way the interface talks to the server: JSON over HTTP under <server>/api, with the
// bearer token and the terminal name, every failure turned into an ApiError.
import { useSession } from './session';
import { translate } from './lang';

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'DELETE';

export class ApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details: Record<string, unknown> | undefined;

  constructor(status: number, code: string, message: string, details?: Record<string, unknown>) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

export const NETWORK_MESSAGE = "Server non raggiungibile: verificare l'indirizzo e la connessione.";

/** The address as typed, reduced to the base that "/api" is appended to. */
export function normalizeServerUrl(text: string): string {
  return text
    .trim()
    .replace(/\/+$/, '')
    .replace(/\/api$/i, '')
    .replace(/\/+$/, '');
}

export function apiBase(): string {
  return normalizeServerUrl(useSession.getState().serverUrl);
}

export function apiUrl(path: string): string {
  return `${apiBase()}/api${path}`;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The error of a refused reply: the server's error body, or "Errore HTTP {status}" without one. */
export function errorFromBody(status: number, body: unknown): ApiError {
  if (isObject(body) && typeof body.error === 'string' && typeof body.message === 'string') {
    return new ApiError(
      status,
      body.error,
      body.message,
      isObject(body.details) ? body.details : undefined,
    );
  }
  return new ApiError(status, 'http', `Errore HTTP ${status}`);
}

/** A reply that is not what the server sends: most often a wrong address or a proxy's page. */
export function badResponse(res: Response): ApiError {
  const contentType = res.headers.get('Content-Type') || 'sconosciuto';
  return new ApiError(
    res.status,
    'bad_response',
    `Risposta non valida dal server (HTTP ${res.status}, ${contentType}) da ${res.url || apiBase()}: verificare l'indirizzo del server (senza "/api") e il proxy.`,
  );
}

/** Bearer token (when signed in) and terminal name: every request to the server carries them. */
export function sessionHeaders(auth = true): Record<string, string> {
  const { token, terminalId } = useSession.getState();
  const headers: Record<string, string> = {};
  if (auth && token) headers.Authorization = `Bearer ${token}`;
  if (terminalId !== '') headers['X-Terminal-Id'] = terminalId;
  return headers;
}

export interface RequestOptions {
  /** false for calls that must work without a session (sign-in, health); a 401 then leaves the session alone. */
  auth?: boolean;
}

/** A reply's body with its headers, for the few callers that read both (the lists' counts). */
export interface ApiReply<T> {
  body: T;
  headers: Headers;
}

export async function apiRequest<T = unknown>(
  method: HttpMethod,
  path: string,
  body?: unknown,
  options: RequestOptions = {},
): Promise<T> {
  return (await apiReply<T>(method, path, body, options)).body;
}

/** As `apiRequest`, keeping the reply's headers. */
export async function apiReply<T = unknown>(
  method: HttpMethod,
  path: string,
  body?: unknown,
  options: RequestOptions = {},
): Promise<ApiReply<T>> {
  const auth = options.auth !== false;
  const headers: Record<string, string> = { Accept: 'application/json', ...sessionHeaders(auth) };
  if (body !== undefined) headers['Content-Type'] = 'application/json';

  const url = apiUrl(path);
  let res: Response;
  let text: string;
  try {
    res = await fetch(url, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    // A body cut off half-way is as much "no reply" as a refused connection.
    text = res.status === 204 ? '' : await res.text();
  } catch {
    throw new ApiError(0, 'network', NETWORK_MESSAGE);
  }
  if (res.status === 204) return { body: undefined as T, headers: res.headers };

  let parsed: unknown = null;
  if (text !== '') {
    try {
      parsed = JSON.parse(text);
    } catch {
      throw badResponse(res);
    }
  }

  if (res.status < 200 || res.status > 299) {
    if (res.status === 401 && auth) useSession.getState().clear();
    // The frame gives way to the enrolment view at once; it needs no fresh user record for that.
    if (res.status === 403 && isObject(parsed) && parsed.error === 'totp_setup_required') {
      useSession.getState().requireEnrolment();
    }
    throw text === ''
      ? new ApiError(res.status, 'http', `Errore HTTP ${res.status}`)
      : errorFromBody(res.status, parsed);
  }
  return { body: parsed as T, headers: res.headers };
}

export type QueryValue =
  string | number | boolean | null | undefined | ReadonlyArray<string | number>;

export function queryString(params: Record<string, QueryValue>): string {
  const parts: string[] = [];
  for (const [name, value] of Object.entries(params)) {
    if (value === null || value === undefined || value === '') continue;
    const text = Array.isArray(value) ? value.join(',') : String(value);
    parts.push(`${encodeURIComponent(name)}=${encodeURIComponent(text)}`);
  }
  return parts.length ? `?${parts.join('&')}` : '';
}

function reasonOf(error: ApiError): string {
  const reason = error.details?.reason;
  return typeof reason === 'string' && reason !== '' ? ` (${reason})` : '';
}

/** Display text for anything a screen caught. */
export function errorText(error: unknown): string {
  if (error instanceof ApiError) return error.message + reasonOf(error);
  if (error instanceof Error) return error.message;
  return 'Errore inatteso.';
}

/** Narrow form of the authenticator forms: the server's message only, anything else is unexpected. */
export function errorMessage(error: unknown): string {
  return error instanceof ApiError ? error.message : translate('Errore inatteso.');
}

/** Narrow form of the users screens: server failures with their reason, anything else is unexpected. */
export function apiErrorText(error: unknown): string {
  return error instanceof ApiError ? error.message + reasonOf(error) : 'Errore inatteso.';
}
