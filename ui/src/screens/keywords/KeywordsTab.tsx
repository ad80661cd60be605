import { useSearch } from '@tanstack/react-router';
import { useCallback, useDeferredValue, useMemo, useRef, useState, type ReactNode, type Ref } from 'react';
import {
  callEngine,
  engineMutation,
  engineQuery,
  engineQueryOptions,
  queryCache,
  refreshMethods,
  ShellCommands,
  type AddedKeywords,
  type ExportFile,
} from '../../engine';
import {
  Badge,
  Button,
  Checkbox,
  EmptyState,
  Icon,
  IconButton,
  Loader,
  Meter,
  Popover,
  RangeSlider,
  SearchBox,
  Skeleton,
  Sparkline,
  TagChip,
  TextField,
  Toggle,
  VirtualTable,
  type VirtualTableHandle,
  agoText,
  type Column,
} from '../../kit';
import {
  countryNames,
  dialogState,
  onExport,
  platformLabels,
  productView,
  rankOf,
  uiState,
  type Platform,
  type Product,
} from '../../state';
import { AppIcon, Chip } from '../common';
import { PopularityCell } from '../common/PopularityCell';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import {
  activeFilterCount,
  appName,
  applyView,
  bestOf,
  columnIds,
  countRows,
  countsLine,
  emptyFilter,
  keywordCount,
  makeBrandOf,
  readLook,
  readViews,
  rowFits,
  rowHeights,
  saveView,
  searchCount,
  sortRows,
  viewsKey,
  type Brand,
  type Change,
  type Filter,
  type KeywordRow,
  type KeywordTable,
  type Look,
  type SavedView,
  type Tag,
} from './logic';
import { KeywordPanel } from './KeywordPanel';
import { BothStoresKeywords, PlayKeywords } from './PlayKeywords';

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

// Asks for the answer as soon as the tab starts drawing: the query itself asks only once the
// whole frame around the table is in the page. The query then waits for this very request.
function useAskedFirst(method: string, args: Record<string, unknown>) {
  const asked = useRef<string | null>(null);
  const key = JSON.stringify(args);
  if (asked.current !== key) {
    asked.current = key;
    void queryCache.prefetchQuery(engineQueryOptions(method, args));
  }
}

export function KeywordsTab({ product }: { product: Product }) {
  const view = productView(product);
  const { country, platform } = view;
  const args = { product: product.id, country, platform };
  useAskedFirst('keywords', args);
  const list = engineQuery<KeywordTable>('keywords', args, { staleTime: 0 });
  const search = useSearch({ strict: false }) as { q?: string };
  const [opened, setOpened] = useState<number | null | undefined>(undefined);
  const table = useRef<VirtualTableHandle>(null);
  // A failed export shows no message.
  const exporter = engineMutation<ExportFile>('export.keywords', {
    quiet: true,
    onDone: (file) => void ShellCommands.saveText(file.name, file.text).catch(() => undefined),
  });
  const runExport = useCallback(() => exporter.run(args), [product.id, country, platform]);
  onExport(runExport);

  const data = list.data;
  const appStoreAlone = !view.both && view.stores[0] !== 'play';
  const rows = data?.rows ?? [];
  const openRow =
    opened === undefined ? rows.find((r) => String(r.queryId) === search.q) : rows.find((r) => r.id === opened);
  const panel =
    appStoreAlone && openRow && data ? (
      <KeywordPanel
        product={product}
        row={openRow}
        tags={data.tags}
        onClose={() => {
          setOpened(null);
          // The focus goes back to the row the panel was about, not to the page's start.
          table.current?.focusRow(openRow.id);
        }}
      />
    ) : undefined;

  let body: ReactNode = null;
  if (data && rows.length === 0) body = <NoKeywordsYet product={product} country={country} />;
  else if (data && view.both) body = <BothStoresKeywords product={product} list={data} country={country} />;
  else if (data && view.stores[0] === 'play') body = <PlayKeywords product={product} list={data} country={country} />;
  else if (data)
    body = (
      <KeywordsTable
        key={`${country}-${platform}`}
        ref={table}
        product={product}
        list={data}
        active={openRow?.id ?? null}
        onOpen={setOpened}
      />
    );

  return (
    <ProductPage
      product={product as unknown as PageProduct}
      tab="keywords"
      right={
        <>
          <Button icon="export" onClick={runExport} loading={exporter.running}>
            Export
          </Button>
          <Button
            kind="main"
            icon="plus"
            onClick={() => dialogState.getState().openDialog({ what: 'add-keywords', product: product.id, countries: [country] })}
          >
            Add keywords
          </Button>
        </>
      }
      aside={panel}
      asideLabel="Keyword"
    >
      {body}
    </ProductPage>
  );
}

export function RankCell({ rank, change }: { rank: KeywordRow['rank']; change?: number | null }) {
  const n = rankOf(rank);
  const small =
    rank.state === 'not_in_results' ? 'Not in results' : rank.state === 'failed' ? 'Could not check' : 'Waiting';
  return (
    <span className="d-rank">
      <b>{n ?? '–'}</b>
      {rank.state === 'ranked' ? <ChangeArrow value={change} /> : <small>{small}</small>}
    </span>
  );
}

export function ChangeArrow({ value }: { value?: number | null }) {
  if (!value) return <span className="a-change a-change-none">–</span>;
  return (
    <span className={value > 0 ? 'a-change a-change-up' : 'a-change a-change-down'}>
      <Icon name={value > 0 ? 'arrow-up' : 'arrow-down'} size={12} />
      <span className="a-hidden">{value > 0 ? 'Up ' : 'Down '}</span>
      {Math.abs(value)}
    </span>
  );
}

function SuggestLetters({ s }: { s: KeywordRow['suggested'] }) {
  if (!s) return <span className="d-muted">–</span>;
  if (!s.letters) return <span className="d-muted">Not suggested</span>;
  return (
    <span>
      {s.letters} {s.letters === 1 ? 'letter' : 'letters'}
      {s.place ? `, #${s.place}` : ''}
    </span>
  );
}

const columnLabels: Record<string, string> = {
  popularity: 'Popularity',
  suggested: 'Suggested at',
  difficulty: 'Difficulty',
  rank: 'Rank and change',
  total: 'Results',
  trend: '30 days',
  top: 'Top apps',
  checked: 'Last checked',
  best: 'Best in 30 days',
  note: 'Note',
};

const dropOrder = ['note', 'checked', 'best', 'top', 'total', 'trend'];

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

function Toolbar({
  product,
  list,
  counts,
  last,
  rows,
  children,
}: {
  product: Product;
  list: KeywordTable;
  counts: string[];
  last: number | undefined;
  rows: KeywordRow[];
  children: ReactNode;
}) {
  const status = engineQuery<{ progress?: { running?: boolean } }>('status', {}, { refetchInterval: 15_000 });
  const check = engineMutation('check.product', { done: 'Checking now', refresh: ['status', 'keywords'] });
  const running = !!status.data?.progress?.running && rows.some((r) => r.checking);
  const label = running ? 'Checking now' : last ? `Updated ${agoText(last * 1000)}` : 'Not checked yet';
  return (
    <div className="d-kw-toolbar" role="toolbar" aria-label="Keywords">
      <span className="d-kw-counts">{counts.join(' · ')}</span>
      <Button size="sm" icon="arrows-clockwise" title="Check this app now" loading={check.running} onClick={() => check.run({ product: product.id })}>
        {label}
      </Button>
      <DeviceChooser product={product} list={list} />
      {children}
    </div>
  );
}

export function DeviceChooser({ product, list }: { product: Product; list?: KeywordTable }) {
  const platform = uiState((s) => s.platform);
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const tracked = new Set(product.platforms ?? list?.rows.map((r) => r.platform) ?? []);
  const icon = (p: string) => (p === 'mac' ? 'laptop' : p === 'ipad' ? 'device-tablet' : 'device-mobile');
  return (
    <>
      <Button ref={anchor} size="sm" icon={icon(platform)} iconRight="caret-down" onClick={() => setOpen(!open)} aria-label={`Device: ${platformLabels[platform]}`}>
        {platformLabels[platform]}
      </Button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={300} label="Device">
        <div className="d-pop">
          <h3 className="t-label">Ranks on</h3>
          {(['iphone', 'ipad', 'mac'] as Platform[]).map((p) => (
            <button
              key={p}
              type="button"
              className="a-option"
              aria-pressed={p === platform}
              onClick={() => {
                uiState.getState().set({ platform: p });
                setOpen(false);
              }}
            >
              <Icon name={icon(p)} />
              <span>
                {platformLabels[p]}
                <small className="d-muted">{tracked.has(p) ? ' You track keywords here' : ' No keywords yet'}</small>
              </span>
              {p === platform && <Icon name="check" />}
            </button>
          ))}
          <p className="d-muted">Each one has its own search results, so each is checked separately.</p>
        </div>
      </Popover>
    </>
  );
}

const changeChips: [Change, string][] = [['up', 'Up'], ['down', 'Down'], ['new', 'New'], ['left', 'Left']];
const brandChips: [Brand, string][] = [['mine', 'Your name'], ['rival', "Competitors' names"], ['none', 'No name']];
const toggled = <T,>(list: T[], value: T) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

function FilterButton({
  product,
  tags,
  filter,
  setFilter,
  shown,
  all,
  count,
}: {
  product: Product;
  tags: Tag[];
  filter: Filter;
  setFilter: (f: Filter) => void;
  shown: number;
  all: number;
  count: number;
}) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const key = viewsKey(product.id);
  const [views, setViews] = useState<SavedView[]>(() => readViews(localStorage.getItem(key)));
  const [naming, setNaming] = useState<string | null>(null);
  const store = (next: SavedView[]) => {
    localStorage.setItem(key, JSON.stringify(next));
    setViews(next);
  };
  const range = (label: string, id: 'popularity' | 'difficulty' | 'rank', min: number, max: number) => (
    <div className="d-pop-range">
      <span className="t-label">
        {label} <span className="d-muted">{`${filter[id][0]} to ${filter[id][1]}`}</span>
      </span>
      <RangeSlider label={label} min={min} max={max} value={filter[id]} onChange={(v) => setFilter({ ...filter, [id]: v })} />
    </div>
  );
  return (
    <>
      <Button ref={anchor} size="sm" icon="funnel" onClick={() => setOpen(!open)} aria-expanded={open}>
        Filter {count > 0 && <Badge>{count}</Badge>}
      </Button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={300} label="Filter">
        <div className="d-pop">
          <div className="d-pop-head">
            <h3 className="t-label">Filter</h3>
            <Button size="sm" kind="ghost" onClick={() => setFilter(emptyFilter)}>
              Clear all
            </Button>
          </div>
          {views.length > 0 && (
            <div className="d-chooser-chips">
              {views.map((v) => (
                <span key={v.name} className="d-view">
                  <Chip on={false} icon={false} onClick={() => setFilter(applyView(v))}>
                    {v.name}
                  </Chip>
                  <IconButton size="sm" icon="x" label={`Delete the view ${v.name}`} onClick={() => store(views.filter((x) => x !== v))} />
                </span>
              ))}
            </div>
          )}
          <SearchBox value={filter.text} onChange={(text: string) => setFilter({ ...filter, text })} placeholder="Word contains" label="Word contains" />
          {range('Popularity', 'popularity', 0, 100)}
          {range('Difficulty', 'difficulty', 0, 100)}
          {range('Rank', 'rank', 1, 200)}
          <span className="t-label">Change</span>
          <div className="d-chooser-chips">
            {changeChips.map(([v, label]) => (
              <Chip key={v} on={filter.change.includes(v)} onClick={() => setFilter({ ...filter, change: toggled(filter.change, v) })}>
                {label}
              </Chip>
            ))}
          </div>
          <span className="t-label">Brand</span>
          <div className="d-chooser-chips">
            {brandChips.map(([v, label]) => (
              <Chip key={v} on={filter.brand.includes(v)} onClick={() => setFilter({ ...filter, brand: toggled(filter.brand, v) })}>
                {label}
              </Chip>
            ))}
          </div>
          <p className="d-muted">A Brand tag marks a word by hand, a Not brand tag takes it away.</p>
          {tags.length > 0 && (
            <>
              <span className="t-label">Tags</span>
              <div className="d-chooser-chips">
                {tags.map((t) => (
                  <Chip key={t.id} on={filter.tags.includes(t.id)} onClick={() => setFilter({ ...filter, tags: toggled(filter.tags, t.id) })}>
                    {t.name}
                  </Chip>
                ))}
              </div>
            </>
          )}
          <div className="d-pop-foot">
            <span>{`${shown.toLocaleString('en-US')} of ${keywordCount(all)}`}</span>
            {naming === null ? (
              <Button size="sm" disabled={count === 0} onClick={() => setNaming('')}>
                Save as a view
              </Button>
            ) : (
              <form
                className="a-row"
                onSubmit={(e) => {
                  e.preventDefault();
                  if (!naming.trim()) return;
                  store(saveView(views, naming, filter));
                  setNaming(null);
                }}
              >
                <TextField label="Name of the view" hideLabel value={naming} onChange={(e) => setNaming(e.target.value)} placeholder="Name of the view" autoFocus />
                <Button size="sm" type="submit" kind="main">
                  Save
                </Button>
              </form>
            )}
          </div>
        </div>
      </Popover>
    </>
  );
}

function ColumnsButton({ look, setLook }: { look: Look; setLook: (p: Partial<Look>) => void }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const dragged = useRef<string | null>(null);
  const move = (id: string, to: number) => {
    const order = look.order.filter((x) => x !== id);
    order.splice(Math.max(0, Math.min(order.length, to)), 0, id);
    setLook({ order });
  };
  return (
    <>
      <Button ref={anchor} size="sm" icon="columns" onClick={() => setOpen(!open)}>
        Columns
      </Button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={300} label="Columns">
        <div className="d-pop">
          <h3 className="t-label">Columns</h3>
          {look.order.filter((id) => columnIds.includes(id)).map((id, i) => (
            <div
              key={id}
              className="d-col-line"
              draggable
              onDragStart={() => (dragged.current = id)}
              onDragOver={(e) => e.preventDefault()}
              onDrop={() => dragged.current && dragged.current !== id && move(dragged.current, look.order.filter((x) => x !== dragged.current).indexOf(id))}
            >
              <button
                type="button"
                className="a-btn a-btn-sm a-btn-ghost"
                aria-label={`Move ${columnLabels[id]}, with the arrow keys`}
                onKeyDown={(e) => {
                  if (e.key === 'ArrowUp') move(id, i - 1);
                  if (e.key === 'ArrowDown') move(id, i + 1);
                }}
              >
                <Icon name="dots-six-vertical" />
              </button>
              <span>{columnLabels[id]}</span>
              <Toggle
                label={columnLabels[id]}
                checked={!look.hidden.includes(id)}
                onChange={(on: boolean) => setLook({ hidden: on ? look.hidden.filter((h) => h !== id) : [...look.hidden, id] })}
              />
            </div>
          ))}
          <div className="d-pop-foot">
            <span className="t-label">Row height</span>
            {(['compact', 'normal', 'roomy'] as const).map((h) => (
              <Button key={h} size="sm" pressed={look.height === h} onClick={() => setLook({ height: h })}>
                {h[0].toUpperCase() + h.slice(1)}
              </Button>
            ))}
          </div>
        </div>
      </Popover>
    </>
  );
}

function TagsButton({ product }: { product: Product }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const tags = engineQuery<Tag[]>('tags', { product: product.id }, { enabled: open });
  const [form, setForm] = useState<{ id?: number; name: string } | null>(null);
  const refresh = ['tags', 'keywords'];
  const add = engineMutation('tag.add', { refresh, onDone: () => setForm(null) });
  const rename = engineMutation('tag.rename', { refresh, onDone: () => setForm(null) });
  const remove = engineMutation('tag.delete', { refresh, done: 'Tag deleted' });
  return (
    <>
      <Button ref={anchor} size="sm" icon="tag" onClick={() => setOpen(!open)}>
        Tags
      </Button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={380} label="Tags">
        <div className="d-pop">
          <div className="d-pop-head">
            <h3 className="t-label">Tags</h3>
            <span className="d-muted">{`${product.name}, all countries`}</span>
            <IconButton size="sm" icon="x" label="Close" onClick={() => setOpen(false)} />
          </div>
          {(tags.data ?? []).map((t) => (
            <div key={t.id} className="d-col-line">
              <TagChip>{t.name}</TagChip>
              <span className="d-muted">{keywordCount(t.count ?? 0)}</span>
              <IconButton size="sm" icon="pencil-simple" label={`Rename ${t.name}`} onClick={() => setForm({ id: t.id, name: t.name })} />
              <IconButton size="sm" icon="trash" label={`Delete ${t.name}`} onClick={() => remove.run({ id: t.id })} />
            </div>
          ))}
          {form ? (
            <form
              className="a-row"
              onSubmit={(e) => {
                e.preventDefault();
                const name = form.name.trim();
                if (!name) return;
                if (form.id !== undefined) rename.run({ id: form.id, name });
                else add.run({ product: product.id, name });
              }}
            >
              <TextField label="Tag name" value={form.name} maxLength={40} onChange={(e) => setForm({ ...form, name: e.target.value })} autoFocus />
              <Button size="sm" onClick={() => setForm(null)}>
                Cancel
              </Button>
              <Button size="sm" kind="main" type="submit">
                Save
              </Button>
            </form>
          ) : (
            <Button size="sm" icon="plus" onClick={() => setForm({ name: '' })}>
              New tag
            </Button>
          )}
          <p className="d-muted">Deleting a tag keeps its keywords.</p>
        </div>
      </Popover>
    </>
  );
}

function PickedBar({
  product,
  list,
  picked,
  clear,
}: {
  product: Product;
  list: KeywordTable;
  picked: Set<number>;
  clear: () => void;
}) {
  const view = productView(product);
  const names = countryNames();
  const ids = [...picked];
  const pickedRows = list.rows.filter((r) => picked.has(r.id));
  const [tagOpen, setTagOpen] = useState(false);
  const [copyOpen, setCopyOpen] = useState(false);
  const [copyTo, setCopyTo] = useState<string[]>([]);
  const [newTag, setNewTag] = useState('');
  const tagAnchor = useRef<HTMLButtonElement>(null);
  const copyAnchor = useRef<HTMLButtonElement>(null);
  const tagSet = engineMutation('tag.set', { refresh: ['keywords', 'tags'] });
  const copy = engineMutation<AddedKeywords>('keywords.copy', {
    refresh: ['library'],
    done: (a) => (a.tracked.length ? `${keywordCount(a.tracked.length)} added` : 'They are already there'),
    onDone: clear,
  });
  const check = engineMutation('check.tracked', {
    refresh: ['keywords', 'status'],
    done: (_, a) => `${keywordCount((a.ids as number[]).length)} will be checked first`,
    onDone: clear,
  });
  const exporter = engineMutation<ExportFile>('export.keywords', {
    quiet: true,
    onDone: (file) => void ShellCommands.saveText(file.name, file.text).catch(() => undefined),
  });
  const remove = engineMutation('keywords.delete', {
    refresh: ['keywords', 'library', 'tags'],
    done: (_, a) => `${keywordCount((a.ids as number[]).length)} removed`,
    onDone: clear,
  });
  const others = product.countries.filter((c) => c !== view.country);
  const addNewTag = async () => {
    try {
      const id = await callEngine<number | { id: number }>('tag.add', { product: product.id, name: newTag.trim() });
      await callEngine('tag.set', { tag: typeof id === 'number' ? id : id.id, ids, on: true });
      setNewTag('');
      setTagOpen(false);
      clear();
      await refreshMethods(...new Set(['keywords', 'tags', 'library']));
    } catch {
      // The form stays as it was, with the picks.
    }
  };
  return (
    <div className="d-picked" role="toolbar" aria-label="What to do with the picked keywords">
      <b>{`${keywordCount(picked.size)} picked`}</b>
      <Button ref={tagAnchor} size="sm" icon="tag" onClick={() => setTagOpen(!tagOpen)}>
        Tag
      </Button>
      <Popover anchor={tagAnchor} open={tagOpen} onClose={() => setTagOpen(false)} label="Tag">
        <div className="d-pop">
          {list.tags.map((t) => {
            const all = pickedRows.every((r) => r.tags.includes(t.id));
            return (
              <Checkbox key={t.id} label={t.name} checked={all} onChange={() => tagSet.run({ tag: t.id, ids, on: !all })} />
            );
          })}
          <form
            className="a-row"
            onSubmit={(e) => {
              e.preventDefault();
              if (newTag.trim()) void addNewTag();
            }}
          >
            <TextField label="New tag" hideLabel placeholder="New tag" value={newTag} onChange={(e) => setNewTag(e.target.value)} />
            <Button size="sm" type="submit" disabled={!newTag.trim()}>
              Add
            </Button>
          </form>
        </div>
      </Popover>
      {others.length > 0 && (
        <>
          <Button ref={copyAnchor} size="sm" icon="copy" onClick={() => setCopyOpen(!copyOpen)}>
            Copy to countries
          </Button>
          <Popover anchor={copyAnchor} open={copyOpen} onClose={() => setCopyOpen(false)} label="Copy to countries">
            <div className="d-pop">
              <div className="d-chooser-chips">
                {others.map((c) => (
                  <Chip key={c} on={copyTo.includes(c)} onClick={() => setCopyTo(toggled(copyTo, c))}>
                    {names.name(c)}
                  </Chip>
                ))}
              </div>
              <div className="d-pop-foot">
                <span>{searchCount(copyTo.length * picked.size)}</span>
                <Button size="sm" kind="main" disabled={copyTo.length === 0} onClick={() => copy.run({ ids, countries: copyTo })}>
                  Copy
                </Button>
              </div>
            </div>
          </Popover>
        </>
      )}
      <Button size="sm" icon="arrows-clockwise" onClick={() => check.run({ ids })}>
        Check now
      </Button>
      <Button size="sm" icon="export" onClick={() => exporter.run({ product: product.id, country: view.country, platform: view.platform, ids })}>
        Export
      </Button>
      <Button size="sm" icon="trash" kind="danger" onClick={() => remove.run({ ids })}>
        Remove
      </Button>
      <IconButton size="sm" icon="x" label="Choose none" onClick={clear} />
    </div>
  );
}

const theCountries = /^(united|netherlands|czech|phil|bah|mald)/i;

export function NoKeywordsYet({ product, country }: { product: Product; country: string }) {
  const names = countryNames();
  const platform = uiState((s) => s.platform);
  const name = names.name(country);
  const all = engineQuery<KeywordTable>('keywords', { product: product.id });
  const starters = engineQuery<{ text: string }[]>('starters', { product: product.id });
  const copyFrom = all.data?.rows.find((r) => r.country !== country)?.country;
  const copy = engineMutation<AddedKeywords>('keywords.copy', {
    refresh: ['keywords', 'library'],
    done: (a) => `${keywordCount(a.tracked.length)} copied to ${name}`,
  });
  const add = engineMutation('keywords.add', { refresh: ['keywords', 'library'], done: 'Keyword added' });
  const device = platform === 'iphone' ? '' : `${platformLabels[platform]} `;
  const where = `${theCountries.test(name) ? 'the ' : ''}${name}`;
  return (
    <div className="d-keywords">
      {(platform !== 'iphone' || (product.platforms?.length ?? 0) > 1) && (
        <div className="d-kw-toolbar">
          <DeviceChooser product={product} />
        </div>
      )}
      <EmptyState
        icon="key"
        title={`No ${device}keywords in ${where} yet`}
        actions={
          <>
            <Button
              size="lg"
              kind="main"
              icon="plus"
              onClick={() => dialogState.getState().openDialog({ what: 'add-keywords', product: product.id, countries: [country] })}
            >
              Add keywords
            </Button>
            {copyFrom && (
              <Button
                size="lg"
                onClick={() =>
                  copy.run({ ids: all.data!.rows.filter((r) => r.country === copyFrom).map((r) => r.id), countries: [country] })
                }
              >
                {`Copy from ${names.name(copyFrom)}`}
              </Button>
            )}
          </>
        }
      >
        {`Type your own, or start from what the App Store suggests for ${product.name}.`}
      </EmptyState>
      {(starters.data?.length ?? 0) > 0 && (
        <div className="d-section">
          <h3 className="t-label">Suggestions</h3>
          <div className="d-chooser-chips">
            {starters.data!.slice(0, 10).map((s) => (
              <Chip key={s.text} on={false} onClick={() => add.run({ product: product.id, text: s.text, countries: [country], platform })}>
                {s.text}
              </Chip>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
