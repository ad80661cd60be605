import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { queryCache } from '../../engine';
import { ToastHost } from '../../overlays/Toast';
import { AddKeywordsDialog } from './KeywordDialogs';

const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

function mockEngine(answers: Record<string, () => Response>) {
  const spy = vi.fn(async (_url: string, init?: RequestInit) => {
    const { method } = JSON.parse(String(init?.body)) as { method: string };
    return answers[method]?.() ?? answer(404, { code: 'NOT_FOUND', message: 'No method.' });
  });
  vi.stubGlobal('fetch', spy);
  return () => spy.mock.calls.map(([, init]) => (JSON.parse(String(init?.body)) as { method: string }).method);
}

const product = {
  id: 3, kind: 'app', name: 'Calm', tagline: '', note: '', ios: null, play: null, folderId: null, paused: false,
  colour: '', countries: ['us'], platforms: ['iphone'], rivals: [], keywords: 0, createdAt: 1700000000,
};
// As the engine answers them: the tracked rows made, the texts already there, the queued
// queries and the undo id; a tag list entry.
const added = { tracked: [11, 12], already: [], queries: [21, 22], undo: 5 };
const tags = [{ id: 7, name: 'sleep', count: 0 }];
const refused = () => answer(400, { code: 'VALIDATION_FAILED', message: 'That tag is taken.' });

afterEach(() => {
  queryCache.clear();
  vi.unstubAllGlobals();
});

describe('adding keywords with a tag', () => {
  it.each([
    ['a new tag that cannot be made', 'New tag', 'tag.add'],
    ['a tag that cannot be set', 'sleep', 'tag.set'],
  ])('shows the error toast for %s, after the keywords went in', async (_, option, failing) => {
    queryCache.setQueryData(['boot', {}], { countries: [{ code: 'us', name: 'United States' }] });
    const sent = mockEngine({
      tags: () => answer(200, tags),
      starters: () => answer(200, []),
      'keywords.add': () => answer(200, added),
      'tag.add': () => (failing === 'tag.add' ? refused() : answer(200, { id: 8 })),
      'tag.set': refused,
    });
    render(
      <QueryClientProvider client={queryCache}>
        <ToastHost>
          <AddKeywordsDialog product={product as never} />
        </ToastHost>
      </QueryClientProvider>,
    );
    const words = screen.getByRole('textbox', { name: 'Keywords' });
    fireEvent.change(words, { target: { value: 'sleep sounds' } });
    fireEvent.keyDown(words, { key: 'Enter' });
    await waitFor(() => expect(sent()).toContain('tags'));
    fireEvent.keyDown(screen.getByRole('button', { name: /^Tag/ }), { key: 'ArrowDown' });
    fireEvent.click(await screen.findByRole('option', { name: option }));
    if (option === 'New tag') fireEvent.change(screen.getByRole('textbox', { name: 'Name of the tag' }), { target: { value: 'calm' } });
    act(() => screen.getByRole('button', { name: 'Add keywords' }).click());
    expect(await screen.findByText('That tag is taken.')).toBeTruthy();
    expect(sent()).toEqual(expect.arrayContaining(['keywords.add', failing]));
    expect(screen.getByText('2 keywords added')).toBeTruthy();
  });
});
