// The route "/app/$id/keyword/$query": the whole rank history of one tracked keyword.
import { useParams } from '@tanstack/react-router';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { ShellCommands, callEngine, engineMutation, engineQuery, useErrorToast, type ExportFile, type KeywordDetail } from '../../engine';
import { Button, EmptyState, Icon, IconButton, LineChart, Menu, SegmentedTabs, formats } from '../../kit';
import {
  countryNames,
  currentProduct,
  dialogState,
  navigate,
  navigateWithTransition,
  onExport,
  platformLabels,
  productView,
  rankOf,
  reachText,
  relativeDay,
  shortName,
  type Product,
} from '../../state';
import { AskAi, CountryPicker, DifficultyWhy, LoadError, Metric, PageLayout, Section, appIdOf, productIconOf, type AppRef } from '../common';
import { emptyAsNull, historyLabels, OtherCountries, TopApps } from '../common/KeywordSections';
import { RemovedPage } from '../common/RemovedPage';
import { ShareChartDialog } from './ShareChartDialog';
import { rememberPlace } from '../common/places';
import type { ResearchDetail } from './logic';
import {
  canCompareMore,
  chartGaps,
  chartMarkers,
  compareCandidates,
  markerText,
  type KeywordHistory,
} from './history';

export const historyColours = [
  'var(--bg-brand)',
  'var(--n-500)',
  'var(--text-primary)',
  'var(--brand-300)',
  'var(--n-400)',
  'var(--brand-800)',
];

export type Detail = Omit<ResearchDetail, 'top'> & {
  text: string;
  country: string;
  platform: string;
  keywordId: number;
  trackedId: number | null;
  top: { rank: number; app: { id: number; name: string; icon?: string | null }; ratings?: number | null }[];
};

const spans = [
  { id: '30', label: '30 days' },
  { id: '90', label: '90 days' },
  { id: '365', label: '1 year' },
  { id: '0', label: 'All' },
];

export function KeywordPage() {
  const product = currentProduct();
  const { query } = useParams({ strict: false }) as { query?: string };
  if (!product) return <RemovedPage />;
  // Another keyword starts again at 90 days with no compared app.
  return <KeywordHistoryPage key={`${product.id}-${query}`} product={product} query={Number(query)} />;
}

function KeywordHistoryPage({ product, query }: { product: Product; query: number }) {
  const names = countryNames();
  const view = productView(product);
  const [span, setSpan] = useState('90');
  const [compared, setCompared] = useState<number[]>([]);
  const [sharing, setSharing] = useState(false);
  const errorToast = useErrorToast();
  const ios = (product as unknown as { ios: AppRef }).ios;
  const own = appIdOf(ios) ?? undefined;
  const ownIcon = productIconOf(product as unknown as { ios: AppRef; play: AppRef });

  const detailQuery = engineQuery<Detail>('keyword.detail', { query, product: product.id }, { placeholderData: (p) => p });
  const historyQuery = engineQuery<KeywordHistory>(
    'keyword.history',
    { query, product: product.id, apps: [...(own === undefined ? [] : [own]), ...compared], days: Number(span) },
    { placeholderData: (p) => p },
  );
  const detail = detailQuery.data;
  const history = historyQuery.data;

  useEffect(() => {
    if (!detail) return;
    rememberPlace({
      to: `/app/${product.id}/keyword/${query}`,
      title: detail.text,
      detail: `Keyword, ${product.name}, ${names.name(detail.country)}`,
      icon: 'magnifying-glass',
    });
  }, [product.id, query, detail?.text, detail?.country]);

  onExport(
    useCallback(() => {
      callEngine<ExportFile>('export.history', { product: product.id })
        .then((a) => ShellCommands.saveText(a.name, a.text))
        .catch(errorToast);
    }, [product.id, errorToast]),
  );

  const remove = engineMutation('note.delete', { refresh: ['keyword.history', 'happenings'], done: 'Note deleted' });
  const labels = useMemo(() => (history ? historyLabels(history) : []), [history]);
  const series = (history?.series ?? []).map((s, i) => {
    const id = appIdOf(s.app) ?? 0;
    const name =
      (typeof s.app === 'object' ? s.app?.name : undefined) ??
      detail?.top.find((t) => t.app.id === id)?.app.name ??
      (rivalName(product, id) || String(id));
    return {
      id: String(id),
      label: i === 0 && own !== undefined ? product.name : shortName(name),
      values: emptyAsNull(s.points),
      main: i === 0,
      colour: historyColours[i % 6],
    };
  });
  const drawable = series.some((s) => s.values.some((v) => v !== null));

  if (detailQuery.isError && !detail) {
    return (
      <PageLayout title="Keyword">
        <LoadError error={detailQuery.error} again={() => void detailQuery.refetch()} />
      </PageLayout>
    );
  }
  if (!detail) return <PageLayout title="" />;

  const device = platformLabels[detail.platform] ?? detail.platform;
  const countries = detail.countries.length ? detail.countries.map((c) => c.country) : [detail.country];
  const todayRank = rankOf(detail.countries.find((c) => c.country === detail.country)?.rank);
  const rivals = (product.rivals as { name?: string; ios?: AppRef }[])
    .map((r) => ({ id: appIdOf(r.ios) ?? undefined, name: shortName(r.name ?? '') }))
    .filter((r): r is { id: number; name: string } => r.id !== undefined);
  const candidates = compareCandidates(
    rivals,
    detail.top.map((t) => ({ id: t.app.id, name: shortName(t.app.name) })),
    own,
    compared,
  );
  const asked = (own === undefined ? 0 : 1) + compared.length;

  const changeCountry = async (code: string) => {
    view.setCountry(code);
    const table = await callEngine<{ rows: { text: string; queryId: number }[] }>('keywords', {
      product: product.id,
      country: code,
      platform: detail.platform,
    });
    const row = table.rows.find((r) => r.text.toLowerCase() === detail.text.toLowerCase());
    if (row) navigate(`/app/${product.id}/keyword/${row.queryId}`, true);
  };

  const right = (
    <>
      <AskAi product={product as unknown as Parameters<typeof AskAi>[0]['product']} page="history" />
      <CountryPicker value={detail.country} onChange={(c) => void changeCountry(c)} tracked={countries} only />
      <Button
        icon="note-pencil"
        onClick={() =>
          dialogState.getState().openDialog({ what: 'note', product: product.id, keyword: detail.keywordId })
        }
      >
        Add a note
      </Button>
      <Button kind="main" icon="share-network" disabled={!drawable} onClick={() => setSharing(true)}>
        Share chart
      </Button>
    </>
  );
  const aside = (
    <>
      <TopApps product={product} detail={detail as unknown as KeywordDetail} max={8} title="Top apps today" counts />
      <OtherCountries product={product} detail={detail as unknown as KeywordDetail} />
      <DifficultyWhy detail={detail} />
    </>
  );
  const popular = detail.popularity.state === 'known';

  return (
    <PageLayout
      title={detail.text}
      sub={`${product.name}, ${names.name(detail.country)}, ${device}`}
      icon={
        <IconButton
          size="lg"
          icon="arrow-left"
          label="Back to the keywords"
          onClick={() => navigateWithTransition(`/app/${product.id}/keywords?q=${query}`)}
        />
      }
      right={right}
      aside={aside}
      asideLabel="Today"
    >
      <div className="d-history">
        <div className="d-history-metrics">
          {todayRank !== undefined ? (
            <Metric value={todayRank} label={`Rank today, of ${detail.total ?? 0}`} />
          ) : (
            <Metric value="–" label={detail.total === null ? 'Not checked yet' : `Not in ${detail.total} results`} />
          )}
          {history?.best ? (
            <Metric value={history.best.rank} label={`Best rank, ${formats.day(`${history.best.day}T12:00:00`)}`} />
          ) : (
            <Metric value="–" label="Best rank" />
          )}
          <Metric
            value={popular ? detail.popularity.value : '–'}
            label={popular ? 'Popularity' : `Popularity, ${reachText(detail.popularity).toLowerCase()}`}
          />
          <Metric value={detail.difficulty?.value ?? '–'} label="Difficulty" />
          <SegmentedTabs label="How far back" items={spans} value={span} onChange={setSpan} size="sm" />
        </div>
        {drawable && history ? (
          <LineChart
            label={`Rank for ${detail.text}`}
            series={series}
            labels={labels}
            invert
            height={380}
            area={false}
            markers={chartMarkers(history).map((m) => ({ ...m, icon: <Icon name={m.icon} size={12} /> }))}
            gaps={chartGaps(history)}
          />
        ) : (
          <EmptyState icon="chart-line-up" title="Nothing to draw yet">
            {detail.checkedAt ? `${product.name} was not in the results on any checked day.` : 'The line starts with the first check.'}
          </EmptyState>
        )}
        <div className="d-history-legend">
          {series.map((s, i) => (
            <span key={s.id} className="d-history-chip">
              <span className="d-history-swatch" style={{ background: s.colour }} />
              {s.label}
              {i > 0 && (
                <IconButton
                  size="sm"
                  icon="x"
                  label={`Take ${s.label} out`}
                  onClick={() => setCompared((c) => c.filter((id) => String(id) !== s.id))}
                />
              )}
            </span>
          ))}
          {canCompareMore(asked, candidates.length) && (
            <Menu
              width={300}
              align="start"
              label="Compare with"
              trigger={(t) => (
                <Button size="sm" icon="plus" {...t}>
                  Compare with
                </Button>
              )}
              items={candidates.map((c) => ({ label: c.name, onSelect: () => setCompared((l) => [...l, c.id]) }))}
            />
          )}
        </div>
        <Section title="Notes and changes">
          {history && history.markers.length === 0 ? (
            <p className="d-muted">
              New versions, your notes and days without a check come here.
              {history.firstDay ? ` The first check was ${relativeDay(`${history.firstDay}T12:00:00`)}.` : ''}
            </p>
          ) : (
            <ul className="d-history-notes">
              {(history?.markers ?? []).map((m, i) => (
                <li key={`${m.kind}-${m.day}-${m.id ?? i}`}>
                  <span className="d-muted">{formats.day(`${m.day}T12:00:00`)}</span>
                  <Icon name={m.kind === 'note' ? 'note-pencil' : m.kind === 'gap' ? 'cloud-slash' : 'storefront'} size={15} />
                  <span>{markerText(m, product.name, (d) => formats.day(`${d}T12:00:00`))}</span>
                  {m.rankBefore != null && m.rankAfter != null && (
                    <span className="d-muted">
                      {m.rankBefore} to {m.rankAfter} in the week after
                    </span>
                  )}
                  {m.kind === 'note' && m.id !== undefined && (
                    <>
                      <IconButton
                        size="sm"
                        icon="pencil-simple"
                        label="Edit the note"
                        onClick={() =>
                          dialogState.getState().openDialog({
                            what: 'note',
                            product: product.id,
                            id: m.id ?? undefined,
                            day: m.day,
                            text: m.text,
                            keyword: detail.keywordId,
                          })
                        }
                      />
                      <IconButton size="sm" icon="trash" label="Delete the note" onClick={() => remove.run({ id: m.id! })} />
                    </>
                  )}
                </li>
              ))}
            </ul>
          )}
        </Section>
      </div>
      {sharing && (
        <ShareChartDialog
          close={() => setSharing(false)}
          options={{
            app: product.name,
            icon: ownIcon,
            keyword: detail.text,
            country: names.name(detail.country),
            labels,
            series: series.map((s) => ({ label: s.label, values: s.values })),
            days: labels.length,
          }}
        />
      )}
    </PageLayout>
  );
}

function rivalName(product: Product, app: number): string {
  const r = (product.rivals as { name?: string; ios?: AppRef }[]).find((x) => appIdOf(x.ios) === app);
  return r?.name ?? '';
}
