import { useState } from 'react';
import {
  Change,
  Flag,
  Meter,
  Sparkline,
  VirtualTable,
  type Column,
  type Sort,
} from '../src/kit';
import { keywordRows, type KeywordRow } from './rows';

export const keywordColumns: Column<KeywordRow>[] = [
  {
    id: 'keyword',
    header: 'Keyword',
    width: 'minmax(180px, 1fr)',
    sortable: true,
    cell: (r) => (
      <>
        <Flag code={r.country} />
        <span>{r.keyword}</span>
      </>
    ),
  },
  { id: 'rank', header: 'Rank', width: '70px', align: 'right', sortable: true, cell: (r) => r.rank ?? '–' },
  { id: 'change', header: 'Change', width: '80px', align: 'right', cell: (r) => <Change value={r.change} /> },
  { id: 'trend', header: 'Last 30 days', width: '160px', cell: (r) => <Sparkline values={r.trend} /> },
  { id: 'popularity', header: 'Popularity', width: '110px', sortable: true, cell: (r) => <Meter value={r.popularity} /> },
  { id: 'difficulty', header: 'Difficulty', width: '110px', cell: (r) => <Meter value={r.difficulty} /> },
];

// The whole-window table used by the browser tests and the scrolling benchmark.
export function TableFixture({ count }: { count: number }) {
  const [rows] = useState(() => keywordRows(count));
  const [picked, setPicked] = useState<Set<string | number>>(new Set());
  const [active, setActive] = useState<number | null>(null);
  const [sort, setSort] = useState<Sort>({ id: 'rank', dir: 'asc' });
  return (
    <div className="g-fixture">
      <output
        id="state"
        data-picked={[...picked].sort((a, b) => Number(a) - Number(b)).join(',')}
        data-active={active ?? ''}
      />
      <VirtualTable
        label="Keywords"
        rows={rows}
        rowKey={(r) => r.id}
        rowLabel={(r) => r.keyword}
        columns={keywordColumns}
        drop={['difficulty', 'trend', 'change']}
        sort={sort}
        onSort={setSort}
        active={active}
        onOpen={(r) => setActive(r.id)}
        picked={picked}
        onPick={setPicked}
        minWidth={480}
      />
    </div>
  );
}
