import { QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { queryCache } from '../../engine';
import { ToastHost } from '../../overlays/Toast';
import { chartSpots, emptyKind, overviewArgs, spreadShares, visibleMoves, type Move, type SpreadEntry } from './logic';
import { MoveSection, SpreadLine } from './OverviewScreen';

const move = (i: number): Move => ({
  trackedId: i,
  productId: 1,
  queryId: 100 + i,
  text: `word ${i}`,
  country: 'us',
  before: 9,
  now: 4,
  change: 5,
  trend: [9, 0, null, 4],
});
const entry = (patch: Partial<SpreadEntry>): SpreadEntry => ({
  productId: 1, keywords: 0, countries: 1, first: 0, top: 0, ranked: 0, out: 0, waiting: 0, ...patch,
});
const product = { id: 1, kind: 'app', name: 'Focus', ios: null, play: null, rivals: [], countries: ['us'] } as never;

beforeEach(() => queryCache.setQueryData(['boot', {}], { countries: [{ code: 'us', name: 'United States' }] }));
afterEach(() => queryCache.clear());

const wrap = (ui: React.ReactNode) =>
  render(
    <QueryClientProvider client={queryCache}>
      <ToastHost>{ui}</ToastHost>
    </QueryClientProvider>,
  );

describe('the overview', () => {
  it('shows six of seven moves and the one more on demand', () => {
    const rows = Array.from({ length: 7 }, (_, i) => move(i));
    wrap(<MoveSection title="Moved up" rows={rows} products={new Map([[1, product]])} />);
    const section = screen.getByRole('region', { name: 'Moved up' });
    expect(section.querySelectorAll('.d-move')).toHaveLength(6);
    fireEvent.click(screen.getByRole('button', { name: 'Show 1 more' }));
    expect(section.querySelectorAll('.d-move')).toHaveLength(7);
    fireEvent.click(screen.getByRole('button', { name: 'Show fewer' }));
    expect(section.querySelectorAll('.d-move')).toHaveLength(6);
  });

  it('marks every line of the left results "Gone"', () => {
    wrap(
      <MoveSection
        title="Left the results"
        rows={[{ ...move(1), now: null, change: null }, { ...move(2), before: null, change: null }]}
        products={new Map()}
        gone
      />,
    );
    expect(screen.getAllByText('Gone')).toHaveLength(2);
    expect(screen.queryByText('New')).toBeNull();
  });

  it('keeps "Show" buttons away from sections that fit', () => {
    expect(visibleMoves([1, 2, 3, 4, 5, 6], false)).toEqual({ rows: [1, 2, 3, 4, 5, 6], more: null });
    expect(visibleMoves([], false).rows).toEqual([]);
  });

  it.each([
    ['only waiting keywords fill the bar with the fourth part', { waiting: 4 }, [['out', 1]]],
    ['all counts 0 draw no part', {}, []],
    ['out and waiting share the fourth part', { first: 1, top: 1, ranked: 0, out: 1, waiting: 1 }, [['first', 0.25], ['top', 0.25], ['out', 0.5]]],
  ])('spread: %s', (_, patch, parts) => {
    expect(spreadShares(entry(patch)).map((p) => [p.id, p.share])).toEqual(parts);
  });

  it('labels the spread bar for screen readers', () => {
    wrap(<SpreadLine product={product} entry={entry({ keywords: 1, countries: 2, first: 1, top: 2, ranked: 3, out: 4 })} />);
    screen.getByRole('img', { name: '1 at number 1, 2 more in the top 10, 3 more ranked, 4 not in the results' });
    screen.getByText('1 keyword, 2 countries');
  });

  it('tells a quiet answer from one before the first check', () => {
    const base = { entered: [], up: [], down: [], leftTop: [], gone: [], charts: [], rivals: [] };
    expect(emptyKind({ ...base, spread: [entry({ waiting: 3 })] })).toBe('first');
    expect(emptyKind({ ...base, spread: [entry({ out: 1 })] })).toBe('still');
  });

  it('keeps spots with a place of the chosen product, at most 12', () => {
    const spot = (productId: number, patch = {}) => ({ productId, country: 'us', free: null, grossing: null, paid: null, ...patch });
    const spots = [spot(1, { paid: 3 }), spot(1), spot(2, { free: 1 }), ...Array.from({ length: 14 }, () => spot(3, { grossing: 5 }))];
    expect(chartSpots(spots, 1)).toEqual([spot(1, { paid: 3 })]);
    expect(chartSpots(spots, null)).toHaveLength(12);
  });

  it('sends the period as days and one app as its number', () => {
    expect(overviewArgs('all', '1')).toEqual({ product: null, days: 1 });
    expect(overviewArgs('5', '30')).toEqual({ product: 5, days: 30 });
  });
});
