// The App Store keywords table: its columns, the filtered and sorted rows, the toolbar above and
// the bar of the picked rows.
import { useDeferredValue, useMemo, useState, type Ref } from 'react';
import {
  Button,
  EmptyState,
  Icon,
  Loader,
  Meter,
  Skeleton,
  Sparkline,
  TagChip,
  VirtualTable,
  type VirtualTableHandle,
  agoText,
  type Column,
} from '../../kit';
import { rankOf, uiState, type Product } from '../../state';
import { AppIcon } from '../common';
import { PopularityCell } from '../common/PopularityCell';
import {
  activeFilterCount,
  appName,
  bestOf,
  countRows,
  countsLine,
  emptyFilter,
  keywordCount,
  makeBrandOf,
  readLook,
  rowFits,
  rowHeights,
  sortRows,
  type Brand,
  type Filter,
  type KeywordRow,
  type KeywordTable,
  type Look,
} from './logic';
import { RankCell, SuggestLetters } from './KeywordCells';
import { ColumnsButton, FilterButton, TagsButton, Toolbar } from './KeywordsToolbar';
import { PickedBar } from './PickedBar';

interface LibraryApp {
  id: number;
  name?: string;
}
type RichProduct = Product & { iosApp?: LibraryApp | null; playApp?: LibraryApp | null };

// The product's apps and competitors by name, whatever shape the library gives them.
function brandSource(product: RichProduct) {
  const rivals = (product.rivals as { name?: string; ios?: { name?: string } | null; play?: { name?: string } | null }[]).map(
    (r) => ({ name: r.name ?? '', iosName: r.ios?.name, playName: r.play?.name }),
  );
  return {
    name: product.name,
    iosName: product.iosApp?.name ?? appName(product.ios),
    playName: product.playApp?.name ?? appName(product.play),
    rivals,
  };
}

// Beside the keyword panel even the window's smallest size leaves too little room for the
// columns that stay after these: the looked-up numbers go next, so that the keyword and its
// rank always show without a sideways scroll.
const dropOrder = ['note', 'checked', 'best', 'top', 'total', 'trend', 'suggested', 'difficulty', 'popularity'];

function makeColumns(list: KeywordTable, brandOf: (r: KeywordRow) => Brand, active: number | null) {
  const tagNames = new Map(list.tags.map((t) => [t.id, t.name]));
  const byId: Record<string, Column<KeywordRow>> = {
    popularity: { id: 'popularity', header: 'Popularity', width: 'minmax(112px,1fr)', sortable: true, cell: (r) => <PopularityCell popularity={r.popularity} /> },
    suggested: { id: 'suggested', header: 'Suggested at', width: 'minmax(164px,1fr)', sortable: true, cell: (r) => <SuggestLetters s={r.suggested} /> },
    difficulty: {
      id: 'difficulty',
      header: 'Difficulty',
      width: 'minmax(112px,1fr)',
      sortable: true,
      cell: (r) => (r.difficulty ? <Meter value={r.difficulty.value} /> : r.checkedAt ? '–' : <Skeleton width={52} height={6} />),
    },
    rank: {
      id: 'rank',
      header: 'Rank',
      width: 'minmax(150px,1fr)',
      sortable: true,
      cell: (r) =>
        r.checking && r.rank.state === 'never_checked' ? <Loader label="Checking" /> : <RankCell rank={r.rank} change={r.change} />,
    },
    total: { id: 'total', header: 'Results', width: '74px', align: 'right', sortable: true, cell: (r) => (r.total ?? '') },
    trend: {
      id: 'trend',
      header: '30 days',
      width: 'minmax(170px,1.2fr)',
      cell: (r) =>
        r.trend.filter((v) => typeof v === 'number' && v > 0).length > 1 ? (
          <Sparkline values={r.trend.map((v) => (v ? v : null))} label={`30 days of ${r.text}`} brand={r.id === active} invert />
        ) : r.checkedAt ? (
          rankOf(r.rank) !== undefined ? <small className="d-muted">History starts today</small> : null
        ) : (
          <Skeleton width={120} height={6} />
        ),
    },
    top: {
      id: 'top',
      header: 'Top apps',
      width: '136px',
      cell: (r) =>
        r.checkedAt || r.top.length ? (
          <span className="d-top-apps">
            {r.top
              .map((id) => list.apps[String(id)])
              .filter(Boolean)
              .slice(0, 5)
              .map((app) => (
                <AppIcon key={app.id} app={app} size={20} />
              ))}
          </span>
        ) : (
          <span className="d-top-apps">
            {[0, 1, 2, 3, 4].map((i) => (
              <Skeleton key={i} width={20} height={20} />
            ))}
          </span>
        ),
    },
    checked: { id: 'checked', header: 'Last checked', width: '112px', sortable: true, cell: (r) => (r.checkedAt ? agoText(r.checkedAt * 1000) : 'Not yet') },
    best: { id: 'best', header: 'Best', width: '70px', align: 'right', sortable: true, cell: (r) => bestOf(r) ?? '–' },
    note: { id: 'note', header: 'Note', width: 'minmax(120px,1fr)', cell: (r) => r.note },
  };
  const text: Column<KeywordRow> = {
    id: 'text',
    header: 'Keyword',
    width: 'minmax(230px,2fr)',
    sortable: true,
    cell: (r) => {
      const brand = brandOf(r);
      const names = r.tags.map((t) => tagNames.get(t)).filter((n): n is string => !!n);
      return (
        <span className="d-kw">
          <span lang={r.translation ? undefined : 'en'}>{r.text}</span>
          {r.translation && <small className="d-muted">{r.translation}</small>}
          {r.note && <Icon name="note-pencil" size={13} label={r.note} />}
          {brand === 'rival' && <TagChip>Competitor brand</TagChip>}
          {brand === 'mine' && !names.some((n) => n.toLowerCase() === 'brand') && <TagChip>Brand</TagChip>}
          {names.map((n) => (
            <TagChip key={n}>{n}</TagChip>
          ))}
          {r.failure && <Icon name="warning-circle" size={14} label={`Could not check: ${r.failure}`} />}
        </span>
      );
    },
  };
  return { text, byId };
}

export function KeywordsTable({
  ref,
  product,
  list,
  active,
  onOpen,
}: {
  ref?: Ref<VirtualTableHandle>;
  product: Product;
  list: KeywordTable;
  active: number | null;
  onOpen: (id: number) => void;
}) {
  const stored = uiState((s) => s.table[String(product.id)]);
  const look = useMemo(() => readLook(stored), [stored]);
  const setLook = (patch: Partial<Look>) => {
    const all = uiState.getState().table;
    uiState.getState().set({ table: { ...all, [String(product.id)]: { ...look, ...patch } } });
  };
  const [filter, setFilter] = useState<Filter>(emptyFilter);
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const deferred = useDeferredValue(filter);
  const brandOf = useMemo(() => makeBrandOf(brandSource(product as RichProduct), list.tags), [product, list.tags]);
  const rows = useMemo(
    () => sortRows(list.rows.filter((r) => rowFits(r, deferred, brandOf)), look.sort),
    [list.rows, deferred, brandOf, look.sort],
  );
  const counts = useMemo(() => countRows(rows, brandOf), [rows, brandOf]);
  const { text, byId } = useMemo(() => makeColumns(list, brandOf, active), [list, brandOf, active]);
  const columns = useMemo(
    () => [text, ...look.order.filter((id) => !look.hidden.includes(id)).map((id) => byId[id])],
    [text, byId, look.order, look.hidden],
  );
  const filterCount = activeFilterCount(filter);

  return (
    <div className="d-keywords">
      <Toolbar product={product} list={list} counts={countsLine(counts)} last={counts.last} rows={rows}>
        <FilterButton product={product} tags={list.tags} filter={filter} setFilter={setFilter} shown={rows.length} all={list.rows.length} count={filterCount} />
        <ColumnsButton look={look} setLook={setLook} />
        <TagsButton product={product} />
      </Toolbar>
      {picked.size > 0 && (
        <PickedBar product={product} list={list} picked={picked} clear={() => setPicked(new Set())} />
      )}
      <VirtualTable
        ref={ref}
        rows={rows}
        rowKey={(r) => r.id}
        rowHeight={rowHeights[look.height]}
        sort={look.sort}
        onSort={(sort) => setLook({ sort })}
        active={active}
        onOpen={(r) => onOpen(r.id)}
        picked={picked}
        onPick={(p) => setPicked(p as Set<number>)}
        label={`Keywords of ${product.name}`}
        minWidth={940}
        drop={dropOrder}
        rowLabel={(r) => (rankOf(r.rank) !== undefined ? `${r.text}, rank ${rankOf(r.rank)}` : `${r.text}, not ranked`)}
        columns={columns}
        empty={
          <EmptyState
            title="No keyword fits the filter"
            actions={<Button onClick={() => setFilter(emptyFilter)}>Clear the filter</Button>}
          >
            {`${keywordCount(list.rows.length)} ${list.rows.length === 1 ? 'is' : 'are'} hidden.`}
          </EmptyState>
        }
      />
      {active !== null && (
        <a className="a-hidden" href={`/app/${product.id}/keyword/${list.rows.find((r) => r.id === active)?.queryId}`}>
          Open the whole history
        </a>
      )}
    </div>
  );
}
