import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

const root = import.meta.dirname;

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    // Vite 7's default browser set; vite 6 (kept for Debian 12's Node 18)
    // would otherwise lower class fields for browsers WebKitGTK is past.
    target: ['chrome107', 'edge107', 'firefox104', 'safari16'],
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(root, 'index.html'),
        overlay: resolve(root, 'overlay.html'),
      },
      // The component set marks its modules "use client", which means nothing
      // to a plain client bundle.
      onwarn(warning, warn) {
        if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
      },
      // Rollup's own split gives one chunk of exactly what both pages use
      // after tree-shaking: React, the component set, emotion, the shell
      // interface and the few page helpers both use. It is the shared chunk
      // (named Close, as the asset table names it); the asset packer relies
      // on there being exactly one (scripts/check-dist.mjs checks it).
      // Assigning modules by hand from their importers drew in code that only
      // the main page uses, through the component set's index modules.
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/Close-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{js,jsx}'],
    setupFiles: ['tests/setup.js'],
    restoreMocks: true,
    // Whole-page tests render the 25-row table many times; slow CI machines need room.
    testTimeout: 20000,
  },
});
