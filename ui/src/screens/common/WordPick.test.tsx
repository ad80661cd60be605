import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { WordPick } from './WordPick';

beforeAll(() => {
  Range.prototype.getBoundingClientRect = () => ({ left: 10, bottom: 20 }) as DOMRect;
});
afterEach(() => vi.useRealTimers());

function select(node: Node, from: number, to: number) {
  const range = document.createRange();
  range.setStart(node, from);
  range.setEnd(node, to);
  const s = window.getSelection()!;
  s.removeAllRanges();
  s.addRange(range);
}

async function mouseUp() {
  vi.useFakeTimers();
  fireEvent.mouseUp(document);
  await act(() => vi.runAllTimersAsync());
}

describe('WordPick', () => {
  it('offers the selected words of a keyword, and nothing for one letter or text outside', async () => {
    const added: string[] = [];
    render(
      <>
        <span data-pick-words>best Dark Mode! app</span>
        <span>Dark mode outside</span>
        <WordPick known={(t) => t === 'app'} onAdd={(t) => added.push(t)} />
      </>,
    );
    const [keyword, outside] = [screen.getByText('best Dark Mode! app'), screen.getByText('Dark mode outside')];
    select(keyword.firstChild!, 4, 16);
    await mouseUp();
    fireEvent.click(screen.getByRole('button', { name: 'Add “dark mode”' }));
    expect(added).toEqual(['dark mode']);
    expect(screen.queryByRole('dialog')).toBeNull();

    select(keyword.firstChild!, 6, 7);
    await mouseUp();
    expect(screen.queryByRole('dialog')).toBeNull();

    select(outside.firstChild!, 0, 9);
    await mouseUp();
    expect(screen.queryByRole('dialog')).toBeNull();

    select(keyword.firstChild!, 16, 19);
    await mouseUp();
    screen.getByText(/“app” is tracked already/);
  });
});
