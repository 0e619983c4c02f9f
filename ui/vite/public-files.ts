// Puts the files that the page refers to by fixed paths (/fonts/…, /branding/…) into the public
// folder that Vite serves in development and copies into dist/: the fonts straight from their npm
// package, the images rendered from the SVG artwork. Nothing binary is kept in the repository.
import { mkdirSync, rmSync, copyFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';
import { ARTWORK } from '../branding/artwork.ts';

const require = createRequire(import.meta.url);

const FONTS: ReadonlyArray<readonly [string, string]> = [
  // One variable file per subset covers weights 200 to 800.
  ['plus-jakarta-sans-latin-wght-normal.woff2', 'fonts/PlusJakartaSans-latin.woff2'],
  ['plus-jakarta-sans-latin-ext-wght-normal.woff2', 'fonts/PlusJakartaSans-latin-ext.woff2'],
];

async function generate(dir: string): Promise<void> {
  rmSync(dir, { recursive: true, force: true });
  for (const [source, target] of FONTS) {
    const from = require.resolve(`@fontsource-variable/plus-jakarta-sans/files/${source}`);
    mkdirSync(dirname(join(dir, target)), { recursive: true });
    copyFileSync(from, join(dir, target));
  }
  // Loaded only when building: tests never need the renderer.
  const { Resvg } = await import('@resvg/resvg-js');
  for (const art of ARTWORK) {
    const png = new Resvg(art.svg, {
      fitTo: { mode: 'width', value: art.width },
      font: { loadSystemFonts: false },
    })
      .render()
      .asPng();
    mkdirSync(dirname(join(dir, art.file)), { recursive: true });
    writeFileSync(join(dir, art.file), png);
  }
}

export function publicFiles(dir: string): Plugin {
  return {
    name: 'keldra-public-files',
    async config() {
      if (process.env.VITEST) return;
      await generate(dir);
      return { publicDir: dir };
    },
  };
}
