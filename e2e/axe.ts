// Accessibility of what a page shows: axe-core's WCAG 2 A and AA rules, run inside the page.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from '@playwright/test';
import { expect } from './server';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

interface Violation {
  id: string;
  help: string;
  nodes: string[];
}

/** Fails with the broken rules and the elements that break them. */
export async function expectAccessible(page: Page): Promise<void> {
  // Evaluated rather than added as a script tag: the served page's policy refuses inline scripts.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(readFileSync(AXE, 'utf8'));
  const violations = await page.evaluate(async () => {
    interface AxeResult {
      violations: Array<{ id: string; help: string; nodes: Array<{ target: string[] }> }>;
    }
    const axe = (window as unknown as { axe: { run: (...a: unknown[]) => Promise<AxeResult> } })
      .axe;
    const result = await axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa'] },
    });
    return result.violations.map(
      (v): Violation => ({ id: v.id, help: v.help, nodes: v.nodes.map((n) => n.target.join(' ')) }),
    );
  });
  expect(violations).toEqual([]);
}
