import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { columnWidth, gridTemplate, need, shownColumns, togglePick } from '../src/table/columns';
import { VirtualTable } from '../src/table/VirtualTable';

describe('table columns', () => {
  it('reads the pixel width of a track, else 80', () => {
    const cases: [string, number][] = [
      ['140px', 140],
      ['minmax(180px, 1fr)', 180],
      ['1fr', 80],
      ['12.5px', 12.5],
    ];
    for (const [w, want] of cases) expect(columnWidth(w), w).toBe(want);
  });

  const cols = [
    { id: 'a', width: '100px' },
    { id: 'b', width: '50px' },
    { id: 'c', width: '1fr' },
  ];

  it('drops the listed columns in order, only as far as needed', () => {
    // need: 112 + 62 + 92 = 266, +30 with picking.
    expect(need(cols, false)).toBe(266);
    expect(need(cols, true)).toBe(296);
    const cases: [number, boolean, string[]][] = [
      [Infinity, false, ['a', 'b', 'c']],
      [266, false, ['a', 'b', 'c']],
      [265, false, ['a', 'c']],
      [204, false, ['a', 'c']],
      [203, false, ['a']],
      [10, false, ['a']],
      [266, true, ['a', 'c']],
    ];
    for (const [width, picking, want] of cases)
      expect(shownColumns(cols, ['b', 'c'], width, picking).map((c) => c.id), `${width}`).toEqual(want);
    expect(gridTemplate(cols, true)).toBe('30px 100px 50px 1fr');
  });
});

describe('picking', () => {
  const keys = [10, 11, 12, 13, 14, 15];
  const ids = (s: Set<number>) => [...s].sort((x, y) => x - y);

  it('gives a Shift range the state the clicked row did not have', () => {
    const cases: [string, number[], number, number | null, boolean, number[]][] = [
      ['plain toggle on', [], 2, null, false, [12]],
      ['plain toggle off', [12], 2, 0, false, []],
      ['range picks', [12], 5, 2, true, [12, 13, 14, 15]],
      ['range backwards', [], 1, 4, true, [11, 12, 13, 14]],
      ['range unpicks from a picked row', [11, 12, 13, 14], 2, 4, true, [11]],
      ['range without anchor is one row', [], 3, null, true, [13]],
    ];
    for (const [name, picked, index, anchor, range, want] of cases)
      expect(ids(togglePick(new Set(picked), keys, index, anchor, range)), name).toEqual(want);
  });
});

describe('VirtualTable header', () => {
  const columns = [
    { id: 'name', header: 'Name', width: '1fr', sortable: true, cell: (r: { id: number }) => r.id },
    { id: 'rank', header: 'Rank', width: '60px', cell: (r: { id: number }) => r.id },
  ];

  it('leaves Choose all unchecked on an empty table and picks nothing with it', () => {
    const seen: number[][] = [];
    render(
      <VirtualTable
        label="Keywords"
        rows={[]}
        rowKey={(r: { id: number }) => r.id}
        columns={columns}
        picked={new Set()}
        onPick={(s) => seen.push([...s] as number[])}
        empty={<p>No keywords</p>}
      />,
    );
    const all = screen.getByRole('checkbox', { name: 'Choose all' }) as HTMLInputElement;
    expect(all.checked).toBe(false);
    fireEvent.click(all);
    expect(seen).toEqual([[]]);
    expect(screen.getByText('No keywords')).toBeTruthy();
  });

  it('sorts ascending first, then descending, and announces the order', () => {
    const sorts: unknown[] = [];
    const rows = [{ id: 1 }, { id: 2 }];
    const { rerender } = render(
      <VirtualTable label="K" rows={rows} rowKey={(r) => r.id} columns={columns} onSort={(s) => sorts.push(s)} />,
    );
    expect(screen.queryByRole('button', { name: 'Rank' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Name' }));
    rerender(
      <VirtualTable
        label="K"
        rows={rows}
        rowKey={(r) => r.id}
        columns={columns}
        sort={{ id: 'name', dir: 'asc' }}
        onSort={(s) => sorts.push(s)}
      />,
    );
    expect(screen.getByRole('columnheader', { name: 'Name' }).getAttribute('aria-sort')).toBe('ascending');
    fireEvent.click(screen.getByRole('button', { name: 'Name' }));
    expect(sorts).toEqual([
      { id: 'name', dir: 'asc' },
      { id: 'name', dir: 'desc' },
    ]);
  });
});
