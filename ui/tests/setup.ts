import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

// Every date test runs in one zone with a summer-time change.
process.env.TZ = 'Europe/London';

afterEach(() => cleanup());
