import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { bundleBudget } from './vite/bundle-budget.ts';
import { publicFiles } from './vite/public-files.ts';

export default defineConfig({
  plugins: [
    react(),
    publicFiles(fileURLToPath(new URL('./.public', import.meta.url))),
    bundleBudget(450 * 1024),
  ],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The server serves dist/ under fixed names: one index-*.js and one index-*.css.
    cssCodeSplit: false,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.css'))
            ? 'assets/index-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./core/test-setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
  },
});
