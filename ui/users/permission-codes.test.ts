// Every permission code the interface tests for must exist on the server: a misspelt or retired
// code would hide a screen or a button from everybody without a word. The list is the server's
// catalogue, kept beside this test and checked against the catalogue by the server's own tests.
import { expect, it } from 'vitest';
import catalogue from './permission-codes.json';

// The planned modules name the codes their server side will declare once it is built.
const sources = import.meta.glob(
  ['../**/*.{ts,tsx}', '!../node_modules/**', '!../**/*.test.*', '!../planned.ts'],
  {
    query: '?raw',
    import: 'default',
    eager: true,
  },
) as Record<string, string>;

const CODE =
  /['"`]([a-z][a-z0-9_]*\.[a-z][a-z0-9_]*\.(?:read|create|update|delete|approve|manage))['"`]/g;

it('uses only codes of the server catalogue', () => {
  const known = new Set<string>(catalogue);
  const unknown: string[] = [];
  let used = 0;
  for (const [file, text] of Object.entries(sources)) {
    for (const match of text.matchAll(CODE)) {
      used += 1;
      const code = match[1] ?? '';
      if (!known.has(code)) unknown.push(`${file}: ${code}`);
    }
  }
  expect(used).toBeGreaterThan(0);
  expect(unknown).toEqual([]);
});
