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
    // Fixed names: one index-*.js entry and one index-*.css; modules loaded on demand (the bridge
    // client) keep their own names beside them.
    cssCodeSplit: false,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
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
