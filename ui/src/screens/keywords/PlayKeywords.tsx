import { useEffect, useMemo, useRef, type ReactNode } from 'react';
import { useQueries } from '@tanstack/react-query';
import { engineQuery, engineQueryOptions } from '../../engine';
import { BrandIcon, Button, Change, EmptyState, Sparkline, VirtualTable, type Column } from '../../kit';
import { gridTemplate } from '../../table/columns';
import { dialogState, rankOf, type Product } from '../../state';
import { AppIcon } from '../common';
import { appId, keywordCount, type KeywordRow, type KeywordTable } from './logic';
import { PopularityCell } from '../common/PopularityCell';
import { playRanksView, playSummaryLine, timesIn, yesOrDash, type PlayRank } from './play';

// The texts of a store page that the keyword columns search; none when the store has no page.
export type StorePage = {
  info: { name?: string; subtitle?: string | null; description?: string | null; icon?: string | null };
} | null;
interface Rival {
  id: number;
  name: string;
  play?: number | { id: number } | null;
}
const idOf = (v: number | { id: number } | null | undefined) => (typeof v === 'number' ? v : v?.id);

function usePlayTexts(product: Product, list: KeywordTable, country: string) {
  const rivals = (product.rivals as Rival[]).filter((r) => idOf(r.play) !== undefined);
  const apps = [appId(product.play), ...rivals.map((r) => idOf(r.play))].filter((a): a is number => !!a);
  const pages = useQueries({
    queries: apps.map((app) => engineQueryOptions<StorePage>('page', { app, country })),
  });
  const ranks = engineQuery<{ on: boolean; rows: PlayRank[] }>('play.ranks', { product: product.id, country }, {
    enabled: !!product.play,
  });
  const view = playRanksView(ranks.data);
  const own = product.play ? pages[0]?.data?.info : undefined;
  const rows = useMemo(
    () =>
      list.rows.map((r) => {
        const name = timesIn(own?.name, r.text);
        const short = timesIn(own?.subtitle, r.text);
        const full = timesIn(own?.description, r.text);
        const writers = rivals.filter((_, i) => {
          const p = pages[i + (product.play ? 1 : 0)]?.data?.info;
          return p && timesIn([p.name, p.subtitle, p.description].join('\n'), r.text) > 0;
        });
        return { row: r, name, short, full, writers };
      }),
    [list.rows, own, pages.map((p) => p.dataUpdatedAt).join()],
  );
  const used = rows.filter((r) => r.name + r.short + r.full > 0).length;
  return { rows, view, used, pages, rivals };
}

type PlayRow = ReturnType<typeof usePlayTexts>['rows'][number];

function textColumns(nameWidth = '100px'): Column<PlayRow>[] {
  return [
    { id: 'name', header: 'Name', width: nameWidth, cell: (r) => yesOrDash(r.name) },
    { id: 'short', header: 'Short description', width: '140px', cell: (r) => yesOrDash(r.short) },
    { id: 'full', header: 'Full description', width: '160px', cell: (r) => yesOrDash(r.full, true) },
    {
      id: 'rivals',
      header: 'Competitors who write it',
      width: 'minmax(180px,1fr)',
      cell: (r) => (r.writers.length ? r.writers.map((w) => <AppIcon key={w.id} app={{ name: w.name }} size={22} />) : '–'),
    },
  ];
}

function rankColumns(by: Map<number, PlayRank>): Column<PlayRow>[] {
  return [
    {
      id: 'prank',
      header: 'Rank',
      width: '96px',
      cell: ({ row }) => {
        const p = by.get(row.queryId);
        if (p?.at) return p.rank ? <b title={p.failure ?? undefined}>{p.rank}</b> : 'Not in 30';
        if (p?.failure) return <span title={p.failure}>Failed</span>;
        return <span title="Not checked yet">–</span>;
      },
    },
    {
      id: 'pchange',
      header: 'Change',
      width: '76px',
      cell: ({ row }) => {
        const p = by.get(row.queryId);
        return p?.rank && p.before ? <Change value={p.before - p.rank} /> : null;
      },
    },
  ];
}

const keywordColumn: Column<PlayRow> = { id: 'text', header: 'Keyword', width: 'minmax(200px,1.2fr)', cell: (r) => r.row.text };
const popularityColumn: Column<PlayRow> = {
  id: 'popularity',
  header: 'Popularity',
  width: '116px',
  cell: (r) => <PopularityCell popularity={r.row.popularity} />,
};

export function PlayKeywords({ product, list, country }: { product: Product; list: KeywordTable; country: string }) {
  const texts = usePlayTexts(product, list, country);
  if (!product.play) return <PlayNotLinked product={product} />;
  const columns = [keywordColumn, popularityColumn, ...(texts.view.on ? rankColumns(texts.view.by) : []), ...textColumns()];
  return (
    <div className="d-keywords">
      <div className="d-kw-toolbar">{playSummaryLine(texts.used, list.rows.length, texts.view)}</div>
      <VirtualTable rows={texts.rows} rowKey={(r) => r.row.id} label="Keywords in Google Play texts" minWidth={940} columns={columns} />
    </div>
  );
}

export function PlayNotLinked({ product }: { product: Product }) {
  return (
    <EmptyState
      icon="link"
      title="Google Play is not linked"
      actions={
        <Button kind="main" onClick={() => dialogState.getState().openDialog({ what: 'link-app', product: product.id, store: 'play' })}>
          Link the Google Play page
        </Button>
      }
    >
      Paste its link once and the texts, ratings and reviews come here.
    </EmptyState>
  );
}

export function BothStoresKeywords({ product, list, country }: { product: Product; list: KeywordTable; country: string }) {
  const texts = usePlayTexts(product, list, country);
  const rows = useMemo(
    () => [...texts.rows].sort((a, b) => (rankOf(a.row.rank) ?? 999) - (rankOf(b.row.rank) ?? 999)),
    [texts.rows],
  );
  const ranked = list.rows.filter((r: KeywordRow) => rankOf(r.rank) !== undefined).length;
  const apple: Column<PlayRow>[] = [
    { id: 'arank', header: 'Rank', width: '96px', cell: (r) => rankOf(r.row.rank) ?? '–' },
    { id: 'achange', header: 'Change', width: '76px', cell: (r) => (r.row.rank.state === 'ranked' ? <Change value={r.row.change} /> : null) },
    {
      id: 'atrend',
      header: '30 days',
      width: '172px',
      cell: (r) =>
        r.row.trend.filter((v) => !!v).length > 1 ? <Sparkline width={140} values={r.row.trend.map((v) => v || null)} /> : null,
    },
    {
      id: 'atop',
      header: 'Top apps',
      width: '140px',
      cell: (r) =>
        r.row.top
          .map((id) => list.apps[String(id)])
          .filter(Boolean)
          .slice(0, 5)
          .map((a) => <AppIcon key={a.id} app={a} size={20} />),
    },
  ];
  const columns = [
    keywordColumn,
    popularityColumn,
    ...apple,
    ...(texts.view.on ? rankColumns(texts.view.by) : []),
    ...textColumns('118px'),
  ];
  const minWidth = texts.view.on ? 1450 : 1280;
  return (
    <div className="d-keywords d-kw-both">
      <GroupLine columns={columns} minWidth={minWidth}>
        <span style={{ gridColumn: 'span 2' }} />
        <span className="d-kw-both-group" style={{ gridColumn: `span ${apple.length}` }}>
          <BrandIcon name="app-store" size={15} />
          <b>App Store</b>
          <span>{` ${ranked} of ${keywordCount(list.rows.length)} ranked`}</span>
        </span>
        <span className="d-kw-both-group" style={{ gridColumn: `span ${columns.length - 2 - apple.length}` }}>
          <BrandIcon name="google-play" size={15} />
          <b>Google Play</b>
          <span>{playSummaryLine(texts.used, list.rows.length, texts.view)}</span>
        </span>
      </GroupLine>
      <VirtualTable
        rows={rows}
        rowKey={(r) => r.row.id}
        rowHeight={44}
        label="Keywords in both stores"
        minWidth={minWidth}
        columns={columns}
      />
    </div>
  );
}

// The line over the table's columns that names each store's group: on the table's own grid,
// and moved sideways with the table when it scrolls.
function GroupLine({ columns, minWidth, children }: { columns: readonly Column<PlayRow>[]; minWidth: number; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const line = box.current;
    const table = line?.parentElement?.querySelector<HTMLElement>('.a-vtable');
    if (!line || !table) return;
    const follow = () => (line.scrollLeft = table.scrollLeft);
    table.addEventListener('scroll', follow, { passive: true });
    return () => table.removeEventListener('scroll', follow);
  }, []);
  return (
    <div ref={box} className="d-kw-both-line">
      <div className="d-kw-both-grid" style={{ gridTemplateColumns: gridTemplate(columns, false), minWidth }}>
        {children}
      </div>
    </div>
  );
}
