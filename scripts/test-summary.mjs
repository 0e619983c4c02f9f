// Sums the JSON reports of every suite into one closing line: "N passed, N failed, N skipped".
// A suite whose report is missing (it crashed or never ran) counts as one failure.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const [dir, ...suites] = process.argv.slice(2);
let passed = 0;
let failed = 0;
let skipped = 0;

for (const suite of suites) {
  const file = join(dir, `${suite}.json`);
  if (!existsSync(file)) {
    console.log(`${suite}: no report (the suite did not run to the end)`);
    failed += 1;
    continue;
  }
  const report = JSON.parse(readFileSync(file, 'utf8'));
  let p = 0;
  let f = 0;
  let s = 0;
  if (Array.isArray(report.testsuites)) {
    // GoogleTest
    for (const group of report.testsuites) {
      for (const test of group.testsuite ?? []) {
        if (test.failures?.length) f += 1;
        else if (test.result === 'SKIPPED') s += 1;
        else p += 1;
      }
    }
  } else if (report.stats && 'expected' in report.stats) {
    // Playwright: a flaky test passed on retry; errors outside tests (a server that would not
    // start) count as failures.
    p = (report.stats.expected ?? 0) + (report.stats.flaky ?? 0);
    f = (report.stats.unexpected ?? 0) + (report.errors?.length ?? 0);
    s = report.stats.skipped ?? 0;
  } else {
    // Vitest
    p = report.numPassedTests ?? 0;
    f = (report.numFailedTests ?? 0) + (report.numRuntimeErrorTestSuites ?? 0);
    s = (report.numPendingTests ?? 0) + (report.numTodoTests ?? 0);
  }
  console.log(`${suite}: ${p} passed, ${f} failed, ${s} skipped`);
  passed += p;
  failed += f;
  skipped += s;
}
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
