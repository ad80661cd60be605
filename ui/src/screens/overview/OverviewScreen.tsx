// The overview: what moved in all the user's apps within a chosen period.
import { keepPreviousData } from '@tanstack/react-query';
import { useCallback, useMemo, useState } from 'react';
import { ShellCommands, callEngine, errorText, type ExportFile } from '../../engine';
import { Button, Change, EmptyState, LogoMark, Select, Sparkline, useToast, type Option } from '../../kit';
import {
  currentLibrary,
  dialogState,
  navigate,
  onExport,
  periodOptions,
  relativeDay,
  type Product,
} from '../../state';
import { engineQuery } from '../../engine';
import { AppHoverCard, AppIcon, CountryName, LoadError, PageLayout, Section, productIconOf, type AppRef } from '../common';
import {
  chartSpots,
  emptyKind,
  hasMoves,
  moveSections,
  overviewArgs,
  spreadLabel,
  spreadShares,
  visibleMoves,
  type ChartSpot,
  type Move,
  type OverviewAnswer,
  type SpreadEntry,
} from './logic';

type LibProduct = Product & { ios: AppRef; play: AppRef };


function Greeting() {
  const open = dialogState((s) => s.openDialog);
  return (
    <PageLayout title="Overview" sub="What moved in all your apps">
      <div className="d-greeting">
        <LogoMark size={52} />
        <h2 className="t-heading-h3">Add your first app</h2>
        <p>It can be yours, a competitor’s, or one you have not released yet.</p>
        <div className="a-row">
          <Button kind="main" size="lg" onClick={() => open({ what: 'add-app' })}>
            Add an app
          </Button>
          <Button size="lg" onClick={() => open({ what: 'add-app', kind: 'idea' })}>
            Write down an idea
          </Button>
        </div>
      </div>
    </PageLayout>
  );
}

export function MoveSection({
  title,
  rows,
  products,
  gone,
  brand,
}: {
  title: string;
  rows: readonly Move[];
  products: Map<number, LibProduct>;
  gone?: boolean;
  brand?: boolean;
}) {
  const [open, setOpen] = useState(false);
  if (rows.length === 0) return null;
  const shown = visibleMoves(rows, open);
  return (
    <section className="d-moves" aria-label={title}>
      <div className="d-moves-head">
        <h2 className="t-heading-h4">
          {title} <small className="d-section-count">{rows.length}</small>
        </h2>
        <span>Country</span>
        <span>Before</span>
        <span>Now</span>
        <span />
        <span>30 days</span>
      </div>
      {shown.rows.map((m) => {
        const p = products.get(m.productId);
        return (
          <button
            key={`${m.trackedId}-${m.country}`}
            type="button"
            className="d-move"
            onClick={() => navigate(`/app/${m.productId}/keyword/${m.queryId}`)}
          >
            <span className="d-move-name">
              <AppIcon app={{ name: p?.name, icon: productIconOf(p) }} size={24} />
              <span>
                <b>{m.text}</b>
                <small>{p?.name ?? ''}</small>
              </span>
            </span>
            <CountryName code={m.country} />
            <span className="d-num">{m.before ?? '–'}</span>
            <span className="d-num">{m.now ?? '–'}</span>
            <span>{gone ? <span className="d-muted">Gone</span> : m.change === null ? <span className="a-badge">New</span> : <Change value={m.change} />}</span>
            <Sparkline values={m.trend.map((v) => (v ? v : null))} width={200} brand={brand} />
          </button>
        );
      })}
      {shown.more && (
        <Button size="sm" kind="ghost" onClick={() => setOpen(!open)}>
          {shown.more}
        </Button>
      )}
    </section>
  );
}

export function SpreadLine({ product, entry }: { product: LibProduct; entry: SpreadEntry }) {
  const parts = spreadShares(entry);
  return (
    <button type="button" className="d-spread" onClick={() => navigate(`/app/${product.id}/keywords`)}>
      <AppIcon app={{ name: product.name, icon: productIconOf(product) }} size={32} />
      <span className="d-spread-text">
        <b>{product.name}</b>
        <small>
          {`${entry.keywords} ${entry.keywords === 1 ? 'keyword' : 'keywords'}, ${entry.countries} ${
            entry.countries === 1 ? 'country' : 'countries'
          }`}
        </small>
        <span className="d-spread-bar" role="img" aria-label={spreadLabel(entry)}>
          {parts.map((p) => (
            <span key={p.id} className={`d-spread-${p.id}`} style={{ width: `${p.share * 100}%` }} title={String(p.value)} />
          ))}
        </span>
      </span>
    </button>
  );
}

export function SpreadLegend() {
  return (
    <div className="d-spread-legend">
      {[
        ['first', 'Number 1'],
        ['top', 'Top 10'],
        ['ranked', 'Ranked'],
        ['out', 'Not in results'],
      ].map(([id, label]) => (
        <span key={id}>
          <i className={`d-spread-${id}`} />
          {label}
        </span>
      ))}
    </div>
  );
}

export function ChartSpots({
  products,
  spots,
  product,
}: {
  products: Map<number, LibProduct>;
  spots: readonly ChartSpot[];
  product: number | null;
}) {
  const shown = chartSpots(spots, product);
  if (shown.length === 0) return null;
  return (
    <Section title="Store charts">
      <div className="d-spots">
        <div className="d-spots-head t-label">
          <span />
          <span>Top free</span>
          <span>Top grossing</span>
        </div>
        {shown.map((s) => {
          const p = products.get(s.productId);
          return (
            <button
              key={`${s.productId}-${s.country}`}
              type="button"
              className="d-spot"
              onClick={() => navigate(`/app/${s.productId}/charts`)}
            >
              <span className="d-spot-name">
                <AppIcon app={{ name: p?.name, icon: productIconOf(p) }} size={18} />
                <CountryName code={s.country} />
              </span>
              <span className="d-num">{s.free ?? s.paid ?? '–'}</span>
              <span className="d-num">{s.grossing ?? '–'}</span>
            </button>
          );
        })}
      </div>
    </Section>
  );
}

function RivalChanges({ answer, products }: { answer: OverviewAnswer; products: Map<number, LibProduct> }) {
  if (answer.rivals.length === 0) return null;
  return (
    <Section title="Competitors updated">
      <ul className="d-rivals">
        {answer.rivals.slice(0, 8).map((r, i) => {
          const rival = (products.get(r.productId)?.rivals as { id: number; name: string; ios: AppRef; play: AppRef }[] | undefined)?.find(
            (x) => x.id === r.rivalId,
          );
          const app = { name: rival?.name ?? '', icon: productIconOf(rival) };
          return (
            <li key={i}>
              <AppHoverCard app={rival?.ios ?? rival?.play}>
                <span className="d-rival-name">
                  <AppIcon app={app} size={22} />
                  <b>{app.name}</b>
                </span>
              </AppHoverCard>
              <span>{r.text}</span>
              <small className="d-muted">{relativeDay(`${r.day}T12:00:00`).replace(/^./, (c) => c.toUpperCase())}</small>
            </li>
          );
        })}
      </ul>
    </Section>
  );
}

export function OverviewScreen() {
  const library = currentLibrary();
  const toast = useToast();
  const apps = useMemo(() => library.products.filter((p) => p.kind !== 'idea') as LibProduct[], [library]);
  const products = useMemo(() => new Map(apps.map((p) => [p.id, p])), [apps]);
  const [app, setApp] = useState('all');
  const [period, setPeriod] = useState('7');
  const args = overviewArgs(app, period);
  const query = engineQuery<OverviewAnswer>('overview', args, {
    staleTime: 0,
    placeholderData: keepPreviousData,
    enabled: apps.length > 0,
  });
  const exportHistory = useCallback(() => {
    callEngine<ExportFile>('export.history', { product: args.product })
      .then((f) => ShellCommands.saveText(f.name, f.text))
      .catch((e: unknown) => toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' }));
  }, [args.product, toast]);
  onExport(exportHistory);
  if (apps.length === 0) return <Greeting />;

  const appOptions: Option[] = [
    { value: 'all', label: 'All apps' },
    ...apps.map((p) => ({
      value: String(p.id),
      label: p.name,
      lead: <AppIcon app={{ name: p.name, icon: productIconOf(p) }} size={18} />,
    })),
  ];
  const answer = query.data;
  return (
    <PageLayout
      title="Overview"
      sub="What moved in all your apps"
      right={
        <>
          <Select label="App" value={app} options={appOptions} onChange={setApp} search="Search apps" emptyHint="No app by that name." align="end" />
          <Select label="How far back" value={period} options={periodOptions as unknown as Option[]} onChange={setPeriod} align="end" width={200} />
        </>
      }
      aside={
        answer && (
          <>
            <Section title="Your keywords">
              <div className="d-spread-list">
                {answer.spread
                  .filter((e) => products.has(e.productId))
                  .map((e) => (
                    <SpreadLine key={e.productId} product={products.get(e.productId)!} entry={e} />
                  ))}
              </div>
              <SpreadLegend />
            </Section>
            <ChartSpots products={products} spots={answer.charts} product={args.product} />
            <RivalChanges answer={answer} products={products} />
          </>
        )
      }
      asideLabel="All numbers"
    >
      {query.isError && <LoadError error={query.error} again={() => void query.refetch()} />}
      {answer &&
        (!hasMoves(answer) ? (
          emptyKind(answer) === 'still' ? (
            <EmptyState icon="chart-line-up" title="Nothing moved">
              Moves show from the second day on. Choose a longer time to see more.
            </EmptyState>
          ) : (
            <EmptyState icon="clock" title="The first check is on its way">
              Numbers on the right fill up as results come in. Moves need a second day.
            </EmptyState>
          )
        ) : (
          <div className="d-move-list">
            {moveSections.map((s) => (
              <MoveSection
                key={s.key}
                title={s.title}
                rows={answer[s.key]}
                products={products}
                gone={s.key === 'gone'}
                brand={'brand' in s && s.brand}
              />
            ))}
          </div>
        ))}
    </PageLayout>
  );
}
