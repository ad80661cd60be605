// The page's one queue of keyword look-ups, worked through one at a time for as long as the
// page runs, so that many keywords can be asked for at once while the user keeps working.
import { useSyncExternalStore } from 'react';
import { callEngine, refreshMethods } from '../../engine';

export interface QueueItem {
  text: string;
  country: string;
  platform: string;
}

const same = (a: QueueItem, b: QueueItem) =>
  a.text === b.text && a.country === b.country && a.platform === b.platform;

export interface ResearchQueue {
  add: (items: readonly QueueItem[]) => void;
  stop: () => void;
  status: (item: QueueItem) => 'now' | 'waiting' | undefined;
  subscribe: (listener: () => void) => () => void;
  snapshot: () => { waiting: readonly QueueItem[]; now: QueueItem | null };
}

export function makeResearchQueue(
  look: (item: QueueItem) => Promise<unknown>,
  after: () => unknown,
): ResearchQueue {
  let state: { waiting: readonly QueueItem[]; now: QueueItem | null } = { waiting: [], now: null };
  const listeners = new Set<() => void>();
  const set = (next: typeof state) => {
    state = next;
    for (const l of listeners) l();
  };

  const run = async () => {
    // The list is read afresh after each look-up, so items added meanwhile come in order.
    while (state.waiting.length > 0) {
      const [item, ...rest] = state.waiting;
      set({ waiting: rest, now: item });
      try {
        await look(item);
      } catch {
        // A failed look-up leaves its cell empty; the next one still runs.
      }
      await after();
    }
    set({ waiting: state.waiting, now: null });
  };

  return {
    add: (items) => {
      const waiting = [...state.waiting];
      for (const item of items) {
        if ((state.now && same(state.now, item)) || waiting.some((w) => same(w, item))) continue;
        waiting.push({ text: item.text, country: item.country, platform: item.platform });
      }
      const idle = state.now === null;
      set({ waiting, now: state.now });
      if (idle && waiting.length) void run();
    },
    stop: () => set({ waiting: [], now: state.now }),
    status: (item) =>
      state.now && same(state.now, item) ? 'now' : state.waiting.some((w) => same(w, item)) ? 'waiting' : undefined,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    snapshot: () => state,
  };
}

export const researchQueue = makeResearchQueue(
  (item) => callEngine('research', { text: item.text, country: item.country, platform: item.platform }),
  () => refreshMethods('discover'),
);

// Draws again whenever the queue moves.
export function useResearchQueue() {
  return useSyncExternalStore(researchQueue.subscribe, researchQueue.snapshot);
}
