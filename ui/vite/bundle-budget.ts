// Reports the gzip size of the script bundle after every build and fails the build when it
// passes the budget, so that a heavy dependency is noticed the day it comes in.
import { gzipSync } from 'node:zlib';
import type { Plugin } from 'vite';

export function bundleBudget(limitBytes: number): Plugin {
  return {
    name: 'keldra-bundle-budget',
    apply: 'build',
    generateBundle(_options, bundle) {
      let total = 0;
      for (const file of Object.values(bundle)) {
        if (file.type === 'chunk') total += gzipSync(file.code).length;
      }
      const kb = (n: number) => (n / 1024).toFixed(1);
      this.info(`script bundle: ${kb(total)} KB gzip (budget ${kb(limitBytes)} KB)`);
      if (total > limitBytes) {
        this.error(
          `script bundle is ${kb(total)} KB gzip, over the budget of ${kb(limitBytes)} KB`,
        );
      }
    },
  };
}
