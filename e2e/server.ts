// A real keldra-server for the browser tests: fresh state folder, ephemeral port, serving the
// built interface. One per worker; the tests run in one worker, so one per run.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test as base, expect } from '@playwright/test';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const SERVER_BIN = process.env.KELDRA_SERVER ?? join(root, 'build/server/keldra-server');
const UI_DIR = process.env.KELDRA_UI_DIR ?? join(root, 'ui/dist');
const START_TIMEOUT_MS = 20_000;

export const ADMIN_PASSWORD = 'prova-admin-e2e-2024';

export interface Server {
  url: string;
  /** Creates a user through the server's command line, as an administrator would. */
  addUser: (name: string, password: string, permissions?: string[]) => void;
  /** Gives an existing user (a demo person, say) a password through the command line. */
  resetPassword: (name: string, password: string) => void;
  /** Sets a server setting through the command line; the server reads it within 2 seconds. */
  setSetting: (key: string, value: string) => void;
}

/**
 * A server of its own, for a test that must stop it or start it otherwise (`--demo`); the shared
 * one is the `server` fixture.
 */
export async function startServer(args: readonly string[] = []): Promise<{
  server: Server;
  stop: () => Promise<void>;
}> {
  if (!existsSync(SERVER_BIN)) throw new Error(`no server at ${SERVER_BIN}: build it first`);
  if (!existsSync(join(UI_DIR, 'index.html'))) throw new Error(`no built interface in ${UI_DIR}`);
  const state = mkdtempSync(join(tmpdir(), 'keldra-e2e-'));
  const portFile = join(state, 'port');
  const env = {
    ...process.env,
    KELDRA_STATE_DIR: state,
    KELDRA_LISTEN: '127.0.0.1:0',
    KELDRA_PORT_FILE: portFile,
    KELDRA_UI_DIR: UI_DIR,
    KELDRA_INITIAL_ADMIN_PASSWORD: ADMIN_PASSWORD,
    // The tests' own CalDAV and WebDAV peers listen on loopback.
    KELDRA_PEER_PRIVATE_HOSTS: 'true',
  };
  const child: ChildProcess = spawn(SERVER_BIN, ['serve', ...args], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr?.on('data', (chunk: Buffer) => (log += chunk.toString()));
  const exited = new Promise<void>((done) => child.once('exit', () => done()));

  const deadline = Date.now() + START_TIMEOUT_MS;
  let port = '';
  while (!port) {
    if (child.exitCode !== null) throw new Error(`keldra-server exited at start:\n${log}`);
    if (Date.now() > deadline) {
      child.kill('SIGTERM');
      throw new Error(`keldra-server did not start in time:\n${log}`);
    }
    if (existsSync(portFile)) port = readFileSync(portFile, 'utf8').trim();
    if (!port) await new Promise((r) => setTimeout(r, 50));
  }

  const server: Server = {
    url: `http://127.0.0.1:${port}`,
    addUser: (name, password, permissions = []) => {
      const args = ['user', 'add', name, ...permissions.flatMap((p) => ['--permission', p])];
      const run = spawnSync(SERVER_BIN, args, {
        env,
        input: `${password}\n`,
        encoding: 'utf8',
      });
      if (run.status !== 0) throw new Error(`user add ${name} failed:\n${run.stderr}`);
    },
    resetPassword: (name, password) => {
      const run = spawnSync(SERVER_BIN, ['user', 'reset-password', name], {
        env,
        input: `${password}\n`,
        encoding: 'utf8',
      });
      if (run.status !== 0) throw new Error(`reset-password ${name} failed:\n${run.stderr}`);
    },
    setSetting: (key, value) => {
      const run = spawnSync(SERVER_BIN, ['setting', 'set', key, value], {
        env,
        encoding: 'utf8',
      });
      if (run.status !== 0) throw new Error(`setting set ${key} failed:\n${run.stderr}`);
    },
  };
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
    rmSync(state, { recursive: true, force: true });
  };
  return { server, stop };
}

export const test = base.extend<object, { server: Server }>({
  server: [
    async ({}, use) => {
      const { server, stop } = await startServer();
      try {
        await use(server);
      } finally {
        await stop();
      }
    },
    { scope: 'worker' },
  ],
  baseURL: async ({ server }, use) => use(server.url),
  // The server sends a strict Content-Security-Policy: whatever the interface loads and the policy
  // refuses (a script, a font, a style, an image) fails the test that showed it. Connections are
  // left to the tests themselves: a page starts by probing the default address, which is not its
  // server's, and a refused call to its own server fails the step that needed it.
  page: async ({ page }, use) => {
    const refused: string[] = [];
    page.on('console', (message) => {
      const text = message.text();
      if (message.type() !== 'error' || !text.includes('Content Security Policy')) return;
      if (text.includes('connect-src') || text.includes('Refused to connect')) return;
      refused.push(text);
    });
    await use(page);
    expect(refused, 'refused by the Content-Security-Policy').toEqual([]);
  },
});

export { expect };
