// Test helper: a fetch that answers by "METHOD /path" from a table, and records what it was asked.
import { vi } from 'vitest';

export interface Reply {
  status: number;
  body?: unknown;
  headers?: Record<string, string>;
}
export type Answer = Reply | Promise<Reply>;
/** Answers one "METHOD /path"; the URL carries the query (a list's cursor, a dry run). */
export type Route = (body: unknown, url: URL) => Answer;

export function stubServer(routes: Record<string, Route>) {
  const calls: Array<{
    route: string;
    url: URL;
    body: unknown;
    headers: Record<string, string>;
  }> = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input));
    const path = url.pathname.replace(/^\/api/, '');
    const route = `${init?.method ?? 'GET'} ${path}`;
    // JSON bodies are read back; forms (uploads, imports) are handed over as they are.
    const body: unknown =
      typeof init?.body === 'string' ? JSON.parse(init.body) : (init?.body ?? undefined);
    calls.push({ route, url, body, headers: (init?.headers ?? {}) as Record<string, string> });
    const handler = routes[route];
    if (!handler) throw new TypeError(`unreachable: ${route}`);
    const { status, body: reply, headers } = await handler(body, url);
    const text = reply === undefined ? null : JSON.stringify(reply);
    return new Response(status === 204 ? null : text, { status, headers });
  });
  vi.stubGlobal('fetch', fetchMock);
  return { calls, routes: (name: string) => calls.filter((c) => c.route === name) };
}

/** A reply that the test releases when it wants to. */
export function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (failure: unknown) => void = () => undefined;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export interface FakeShell {
  /** Every command the page sent, in order. */
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  /** The answer per command; a throw is an error reply, a command without one is refused. */
  answers: Record<string, (args: Record<string, unknown>) => unknown>;
}

/**
 * Puts the shell's command bridge into the page. `inShell` is read once when platform.ts loads, so
 * a test file calls this from vi.hoisted, before its imports run.
 */
export function fakeShell(): FakeShell {
  const shell: FakeShell = { calls: [], answers: {} };
  const postMessage = async ({ cmd, args }: { cmd: string; args: Record<string, unknown> }) => {
    shell.calls.push({ cmd, args });
    const answer = shell.answers[cmd];
    if (!answer) throw new Error(`comando sconosciuto: ${cmd}`);
    return answer(args);
  };
  Object.assign(window, { webkit: { messageHandlers: { keldra: { postMessage } } } });
  return shell;
}
