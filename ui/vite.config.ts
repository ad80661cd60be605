import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { marksPlugin } from './tools/marks';

const here = dirname(fileURLToPath(import.meta.url));
const fontFiles = resolve(here, 'node_modules/@fontsource-variable/hanken-grotesk/files');

// The program's page builds into dist/ (embedded by the shell); the kit gallery and the
// probe page of the browser tests build into the repository's build/ folder.
const testRoots: Record<string, [string, string]> = {
  gallery: [resolve(here, 'gallery'), resolve(here, '../build/ui-gallery')],
  probe: [resolve(here, 'tests/browser/probe'), resolve(here, '../build/ui-probe')],
};

export default defineConfig(({ mode }) => {
  const test = testRoots[mode];
  return {
    plugins: [react(), marksPlugin()],
    root: test ? test[0] : here,
    publicDir: false,
    resolve: { alias: { '@font': fontFiles, '@': resolve(here, 'src') } },
    build: {
      outDir: test ? test[1] : resolve(here, 'dist'),
      emptyOutDir: true,
      // Smaller pictures (most flags) travel inside the script as data addresses.
      assetsInlineLimit: 4096,
      // The page is one module by design.
      chunkSizeWarningLimit: 2000,
      rollupOptions: {
        output: {
          assetFileNames: (info) =>
            (info.names ?? []).some((n) => n.startsWith('hanken-grotesk'))
              ? 'assets/HankenGrotesk-var-[hash][extname]'
              : 'assets/[name]-[hash][extname]',
        },
      },
    },
    server: { host: '127.0.0.1' },
    test: {
      root: here,
      environment: 'jsdom',
      include: ['tests/*.test.{ts,tsx}', 'src/**/*.test.{ts,tsx}'],
      setupFiles: ['tests/setup.ts'],
      env: { TZ: 'Europe/London' },
    },
  };
});
