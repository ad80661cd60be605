import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastHost } from '../overlays/Toast';
import { createEventRefresh, engineMutation, engineQuery, queryCache, retryOnce, type MutationOptions } from './cache';
import { RequestError } from './errors';

const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

function mockEngine(answers: Record<string, () => Response>) {
  const spy = vi.fn(async (_url: string, init?: RequestInit) => {
    const { method } = JSON.parse(String(init?.body)) as { method: string };
    return answers[method]?.() ?? answer(404, { code: 'NOT_FOUND', message: 'No method.' });
  });
  vi.stubGlobal('fetch', spy);
  return spy;
}

const calls = (spy: ReturnType<typeof mockEngine>) =>
  spy.mock.calls.map(([, init]) => JSON.parse(String(init?.body)) as { method: string; args: unknown });

afterEach(() => {
  queryCache.clear();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('the event refresh', () => {
  beforeEach(() => vi.useFakeTimers());

  it('refreshes a burst once, 900 ms after its first event, with the union of its rows', () => {
    const refresh = vi.fn();
    const onEvent = createEventRefresh(refresh);
    onEvent({ type: 'keyword' });
    vi.advanceTimersByTime(500);
    onEvent({ type: 'library' });
    vi.advanceTimersByTime(399);
    expect(refresh).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(new Set(refresh.mock.calls[0])).toEqual(
      new Set([
        'library', 'keywords', 'spread', 'overview', 'sides', 'idea', 'discover', 'tags', 'shared', 'compare',
        'keyword.detail', 'keyword.history', 'checks.failed', 'happenings', 'suggest.tail', 'suggest.trends',
        'suggest.brands',
      ]),
    );
  });

  it('refreshes twenty progress events in two seconds at most three times, one per 900 ms window', () => {
    const at: number[] = [];
    const onEvent = createEventRefresh(() => at.push(Date.now()));
    const start = Date.now();
    for (let i = 0; i < 20; i++) {
      onEvent({ type: 'progress' });
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(2000);
    expect(at.length).toBeLessThanOrEqual(3);
    expect(at.map((t) => t - start)).toEqual([900, 1800, 2700]);
  });

  it('arms no timer for a type outside the table', () => {
    const refresh = vi.fn();
    const onEvent = createEventRefresh(refresh);
    for (const type of ['toast', 'go', 'notify', 'ai-change']) onEvent({ type });
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(refresh).not.toHaveBeenCalled();
  });
});

describe('the query cache', () => {
  it.each([
    ['a RequestError', new RequestError('INTERNAL', 'No.'), 0, false],
    ['a broken connection, first time', new TypeError('Failed to fetch'), 0, true],
    ['a broken connection, second time', new TypeError('Failed to fetch'), 1, false],
  ])('retries %s: %s', (_, error, count, retried) => {
    expect(retryOnce(count, error)).toBe(retried);
  });

  it('shares one entry and one request whatever the key order of the arguments', async () => {
    const spy = mockEngine({ keywords: () => answer(200, ['row']) });
    function Reader({ args }: { args: Record<string, unknown> }) {
      const { data } = engineQuery<string[]>('keywords', args);
      return <p>{data ? 'loaded' : 'waiting'}</p>;
    }
    render(
      <QueryClientProvider client={queryCache}>
        <Reader args={{ product: 1, countries: ['us', 'de'], platform: 'iphone' }} />
        <Reader args={{ platform: 'iphone', countries: ['us', 'de'], product: 1 }} />
      </QueryClientProvider>,
    );
    await waitFor(() => expect(screen.getAllByText('loaded')).toHaveLength(2));
    expect(spy).toHaveBeenCalledTimes(1);
    expect(queryCache.getQueryCache().getAll()).toHaveLength(1);
  });

  it('does not retry a RequestError', async () => {
    const spy = mockEngine({});
    function Reader() {
      const { error } = engineQuery('library');
      return <p>{error ? 'failed' : 'waiting'}</p>;
    }
    render(
      <QueryClientProvider client={queryCache}>
        <Reader />
      </QueryClientProvider>,
    );
    await screen.findByText('failed');
    expect(spy).toHaveBeenCalledTimes(1);
  });
});

describe('change requests', () => {
  function Change({ options }: { options: MutationOptions<unknown, Record<string, unknown>> }) {
    const m = engineMutation('tag.add', options);
    return (
      <button type="button" onClick={() => m.run({ name: 'x' })}>
        {m.running ? 'running' : 'change'}
      </button>
    );
  }
  const run = async (options: MutationOptions<unknown, Record<string, unknown>>) => {
    render(
      <QueryClientProvider client={queryCache}>
        <ToastHost>
          <Change options={options} />
        </ToastHost>
      </QueryClientProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'change' }));
    await act(async () => {
      await new Promise((done) => setTimeout(done, 20));
    });
  };
  // Each toast's text, with its action's label after a bar.
  const toasts = () =>
    [...document.querySelectorAll('.a-toast')].map((t) =>
      [t.querySelector('.a-toast-text')?.textContent, ...[...t.querySelectorAll('button')].map((b) => b.textContent)]
        .filter((x) => x && x !== 'Close' && x !== '')
        .join('|'),
    );

  it.each([
    ['a done text with an undo id offers Undo', { undo: 42 }, { done: 'Tag added' }, ['Tag added|Undo']],
    ['noUndo shows the text alone', { undo: 42 }, { done: 'Tag added', noUndo: true }, ['Tag added']],
    ['no done text shows no toast', { undo: 42 }, {}, []],
    ['an undo id of null shows no Undo', { undo: null }, { done: 'Tag added' }, ['Tag added']],
    ['a done function reads the answer', { name: 'x' }, { done: (a: unknown) => `Added ${(a as { name: string }).name}` }, ['Added x']],
  ])('%s', async (_, reply, options, shown) => {
    mockEngine({ 'tag.add': () => answer(200, reply) });
    await run(options as MutationOptions<unknown, Record<string, unknown>>);
    expect(toasts()).toEqual(shown);
  });

  it('shows a failure in a danger toast unless quiet', async () => {
    mockEngine({ 'tag.add': () => answer(409, { code: 'CONFLICT', message: 'That tag exists.' }) });
    await run({});
    expect(toasts()).toEqual(['That tag exists.']);
    expect(document.querySelector('.a-toast-danger')).not.toBeNull();
  });

  it('shows nothing for a quiet failure', async () => {
    mockEngine({ 'tag.add': () => answer(409, { code: 'CONFLICT', message: 'That tag exists.' }) });
    await run({ quiet: true });
    expect(toasts()).toEqual([]);
  });

  it('refreshes the named methods and undoes through the engine', async () => {
    const spy = mockEngine({ 'tag.add': () => answer(200, { undo: 7 }), undo: () => answer(200, null) });
    await run({ done: 'Tag added', refresh: ['tags'] });
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(calls(spy).map((c) => c.method)).toContain('undo'));
    expect(calls(spy).find((c) => c.method === 'undo')?.args).toEqual({ id: 7 });
  });
});
