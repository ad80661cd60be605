import { defineConfig } from 'vitest/config';

// Runs the kit gallery build in headless Chromium.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/browser/*.test.ts'],
    testTimeout: 30000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
