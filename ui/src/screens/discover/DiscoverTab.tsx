// The discover tab: keywords worth a look that the product does not track yet, with why they
// are here, their popularity, difficulty on demand and where each app shows up.
import { useMemo, useState } from 'react';
import { Button, EmptyState, Loader, SearchBox, SegmentedTabs, Meter, classNames, formats, type Sort } from '../../kit';
import { Select } from '../../overlays/Select';
import { VirtualTable, type Column } from '../../table/VirtualTable';
import { engineMutation, engineQuery, type AddedKeywords, type KeywordRow } from '../../engine';
import { countryNames, dialogState, productView, shortName, type Product } from '../../state';
import { AppHoverCard, AppIcon, LoadError, TableWait } from '../common';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import { PopularityCell } from '../common/PopularityCell';
import { addedToast } from '../common/addedToast';
import { WordPick } from '../common/WordPick';
import { researchQueue, useResearchQueue, type QueueItem } from '../common/researchQueue';
import {
  addArgs,
  keywordCount,
  reasonLabels,
  reasonOrder,
  reasonTabs,
  shownRows,
  toLookUp,
  type DiscoverRow,
  type Reason,
} from './logic';
import './discover.css';

interface DiscoverApp {
  id: number;
  name?: string;
  icon?: string | null;
  developer?: string;
}
export interface DiscoverAnswer {
  rows: DiscoverRow[];
  apps: DiscoverApp[];
  reading: boolean;
}

// Where the table is narrower than its columns, the reasons go first: the reason tabs say
// them too.
const dropFirst = ['why'];

export function DiscoverTab({ product }: { product: PageProduct }) {
  const view = productView(product as unknown as Product);
  const names = countryNames();
  const { country, platform } = view;
  const answer = engineQuery<DiscoverAnswer>('discover', { product: product.id, country, platform }, { staleTime: 60_000 });
  const keywords = engineQuery<{ rows: KeywordRow[] }>('keywords', { product: product.id });
  const queue = useResearchQueue();
  const [reason, setReason] = useState<'all' | Reason>('all');
  const [filter, setFilter] = useState('');
  const [sort, setSort] = useState<Sort | null>(null);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [where, setWhere] = useState<'here' | 'all'>('here');
  const [chosen, setChosen] = useState<number[]>([]);
  const rows = answer.data?.rows ?? [];
  const apps = answer.data?.apps ?? [];
  const ownIds = new Set([product.ios?.id, product.play?.id].filter((x) => x !== undefined));
  const indexes = chosen.map((id) => apps.findIndex((a) => a.id === id)).filter((i) => i >= 0);
  const shown = useMemo(
    () => shownRows(rows, { reason, filter, sort, chosen: indexes }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [rows, reason, filter, sort, indexes.join(',')],
  );
  const trackedHere = new Set((keywords.data?.rows ?? []).filter((r) => r.country === country).map((r) => r.text));
  const item = (text: string): QueueItem => ({ text, country, platform });
  const add = engineMutation<AddedKeywords, ReturnType<typeof addArgs>>('keywords.add', {
    refresh: ['discover', 'library', 'keywords'],
    done: (a) => addedToast(a),
    onDone: () => setPicked(new Set()),
  });
  const addTexts = (texts: string[]) => add.run(addArgs(product, texts, where, country, platform));
  const toggleApp = (id: number) => setChosen((c) => (c.includes(id) ? c.filter((x) => x !== id) : [...c, id]));
  const pickedRows = rows.filter((r) => picked.has(r.text));
  const lookUp = toLookUp(pickedRows, item, researchQueue.status);
  const left = queue.waiting.length + (queue.now ? 1 : 0);
  const hasRivals = (product.rivals?.length ?? 0) > 0;

  const difficultyCell = (r: DiscoverRow) => {
    if (r.difficulty !== null && r.difficulty !== undefined) return <Meter value={r.difficulty} />;
    const s = researchQueue.status(item(r.text));
    if (s === 'now')
      return (
        <span className="d-discover-looking">
          <Loader size={13} /> Looking up
        </span>
      );
    if (s === 'waiting') return <span className="d-discover-waitbar" title="Waits for the ones before it" />;
    return <small className="d-discover-soft">Not looked up</small>;
  };

  const columns: Column<DiscoverRow>[] = [
    {
      id: 'text',
      header: 'Keyword',
      width: 'minmax(170px,1.5fr)',
      sortable: true,
      cell: (r) => (
        <span className="d-discover-text" data-pick-words>
          {r.text}
        </span>
      ),
    },
    { id: 'why', header: 'Why it is here', width: 'minmax(170px,1.2fr)', cell: (r) => r.why.map((w) => reasonLabels[w]).join(', ') },
    { id: 'popularity', header: 'Popularity', width: '126px', sortable: true, cell: (r) => <PopularityCell popularity={r.popularity} /> },
    { id: 'difficulty', header: 'Difficulty', width: '126px', sortable: true, cell: difficultyCell },
    ...apps.map(
      (app, i): Column<DiscoverRow> => ({
        id: String(i),
        header: (
          <AppHoverCard app={app}>
            <button
              type="button"
              className="d-discover-apphead"
              aria-pressed={chosen.includes(app.id)}
              aria-label={`Only keywords ${app.name} shows up for`}
              onClick={() => toggleApp(app.id)}
            >
              <AppIcon app={app} size={18} />
            </button>
          </AppHoverCard>
        ),
        width: '54px',
        align: 'center',
        cell: (r) => {
          const p = r.places[i];
          if (p === null || p === undefined) return null;
          return p === 0 ? '–' : <b>{p}</b>;
        },
      }),
    ),
    {
      id: 'add',
      header: '',
      width: '150px',
      align: 'right',
      cell: (r) => (
        <span className="d-discover-actions">
          {(r.difficulty === null || r.difficulty === undefined) && (
            <Button
              size="sm"
              kind="ghost"
              icon="magnifying-glass"
              aria-label={`Look up ${r.text} now`}
              loading={!!researchQueue.status(item(r.text))}
              onClick={() => researchQueue.add([item(r.text)])}
            />
          )}
          <Button size="sm" icon="plus" onClick={() => addTexts([r.text])}>
            Add
          </Button>
        </span>
      ),
    },
  ];

  const counts = (w: Reason) => rows.filter((r) => r.why.includes(w)).length;
  const body = answer.error ? (
    <LoadError error={answer.error} again={() => void answer.refetch()} />
  ) : !answer.data ? (
    <TableWait label="Looking for keywords" />
  ) : (
    <VirtualTable
      label="Keywords you do not track"
      rows={shown}
      rowKey={(r) => r.text}
      rowHeight={44}
      sort={sort ?? undefined}
      onSort={setSort}
      picked={picked}
      onPick={(p) => setPicked(p as Set<string>)}
      minWidth={900 + 78 * apps.length}
      drop={dropFirst}
      columns={columns}
      empty={
        <EmptyState
          icon="magnifying-glass"
          title={filter.trim() || reason !== 'all' ? 'Nothing fits' : 'Nothing new to show yet'}
          actions={
            !hasRivals && (
              <Button onClick={() => dialogState.getState().openDialog({ what: 'add-rival', product: product.id })}>
                Add a competitor
              </Button>
            )
          }
        >
          {hasRivals
            ? 'Words come from the searches you already have, your competitors’ texts and the App Store’s own suggestions.'
            : 'Competitors bring the most words: where they show up, and what they write.'}
        </EmptyState>
      }
    />
  );

  return (
    <ProductPage product={product} tab="discover">
      <div className="d-discover">
        <div className="d-discover-toolbar">
          <SegmentedTabs
            size="sm"
            label="Why a keyword is here"
            items={[
              { id: 'all', label: `All ${formats.n(rows.length)}` },
              ...reasonOrder.map((w) => ({ id: w, label: `${reasonTabs[w]} ${formats.n(counts(w))}` })),
            ]}
            value={reason}
            onChange={(v) => setReason(v as 'all' | Reason)}
          />
          {left > 0 && (
            <span className="d-discover-queue">
              <Loader size={14} /> Looking up, {left} left
              <Button size="sm" kind="ghost" onClick={() => researchQueue.stop()}>
                Stop
              </Button>
            </span>
          )}
          {answer.data?.reading && <small className="d-discover-soft">Suggestions are still coming in</small>}
          <div className="d-discover-search">
            <SearchBox value={filter} onChange={setFilter} label="Filter keywords" placeholder="Filter keywords" />
          </div>
        </div>
        {apps.length > 0 && (
          <div className="d-discover-apps" role="group" aria-label="Shows up for">
            <span className="t-label">Shows up for</span>
            {apps.map((app) => (
              <button
                key={app.id}
                type="button"
                className={classNames('d-chip', 'd-discover-chip')}
                aria-pressed={chosen.includes(app.id)}
                onClick={() => toggleApp(app.id)}
              >
                <AppIcon app={app} size={16} />
                {shortName(app.name ?? '')}
                {ownIds.has(app.id) ? ' (you)' : ''}
              </button>
            ))}
            <button type="button" className="d-chip" aria-pressed={chosen.length === 0} onClick={() => setChosen([])}>
              Everyone
            </button>
            <small className="d-discover-soft d-discover-right">
              {chosen.length
                ? `${keywordCount(shown.length)} where all picked apps show up`
                : 'Pick apps to keep only the keywords they show up for'}
            </small>
          </div>
        )}
        <div className="d-discover-body">{body}</div>
        {picked.size > 0 && (
          <div className="d-discover-picked" role="toolbar" aria-label="What to do with the picked keywords">
            <span>{keywordCount(picked.size)} picked in</span>
            <Select
              label="Countries"
              size="sm"
              value={where}
              options={[
                { value: 'here', label: names.name(country), flag: country },
                ...(product.countries.length > 1 ? [{ value: 'all', label: `${product.countries.length} countries` }] : []),
              ]}
              onChange={(v) => setWhere(v as 'here' | 'all')}
            />
            {lookUp.length > 0 && (
              <Button
                size="sm"
                icon="magnifying-glass"
                onClick={() => {
                  researchQueue.add(lookUp);
                  setPicked(new Set());
                }}
              >
                Look up {keywordCount(lookUp.length)}
              </Button>
            )}
            <Button size="sm" kind="main" icon="plus" loading={add.running} onClick={() => addTexts([...picked])}>
              Add to {product.name}
            </Button>
            <Button size="sm" kind="ghost" onClick={() => setPicked(new Set())}>
              Choose none
            </Button>
          </div>
        )}
        <WordPick known={(t) => trackedHere.has(t)} onAdd={(t) => addTexts([t])} />
      </div>
    </ProductPage>
  );
}
