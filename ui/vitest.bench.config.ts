import { defineConfig } from 'vitest/config';

// The page's timing programs: run by `npm run bench`, never by the tests.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/*.bench-run.ts'],
    testTimeout: 180000,
    hookTimeout: 60000,
  },
});
