import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

const root = import.meta.dirname;

// Modules that both pages import, and only those, make up the shared chunk
// (named Close, as the asset table names it): React, the component set,
// emotion, the shell interface and the few page helpers both use. Everything
// else stays in its page's own script. The asset packer relies on this layout
// (scripts/check-dist.mjs checks it).
function sharedChunk(id, { getModuleInfo }) {
  const entries = new Set();
  const seen = new Set();
  const visit = (moduleId) => {
    if (seen.has(moduleId)) return;
    seen.add(moduleId);
    const info = getModuleInfo(moduleId);
    if (!info) return;
    if (info.isEntry) entries.add(moduleId);
    info.importers.forEach(visit);
  };
  visit(id);
  return entries.size > 1 ? 'Close' : undefined;
}

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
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
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        manualChunks: sharedChunk,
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
