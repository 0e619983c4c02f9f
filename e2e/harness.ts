// Pages made of single interface components for the browser tests, built from the interface's
// sources with its own tools and served on the server's origin (so they share its session).
import { mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import type { Page } from '@playwright/test';

const here = dirname(fileURLToPath(import.meta.url));
const uiModules = resolve(here, '../ui/node_modules');

interface ViteApi {
  build: (config: Record<string, unknown>) => Promise<unknown>;
}
type ReactPlugin = () => unknown;

/** Builds e2e/harness into a temporary folder; returns the folder. */
export async function buildHarness(): Promise<string> {
  const vite = (await import(
    pathToFileURL(join(uiModules, 'vite/dist/node/index.js')).href
  )) as ViteApi;
  const react = (
    (await import(pathToFileURL(join(uiModules, '@vitejs/plugin-react/dist/index.js')).href)) as {
      default: ReactPlugin;
    }
  ).default;
  const outDir = mkdtempSync(join(tmpdir(), 'keldra-harness-'));
  await vite.build({
    configFile: false,
    root: join(here, 'harness'),
    base: '/harness/',
    logLevel: 'error',
    plugins: [react()],
    // The harness's own imports come from the interface's packages, like everything it imports.
    resolve: {
      alias: [
        {
          find: /^(react|react-dom)(\/.*)?$/,
          replacement: `${uiModules}/$1$2`,
        },
      ],
    },
    build: {
      outDir,
      emptyOutDir: true,
      rolldownOptions: {
        input: readdirSync(join(here, 'harness'))
          .filter((name) => name.endsWith('.html'))
          .map((name) => join(here, 'harness', name)),
      },
    },
  });
  return outDir;
}

/** Answers /harness/… on the page's server from the built folder. */
export async function serveHarness(page: Page, serverUrl: string, dir: string) {
  await page.route(`${serverUrl}/harness/**`, (route) => {
    const path = new URL(route.request().url()).pathname.slice('/harness/'.length);
    return route.fulfill({ path: join(dir, path) });
  });
}
