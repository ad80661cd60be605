// The charts screen: the App Store's top 100 lists of one category in one country, and this
// week's moves in them.
import { useCallback, useRef, useState } from 'react';
import { Button, EmptyState, Icon, IconButton, Loader, SearchBox, SegmentedTabs, classNames, formats } from '../../kit';
import { Menu } from '../../overlays/Menu';
import { Popover } from '../../overlays/Popover';
import { ShellCommands, engineMutation, engineQuery, callEngine, errorText, type ExportFile } from '../../engine';
import { useToast } from '../../overlays/Toast';
import { currentLibrary, currentSettings, dialogState, onExport, uiState, type Product } from '../../state';
import { AppHoverCard, AppIcon, CountryPicker, LoadError, PageLayout, appIdOf } from '../common';
import { appCategories } from '../common/appCharts';
import {
  categoryLabel,
  categoryMatches,
  chartTitles,
  foundText,
  fullDate,
  gamesId,
  isGame,
  listKinds,
  moverText,
  readNote,
  columnOf,
  shownEntries,
  type ListKind,
  type Mover,
} from './logic';
import './charts.css';

interface ChartApp {
  id: number;
  name?: string;
  icon?: string | null;
  developer?: string;
  category?: string | null;
}
interface ChartList {
  apps: { rank: number; app: ChartApp }[];
  median: number | null;
}
export type ChartsAnswer = Partial<Record<ListKind, ChartList | null>> & { waiting: boolean };
export interface MoversEntry {
  kind: ListKind;
  from: string | null;
  to: string | null;
  daysRead: number;
  up: Mover[];
  new: Mover[];
  down: Mover[];
  gone: Mover[];
}

type LibraryProduct = Omit<Product, 'ios' | 'rivals'> & {
  ios: number | ChartApp | null;
  rivals: { ios?: number | { id: number } | null }[];
};

export function ChartsScreen() {
  const ui = uiState();
  const settings = currentSettings();
  const library = currentLibrary();
  const products = library.products as unknown as LibraryProduct[];
  const toast = useToast();
  const country = ui.researchCountry ?? settings.country ?? 'us';
  const category = ui.chartsCategory;
  const [view, setView] = useState<'lists' | 'movers'>('lists');
  const mine = products.find((p) => p.id === ui.lastApp) ?? products[0];
  const charts = engineQuery<ChartsAnswer>(
    'charts',
    { country, category },
    { refetchInterval: (q) => (q.state.data?.waiting ? 2500 : false) },
  );
  const movers = engineQuery<MoversEntry[]>('charts.movers', { country, category, days: 7 }, { enabled: view === 'movers' });
  const exportList = useCallback(
    (kind: ListKind) =>
      callEngine<ExportFile>('export.chart', { country, kind, category })
        .then((a) => ShellCommands.saveText(a.name, a.text))
        .catch((e: unknown) => toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' })),
    [country, category, toast],
  );
  onExport(useCallback(() => void exportList('free'), [exportList]));
  const answer = charts.data;
  return (
    <PageLayout
      title="Charts"
      sub="The top 100 of every category"
      right={
        <>
          <SegmentedTabs
            size="sm"
            label="View"
            items={[
              { id: 'lists', label: 'Top 100' },
              { id: 'movers', label: 'This week' },
            ]}
            value={view}
            onChange={(v) => setView(v as 'lists' | 'movers')}
          />
          <CategoryPicker value={category} products={products} onChange={(c) => ui.set({ chartsCategory: c })} />
          <CountryPicker
            value={country}
            tracked={mine?.countries ?? []}
            onChange={(c) => ui.set({ researchCountry: c })}
          />
          <Menu
            label="Export"
            trigger={(t) => (
              <Button {...t} icon="export">
                Export
              </Button>
            )}
            items={listKinds.map((kind) => ({
              label: chartTitles[kind],
              icon: 'file-csv',
              disabled: !answer?.[kind],
              onSelect: () => void exportList(kind),
            }))}
          />
        </>
      }
    >
      {charts.error ? (
        <LoadError error={charts.error} again={() => void charts.refetch()} />
      ) : view === 'lists' ? (
        <div className="d-charts-columns">
          {listKinds.map((kind) => (
            <ChartColumn key={kind} title={chartTitles[kind]} {...columnOf(answer, kind)} products={products} />
          ))}
        </div>
      ) : movers.error ? (
        <LoadError error={movers.error} again={() => void movers.refetch()} />
      ) : (
        <div className="d-charts-columns">
          {listKinds.map((kind) => (
            <MoversColumn
              key={kind}
              title={chartTitles[kind]}
              entry={movers.data?.find((m) => m.kind === kind)}
              loaded={movers.data !== undefined}
              products={products}
            />
          ))}
        </div>
      )}
    </PageLayout>
  );
}

const ownIds = (products: readonly LibraryProduct[]) =>
  new Set(products.map((p) => appIdOf(p.ios)).filter((id): id is number => id !== null));

function ChartEntry({ place, app, line, products }: { place: number | null; app: ChartApp; line?: string; products: readonly LibraryProduct[] }) {
  const own = ownIds(products).has(app.id);
  return (
    <li className={classNames('d-charts-entry', own && 'd-charts-own')}>
      <span className="d-charts-rank">{place ?? '–'}</span>
      <AppHoverCard app={app}>
        <span className="d-charts-app">
          <AppIcon app={app} size={32} />
          <span>
            <b>{app.name}</b>
            <small>{line ?? app.developer}</small>
          </span>
        </span>
      </AppHoverCard>
      {!own && <AddCompetitorMenu app={app} products={products} />}
    </li>
  );
}

export function ChartColumn({
  title,
  list,
  waiting,
  products,
}: {
  title: string;
  list: ChartList | null;
  waiting: boolean;
  products: readonly LibraryProduct[];
}) {
  const [all, setAll] = useState(false);
  const withApp = products.filter((p) => appIdOf(p.ios) !== null);
  const found = list
    ? withApp.flatMap((p) => {
        const entry = list.apps.find((a) => a.app.id === appIdOf(p.ios));
        return entry ? [{ name: p.name, rank: entry.rank }] : [];
      })
    : [];
  const header = list ? foundText(found, withApp.length, withApp[0]?.name ?? '') : null;
  return (
    <section className="d-charts-column" aria-label={title}>
      <header>
        <h2 className="t-heading-h4">{title}</h2>
        {header && (found.length ? <b className="d-charts-found">{header}</b> : <small>{header}</small>)}
      </header>
      {!list ? (
        waiting ? (
          <div className="d-charts-wait">
            <Loader label="Reading the list" />
          </div>
        ) : (
          <EmptyState icon="list-numbers" title="Apple returned no list">
            Some categories have none in small countries.
          </EmptyState>
        )
      ) : (
        <>
          <ol className="d-charts-list">
            {shownEntries(list.apps, all).map((e) => (
              <ChartEntry key={e.app.id} place={e.rank} app={e.app} products={products} />
            ))}
          </ol>
          {list.apps.length > 50 && !all && (
            <Button kind="ghost" onClick={() => setAll(true)}>
              Show all {list.apps.length}
            </Button>
          )}
          {list.median !== null && list.median !== undefined && (
            <p className="t-small d-charts-median">The middle app has {formats.n(list.median)} ratings.</p>
          )}
        </>
      )}
    </section>
  );
}

const groups = [
  ['up', 'Climbed'],
  ['new', 'New in the list'],
  ['down', 'Fell'],
  ['gone', 'Left the list'],
] as const;

export function MoversColumn({
  title,
  entry,
  loaded,
  products,
}: {
  title: string;
  entry: MoversEntry | undefined;
  loaded: boolean;
  products: readonly LibraryProduct[];
}) {
  const body = () => {
    if (!entry) return loaded ? null : <Loader />;
    if (!entry.from || !entry.to)
      return (
        <EmptyState icon="calendar-blank" title="Not enough days yet">
          {entry.daysRead === 1
            ? 'Quorvix has read this list on one day. Open it again tomorrow and the moves show here.'
            : 'Quorvix has not read this list this week. It is read when you open it.'}
        </EmptyState>
      );
    const to = entry.to;
    const shown = groups.filter(([g]) => entry[g].length > 0);
    const note = readNote(entry.daysRead);
    return (
      <>
        {shown.map(([g, name]) => (
          <div key={g} className="d-charts-group">
            <h3 className="t-heading-h5">
              {name} <small>{entry[g].length}</small>
            </h3>
            <ol className="d-charts-list">
              {entry[g].slice(0, 25).map((m) => (
                <ChartEntry key={m.app.id} place={m.now ?? m.before} app={m.app} line={moverText(g, m, to)} products={products} />
              ))}
            </ol>
          </div>
        ))}
        {shown.length === 0 && <p className="d-charts-none">Nothing moved.</p>}
        {note && <p className="t-small d-charts-median">{note}</p>}
      </>
    );
  };
  return (
    <section className="d-charts-column" aria-label={title}>
      <header>
        <h2 className="t-heading-h4">{title}</h2>
        {entry?.from && entry.to && (
          <small>
            {fullDate(entry.from)} to {fullDate(entry.to)}
          </small>
        )}
      </header>
      {body()}
    </section>
  );
}

export function AddCompetitorMenu({ app, products }: { app: ChartApp; products: readonly LibraryProduct[] }) {
  const add = engineMutation<unknown, { product: number; app: number }>('rival.add', {
    refresh: ['library'],
    done: (_, a) => `Added to the competitors of ${products.find((p) => p.id === a.product)?.name ?? ''}`,
  });
  const already = products.some((p) => p.rivals.some((r) => appIdOf(r.ios as never) === app.id));
  if (already) return <small className="d-charts-tag">Competitor</small>;
  const owners = products.filter((p) => p.kind !== 'idea');
  if (owners.length === 0)
    return (
      <IconButton
        size="sm"
        kind="ghost"
        icon="plus"
        label={`Add ${app.name}`}
        onClick={() => dialogState.getState().openDialog({ what: 'add-app' })}
      />
    );
  return (
    <Menu
      label="Competitor of"
      trigger={(t) => <IconButton {...t} size="sm" kind="ghost" icon="plus" label={`Add ${app.name} as a competitor`} />}
      items={owners.map((p) => ({
        label: `Competitor of ${p.name}`,
        icon: 'users-three',
        onSelect: () => add.run({ product: p.id, app: app.id }),
      }))}
    />
  );
}

export function CategoryPicker({
  value,
  onChange,
  products = [],
}: {
  value: string;
  onChange: (id: string) => void;
  products?: readonly LibraryProduct[];
}) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [games, setGames] = useState(value === gamesId || isGame(value));
  const button = useRef<HTMLButtonElement>(null);
  const label = categoryLabel(value);
  const m = categoryMatches(search);
  const typed = search.trim() !== '';
  const gamesShown = m.gamesShown(games);
  const yours = typed
    ? []
    : products.flatMap((p) => {
        const app = typeof p.ios === 'object' && p.ios ? p.ios : null;
        const cat = appCategories.find((c) => c.name === app?.category);
        return cat ? [{ ...cat, hint: p.name }] : [];
      });
  const choose = (id: string) => {
    onChange(id);
    setOpen(false);
    setSearch('');
  };
  const option = (id: string, name: string, hint?: string) => (
    <button
      key={`${id}-${hint ?? ''}`}
      type="button"
      role="option"
      aria-selected={id === value}
      className={classNames('a-option', id === value && 'a-option-on')}
      onClick={() => choose(id)}
    >
      <span className="a-option-label">{name}</span>
      {hint && <small className="a-option-hint">{hint}</small>}
      {id === value && <Icon name="check" size={14} />}
    </button>
  );
  return (
    <>
      <button
        ref={button}
        type="button"
        className="a-select a-select-md"
        aria-label={`Category: ${label}`}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="stack" size={17} />
        <span className="a-select-text">{label}</span>
        <Icon name="caret-up-down" size={14} className="a-soft" />
      </button>
      <Popover anchor={button} open={open} onClose={() => setOpen(false)} align="end" width={gamesShown ? 480 : 250} label="Category">
        <div className="d-category">
          <SearchBox value={search} onChange={setSearch} label="Search categories" placeholder="Search categories" autoFocus />
          <div className="d-category-columns">
            <div className="d-category-column" role="listbox" aria-label="All categories">
              {yours.length > 0 && (
                <>
                  <div className="t-label">Your apps</div>
                  {yours.map((c) => option(c.id, c.name, c.hint))}
                </>
              )}
              <div className="t-label">All categories</div>
              {m.apps.map((c) =>
                c.id === gamesId && !typed ? (
                  <button
                    key={c.id}
                    type="button"
                    className={classNames('a-option', value === gamesId && 'a-option-on')}
                    aria-expanded={games}
                    onClick={() => setGames((g) => !g)}
                  >
                    <span className="a-option-label">{c.name}</span>
                    {value === gamesId && <Icon name="check" size={14} />}
                    <Icon name="caret-right" size={14} />
                  </button>
                ) : (
                  option(c.id, c.name)
                ),
              )}
            </div>
            {gamesShown && (
              <div className="d-category-column" role="listbox" aria-label="Games">
                <div className="t-label">Games</div>
                {!typed && option(gamesId, 'All games')}
                {m.games.map((c) => option(c.id, c.name))}
              </div>
            )}
          </div>
        </div>
      </Popover>
    </>
  );
}
