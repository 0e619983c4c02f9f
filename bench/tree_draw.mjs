// Time to draw the asset tree in Chromium: from choosing "Anagrafica" in the sidebar to the first
// rows of the tree on screen, with the whole tree loaded from the server. Uses the browser tests'
// Playwright and the system's Chromium.
//   node bench/tree_draw.mjs <server base URL> <token> <rounds>
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '..', 'e2e', 'package.json'));
const { chromium } = require('@playwright/test');

const [base, token, roundsText] = process.argv.slice(2);
const rounds = Math.max(1, Math.min(20, Number(roundsText) || 5));

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const times = [];
try {
  for (let i = 0; i < rounds; i++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    // A stored session: the page opens signed in, on the home dashboard.
    await page.addInitScript(([serverUrl, t]) => {
      localStorage.setItem('keldra-session', JSON.stringify({
        state: { serverUrl, terminalId: 'BENCH', token: t, expiresAt: null, theme: 'light' }, version: 0 }));
    }, [base, token]);
    await page.goto(base + '/');
    await page.locator('.nav__item', { hasText: 'Anagrafica' }).waitFor({ timeout: 30000 });
    const start = Date.now();
    await page.locator('.nav__item', { hasText: 'Anagrafica' }).click();
    await page.locator('[role="treeitem"]').first().waitFor({ timeout: 60000 });
    // Two animation frames: the rows are painted, not only in the document.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    times.push(Date.now() - start);
    const rows = await page.locator('[role="treeitem"]').count();
    if (i === 0) console.log(`    rows in the page: ${rows}`);
    await page.close();
  }
} finally {
  await browser.close();
}
times.sort((a, b) => a - b);
const median = times.length % 2 ? times[(times.length - 1) / 2] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
console.log(`    open "Anagrafica" to the tree drawn: median ${median} ms, max ${times[times.length - 1]} ms over ${rounds} rounds`);
