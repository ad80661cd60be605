// The one cache of engine answers, the change-request operation, and the refresh of cached
// answers by engine events.
import {
  QueryClient,
  useMutation,
  useQuery,
  type UseQueryOptions,
  type UseQueryResult,
} from '@tanstack/react-query';
import { useCallback, useRef } from 'react';
import { useToast } from '../overlays/Toast';
import { callEngine, type Args, type EngineEvent } from './bridge';
import { RequestError, errorText } from './errors';

// Only a failure without a code (a broken connection) is worth a second try: the engine
// has already said why a request failed.
export function retryOnce(count: number, error: unknown): boolean {
  return !(error instanceof RequestError) && count < 1;
}

// Keys are [method, args]; the cache hashes objects with sorted keys, so two arguments
// written in a different key order share one entry.
export const queryCache = new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: 30_000,
      gcTime: 600_000,
      retry: retryOnce,
      refetchOnWindowFocus: false,
      networkMode: 'always',
    },
    mutations: { networkMode: 'always', retry: false },
  },
});

export type QueryOverrides<T> = Omit<UseQueryOptions<T, Error, T, [string, Args]>, 'queryKey' | 'queryFn'>;

export function engineQueryOptions<T>(method: string, args: Args = {}) {
  return {
    queryKey: [method, args] as [string, Args],
    queryFn: ({ signal }: { signal: AbortSignal }) => callEngine<T>(method, args, signal),
  };
}

export function engineQuery<T = unknown>(
  method: string,
  args: Args = {},
  overrides: QueryOverrides<T> = {},
): UseQueryResult<T, Error> {
  return useQuery({ ...engineQueryOptions<T>(method, args), ...overrides });
}

// Marks stale every cached answer of these methods; the shown ones are fetched at once.
export function refreshMethods(...methods: string[]): Promise<void> {
  const names = new Set(methods);
  return queryCache.invalidateQueries({ predicate: (q) => names.has(String(q.queryKey[0])) });
}

export const refreshTable: Record<string, readonly string[]> = {
  progress: ['status', 'status.countries'],
  finished: ['status', 'overview', 'events', 'checks.failed'],
  keyword: [
    'keywords', 'keyword.detail', 'keyword.history', 'overview', 'spread', 'compare', 'discover',
    'shared', 'idea', 'checks.failed', 'happenings', 'sides', 'suggest.tail', 'suggest.trends',
    'suggest.brands',
  ],
  library: ['library', 'keywords', 'spread', 'overview', 'sides', 'idea', 'discover', 'tags', 'shared', 'compare'],
  settings: ['boot'],
  apps: ['page', 'sides', 'library', 'app.ratings', 'app.ratingDays', 'page.changes', 'happenings', 'app.charts'],
  suggestions: ['discover', 'hints', 'suggest.tail', 'suggest.trends', 'suggest.brands', 'suggest.lists'],
  chart: ['charts', 'app.charts', 'sides', 'overview', 'happenings'],
  reviews: ['app.reviews', 'app.reviewsWaiting', 'topics', 'happenings'],
  network: ['status'],
  slowed: ['status'],
  broken: ['status'],
  tickets: ['tickets'],
  popularity: ['popular', 'keywords', 'keyword.detail', 'discover', 'compare', 'research'],
  config: ['boot'],
  ai: ['ai', 'keywords', 'tags', 'draft', 'library'],
};

export const refreshDelay = 900;

// A burst of events is refreshed once, 900 ms after its first event.
export function createEventRefresh(refresh: (...methods: string[]) => unknown = refreshMethods) {
  const pending = new Set<string>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  return (event: EngineEvent) => {
    for (const method of refreshTable[event.type] ?? []) pending.add(method);
    if (pending.size === 0 || timer !== undefined) return;
    timer = setTimeout(() => {
      timer = undefined;
      const methods = [...pending];
      pending.clear();
      void refresh(...methods);
    }, refreshDelay);
  };
}

export const refreshOnEvent = createEventRefresh();

export interface MutationOptions<T, A extends Args> {
  refresh?: readonly string[];
  done?: string | ((answer: T, args: A) => string | null | undefined);
  noUndo?: boolean;
  onDone?: (answer: T, args: A) => void;
  quiet?: boolean;
}

// The undo id of an answer: its "undo" value (possibly null), or none.
export function undoOf(answer: unknown, noUndo = false): number | null | undefined {
  if (noUndo || typeof answer !== 'object' || answer === null || !('undo' in answer)) return undefined;
  return (answer as { undo: number | null }).undo;
}

// The one error toast of failed requests: the failure's text in the danger tone.
export function useErrorToast(): (error: unknown) => void {
  const toast = useToast();
  return useCallback((error: unknown) => toast({ text: errorText(error), tone: 'danger', icon: 'warning-circle' }), [toast]);
}

export function engineMutation<T = unknown, A extends Args = Args>(
  method: string,
  options: MutationOptions<T, A> = {},
) {
  const toast = useToast();
  const errorToast = useErrorToast();
  // Read when the request ends, so a screen may change them between starts.
  const latest = useRef(options);
  latest.current = options;
  const mutation = useMutation<T, Error, A>({
    mutationFn: (args: A) => callEngine<T>(method, args),
    onSuccess: async (answer, args) => {
      const o = latest.current;
      if (o.refresh?.length) void refreshMethods(...o.refresh);
      const undo = undoOf(answer, o.noUndo);
      const text = typeof o.done === 'function' ? o.done(answer, args) : o.done;
      if (text) {
        toast({
          text,
          action:
            undo === null || undo === undefined
              ? undefined
              : {
                  label: 'Undo',
                  run: () =>
                    callEngine('undo', { id: undo }).then(
                      () => queryCache.invalidateQueries(),
                      errorToast,
                    ),
                },
        });
      }
      o.onDone?.(answer, args);
    },
    onError: (error) => {
      if (!latest.current.quiet) errorToast(error);
    },
  });
  return {
    run: mutation.mutate,
    runAsync: mutation.mutateAsync,
    running: mutation.isPending,
    args: mutation.variables,
    error: mutation.error,
  };
}
