// The runner status as the page reads it, live.
import { engineQuery, type RunnerStatus } from '../engine';
import { bootData } from './boot';

// The engine's "status", seeded with the boot copy, stale at once, polled while shown.
export function liveStatus(): RunnerStatus {
  const boot = bootData();
  const seed = boot.status as unknown as RunnerStatus;
  const { data } = engineQuery<RunnerStatus>(
    'status',
    {},
    { initialData: seed, initialDataUpdatedAt: 0, refetchInterval: 15_000 },
  );
  return data ?? seed;
}
