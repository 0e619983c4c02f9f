import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ApiError,
  apiErrorText,
  apiRequest,
  errorMessage,
  errorText,
  normalizeServerUrl,
  queryString,
} from './api';
import { setLang } from './lang';
import { useSession, type User } from './session';

interface ReplySpec {
  status: number;
  body?: string;
  contentType?: string;
  url?: string;
}

function reply({ status, body = '', contentType, url }: ReplySpec): Response {
  const headers = new Headers();
  if (contentType) headers.set('Content-Type', contentType);
  // Bytes rather than text, so that Response adds no Content-Type of its own.
  const res = new Response(status === 204 ? null : new TextEncoder().encode(body), {
    status,
    headers,
  });
  if (url) Object.defineProperty(res, 'url', { value: url });
  return res;
}

const fetchMock = vi.fn<typeof fetch>();

function lastCall(): { url: string; init: RequestInit } {
  const call = fetchMock.mock.calls.at(-1);
  if (!call) throw new Error('fetch was not called');
  return { url: String(call[0]), init: call[1] ?? {} };
}

beforeEach(() => {
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  useSession.setState({
    serverUrl: '  http://srv.example:8080/API// ',
    terminalId: 'BANCO-2',
    token: 'tok',
    expiresAt: '2030-01-01T00:00:00Z',
    user: null,
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  setLang('it');
});

describe('normalizeServerUrl', () => {
  it.each([
    ['http://h:8080', 'http://h:8080'],
    ['  http://h:8080/  ', 'http://h:8080'],
    ['http://h:8080/api/', 'http://h:8080'],
    ['http://h:8080/API//', 'http://h:8080'],
    ['http://h:8080//api', 'http://h:8080'],
    ['http://h:8080/api/api', 'http://h:8080/api'],
    ['http://h/apis', 'http://h/apis'],
    ['http://h/sub/api', 'http://h/sub'],
  ])('%j gives %j', (typed, base) => {
    expect(normalizeServerUrl(typed)).toBe(base);
  });
});

describe('apiRequest', () => {
  it('sends to the normalised base with token, terminal and JSON body', async () => {
    fetchMock.mockImplementation(async () => reply({ status: 200, body: '{"id":7}' }));
    await expect(apiRequest('POST', '/things', { a: 1 })).resolves.toEqual({ id: 7 });
    const { url, init } = lastCall();
    expect(url).toBe('http://srv.example:8080/api/things');
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{"a":1}');
    expect(init.headers).toEqual({
      Accept: 'application/json',
      'Content-Type': 'application/json',
      Authorization: 'Bearer tok',
      'X-Terminal-Id': 'BANCO-2',
    });
  });

  it('leaves out the token with auth false, and the terminal when it is empty', async () => {
    fetchMock.mockImplementation(async () => reply({ status: 200, body: '[]' }));
    await apiRequest('GET', '/health', undefined, { auth: false });
    expect(lastCall().init.headers).toEqual({
      Accept: 'application/json',
      'X-Terminal-Id': 'BANCO-2',
    });
    expect(lastCall().init.body).toBeUndefined();

    useSession.setState({ terminalId: '' });
    await apiRequest('GET', '/x');
    expect(lastCall().init.headers).toEqual({
      Accept: 'application/json',
      Authorization: 'Bearer tok',
    });
  });

  it.each([
    ['204 gives nothing', { status: 204 }, undefined],
    ['an empty 200 gives null', { status: 200 }, null],
    ['a JSON 201 gives the record', { status: 201, body: '{"id":1}' }, { id: 1 }],
  ])('%s', async (_name, shape, expected) => {
    fetchMock.mockImplementation(async () => reply(shape));
    await expect(apiRequest('DELETE', '/x')).resolves.toEqual(expected);
  });

  it.each<[string, ReplySpec | 'refused', Partial<ApiError>]>([
    [
      'no reply',
      'refused',
      {
        status: 0,
        code: 'network',
        message: "Server non raggiungibile: verificare l'indirizzo e la connessione.",
      },
    ],
    [
      'HTML from a proxy',
      {
        status: 502,
        body: '<html>Bad gateway</html>',
        contentType: 'text/html',
        url: 'http://p/api/x',
      },
      {
        status: 502,
        code: 'bad_response',
        message:
          'Risposta non valida dal server (HTTP 502, text/html) da http://p/api/x: verificare l\'indirizzo del server (senza "/api") e il proxy.',
      },
    ],
    [
      'a 200 that is not JSON, without content type or final URL',
      { status: 200, body: 'ok' },
      {
        status: 200,
        code: 'bad_response',
        message:
          'Risposta non valida dal server (HTTP 200, sconosciuto) da http://srv.example:8080: verificare l\'indirizzo del server (senza "/api") e il proxy.',
      },
    ],
    [
      'an error body',
      {
        status: 409,
        body: '{"error":"conflict","message":"Record modificato da altri.","details":{"reason":"v3"}}',
        contentType: 'application/json',
      },
      {
        status: 409,
        code: 'conflict',
        message: 'Record modificato da altri.',
        details: { reason: 'v3' },
      },
    ],
    [
      'an empty error body',
      { status: 500 },
      { status: 500, code: 'http', message: 'Errore HTTP 500' },
    ],
  ])('fails on %s', async (_name, shape, expected) => {
    if (shape === 'refused') fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    else fetchMock.mockImplementation(async () => reply(shape));
    const error = await apiRequest('GET', '/x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject(expected);
  });

  it('clears the session on 401, keeping address and terminal', async () => {
    fetchMock.mockResolvedValue(
      reply({ status: 401, body: '{"error":"unauthorized","message":"Sessione scaduta."}' }),
    );
    await expect(apiRequest('GET', '/x')).rejects.toMatchObject({ status: 401 });
    expect(useSession.getState()).toMatchObject({
      token: null,
      expiresAt: null,
      serverUrl: '  http://srv.example:8080/API// ',
      terminalId: 'BANCO-2',
    });
  });

  it.each([
    [
      'a call made with auth false',
      { auth: false },
      '{"error":"invalid_credentials","message":"No."}',
    ],
    ['a 401 that is not JSON', {}, '<html>401</html>'],
  ])('keeps the session on %s', async (_name, options, body) => {
    fetchMock.mockImplementation(async () => reply({ status: 401, body }));
    await expect(apiRequest('POST', '/auth/login', {}, options)).rejects.toBeInstanceOf(ApiError);
    expect(useSession.getState().token).toBe('tok');
  });

  it('sends the user to enrolment on 403 totp_setup_required, without asking again', async () => {
    const user = { id: 1, username: 'admin', totp_setup_required: false } as User;
    useSession.setState({ user });
    fetchMock.mockResolvedValueOnce(
      reply({ status: 403, body: '{"error":"totp_setup_required","message":"Configurare."}' }),
    );
    await expect(apiRequest('GET', '/asset/assets')).rejects.toMatchObject({
      code: 'totp_setup_required',
    });
    expect(useSession.getState().user).toEqual({ ...user, totp_setup_required: true });
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});

describe('queryString', () => {
  it.each([
    [{ a: '', b: null, c: 0, d: false, e: ['X', 'Y'], f: [] }, '?c=0&d=false&e=X%2CY&f='],
    [{ q: 'città & co', 'a b': 1.5, none: undefined }, '?q=citt%C3%A0%20%26%20co&a%20b=1.5'],
    [{ a: null, b: '' }, ''],
    [{}, ''],
  ])('%j gives %j', (params, expected) => {
    expect(queryString(params)).toBe(expected);
  });
});

describe('error texts', () => {
  const withReason = new ApiError(400, 'validation', 'Dati non validi.', {
    reason: 'codice doppio',
  });
  const emptyReason = new ApiError(400, 'validation', 'Dati non validi.', { reason: '' });
  const plain = new Error('Versione API diversa.');

  it.each([
    [
      withReason,
      'Dati non validi. (codice doppio)',
      'Dati non validi.',
      'Dati non validi. (codice doppio)',
    ],
    [emptyReason, 'Dati non validi.', 'Dati non validi.', 'Dati non validi.'],
    [plain, 'Versione API diversa.', 'Errore inatteso.', 'Errore inatteso.'],
    ['a string', 'Errore inatteso.', 'Errore inatteso.', 'Errore inatteso.'],
  ])('for %o', (error, full, short, users) => {
    expect(errorText(error)).toBe(full);
    expect(errorMessage(error)).toBe(short);
    expect(apiErrorText(error)).toBe(users);
  });

  it('translates only the short form', () => {
    setLang('en');
    expect(errorMessage(plain)).toBe('Unexpected error.');
    expect(errorText(42)).toBe('Errore inatteso.');
  });
});
