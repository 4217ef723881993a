import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const THEMES = ['lara-dark-teal', 'lara-light-teal'];

/** One <link> switches between the kit's two themes, so both ship as plain files. */
function kitThemes(): Plugin {
  const root = join(import.meta.dirname, 'node_modules/primereact/resources/themes');
  return {
    name: 'kit-themes',
    apply: 'build',
    generateBundle() {
      for (const theme of THEMES) {
        const walk = (dir: string, rel: string) => {
          for (const name of readdirSync(dir)) {
            const full = join(dir, name);
            const out = rel ? `${rel}/${name}` : name;
            if (statSync(full).isDirectory()) walk(full, out);
            else this.emitFile({ type: 'asset', fileName: `themes/${theme}/${out}`, source: readFileSync(full) });
          }
        };
        walk(join(root, theme), '');
      }
    },
  };
}

// The writer's public entry zips through fflate's worker pool, whose blob: workers the
// content-security policy forbids (a large workbook then never finishes). The synchronous
// zip is used instead, inside our own export worker.
/** The one version of the release, kept at the repository's root for every build to read. */
function releaseVersion(): string {
  const text = readFileSync(join(import.meta.dirname, '../VERSION'), 'utf8').trim();
  if (!/^\d+\.\d+\.\d+$/.test(text)) throw new Error(`VERSION holds no version: ${JSON.stringify(text)}`);
  return text;
}

const XLSX_SYNC = join(import.meta.dirname, 'node_modules/write-excel-file/modules/export/writeXlsxFileUniversal.js');

export default defineConfig({
  base: './',
  define: { __LUMORA_VERSION__: JSON.stringify(releaseVersion()) },
  plugins: [react(), kitThemes()],
  resolve: { alias: { 'write-excel-file-sync': XLSX_SYNC } },
  worker: { format: 'es' },
  build: { outDir: 'dist', emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 700 },
  test: { environment: 'node', include: ['**/*.test.ts'], exclude: ['node_modules/**', 'dist/**'] },
});
