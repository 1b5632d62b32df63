// Build and dev-server settings of the installer page. The built files land under /assets/ with
// content-hashed names, which is how the shell's embedded asset set keys them; nothing is inlined
// as a data: URL, so every image and font stays a file of that set.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

/**
 * CMake reruns the page build only when a file of its source list changes (ui/CMakeLists.txt) and
 * names that list in QUELLMAR_PAGE_SOURCE_LIST. A file of src/ that the build read but the list
 * lacks stops the build: its edits would otherwise leave a stale page behind. Without the variable
 * (npm run build) nothing is checked.
 */
function onlyListedSources(): Plugin {
  const listFile = process.env.QUELLMAR_PAGE_SOURCE_LIST;
  const src = fileURLToPath(new URL('./src/', import.meta.url));
  return {
    name: 'only-listed-sources',
    apply: 'build',
    buildEnd(error) {
      if (listFile === undefined || error !== undefined) return;
      const listed = new Set(readFileSync(listFile, 'utf8').split('\n'));
      const read = [...this.getModuleIds(), ...this.getWatchFiles()]
        .map((id) => id.split('?')[0] ?? id)
        .filter((file) => file.startsWith(src));
      const missing = [...new Set(read)].filter((file) => !listed.has(file));
      if (missing.length > 0) {
        this.error(`not in the page's source list in ui/CMakeLists.txt: ${missing.join(', ')}`);
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), onlyListedSources()],
  server: { host: '127.0.0.1', port: 1421, strictPort: true },
  preview: { host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test_setup.ts'],
  },
});
