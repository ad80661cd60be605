// The summary tab: the first look at one product in the shown store.
import { useState } from 'react';
import { engineQuery } from '../../engine';
import { Button, Icon, LineChart, Meter, Notice, Select, formats, type Option } from '../../kit';
import { countryNames, dialogState, navigate, periodOptions, productView, relativeDay, storeLink, type Product } from '../../state';
import { ShellCommands } from '../../engine';
import {
  AppHoverCard,
  AppIcon,
  CountryName,
  NameSearches,
  RatingBig,
  Section,
  StoreHead,
  appIdOf,
  cardAppOf,
  type AppRef,
} from '../common';
import { chartDayLabels, chartLines, mainPlace, type ChartsView } from '../common/appCharts';
import { NewRatingsBars } from '../common/RatingsBody';
import { holdsNumber, two, type RatingsView, type SideRow } from '../common/ratings';
import type { PageChange } from '../common/pageChanges';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import { fieldLength, fieldLimits, happeningIcon, keywordTiles, releaseMarkers } from './logic';
import { BothStoresSheet, dateCell, type StorePage } from '../common/BothStoresSheet';

const periods = periodOptions.filter((o) => o.value !== '1') as unknown as Option[];

export interface Spread {
  first: number;
  top: number;
  ranked: number;
  out: number;
  waiting: number;
  keywords: number;
}
export interface Happening {
  kind: string;
  text: string;
  day: string;
  country: string | null;
  app: { id: number; name?: string; icon?: string | null } | number | null;
}

const noon = (day: string) => `${day}T12:00:00`;
const dayWord = (day: string) => relativeDay(noon(day)).replace(/^./, (c) => c.toUpperCase());
export function KeywordTiles({ counts, onClick }: { counts: readonly number[]; onClick?: () => void }) {
  const { per, tiles } = keywordTiles(counts);
  const groups = ['1', '2–10', '11+', 'None'];
  const tone = ['first', 'top', 'top', 'out'];
  return (
    <button type="button" className="d-tiles" title={per > 1 ? `One tile is ${per} keywords` : undefined} onClick={onClick}>
      {groups.map((g, i) => (
        <span key={g} className="d-tile-group">
          <span className="d-tile-row">
            {Array.from({ length: tiles[i] }, (_, k) => (
              <i key={k} className={`d-tile d-spread-${tone[i]}`} />
            ))}
          </span>
          <small className="d-muted">{g}</small>
        </span>
      ))}
    </button>
  );
}

export function HappeningsList({ product, app, days, category }: { product: PageProduct; app: number; days: number; category?: string }) {
  const names = countryNames();
  const { data } = engineQuery<Happening[]>('happenings', {
    product: product.id,
    app,
    countries: product.countries,
    category: category ?? null,
    days,
  });
  const lines = (data ?? []).slice(0, 14);
  return (
    <Section title={days === 7 ? 'This week' : `Last ${days} days`}>
      {data && lines.length === 0 && (
        <p className="d-muted">Nothing changed. Releases, chart moves, ratings and keywords show here from the second day on.</p>
      )}
      <ul className="d-happenings">
        {lines.map((h, i) => {
          const other = h.app !== null && typeof h.app === 'object' ? h.app : null;
          return (
            <li key={i}>
              {other ? (
                <AppHoverCard app={other}>
                  <AppIcon app={other} size={24} />
                </AppHoverCard>
              ) : (
                <Icon name={happeningIcon(h.kind)} size={18} />
              )}
              <span>{h.kind === 'keyword' && h.country ? `${h.text}, ${names.name(h.country)}` : h.text}</span>
              <small className="d-muted">{dayWord(h.day)}</small>
            </li>
          );
        })}
      </ul>
    </Section>
  );
}

export function CompetitorsSide({ product, country }: { product: PageProduct; country: string }) {
  const { data } = engineQuery<SideRow[]>('sides', { product: product.id, country });
  const rivals = product.rivals as { id: number; name: string }[];
  const rows = (data ?? []).filter((r) => r.rivalId !== null);
  return (
    <Section title="Competitors" right={<span className="d-muted t-label">Average · Ratings</span>}>
      {rows.length === 0 ? (
        <Button size="sm" icon="plus" onClick={() => dialogState.getState().openDialog({ what: 'add-rival', product: product.id })}>
          Add a competitor
        </Button>
      ) : (
        rows.map((r) => {
          const name = rivals.find((x) => x.id === r.rivalId)?.name ?? r.app?.name ?? '';
          return (
            <button key={r.rivalId} type="button" className="d-side-line" onClick={() => navigate(`/app/${product.id}/rival/${r.rivalId}`)}>
              <AppIcon app={{ name, icon: r.app?.icon }} size={24} />
              <span>{name}</span>
              <span className="d-num">{two(r.page?.info?.rating)}</span>
              <span className="d-num">{r.page?.info?.ratings ? formats.n(r.page.info.ratings) : '–'}</span>
            </button>
          );
        })
      )}
    </Section>
  );
}

// Until the app's page is read there is no chart answer at all; the line starts later.
const firstChartsText = 'The charts are read once a day. The line starts after the first time.';

// The product's app of one store as its store head needs it; the library names it so.
const storeApp = (ref: unknown, store: 'ios' | 'play', id: number) =>
  cardAppOf(ref as AppRef) ?? { id, store, key: String(id) };

export function AppStoreSummary({ product, app, country, days }: { product: PageProduct; app: number; country: string; days: number }) {
  const names = countryNames();
  const charts = engineQuery<ChartsView | null>('app.charts', { app, countries: product.countries, country, days: Math.max(30, days) });
  const ratings = engineQuery<RatingsView>('app.ratings', { app, countries: product.countries, days: 30 });
  const changes = engineQuery<PageChange[]>('page.changes', { app, limit: 60 });
  const spread = engineQuery<Spread[]>('spread', { product: product.id, country });
  const c = charts.data ?? null;
  const series = c ? chartLines(c.lines) : [];
  const n = c?.lines[0]?.points.length ?? 0;
  const markers = c ? releaseMarkers(changes.data ?? [], c.from, n) : [];
  const perDay = ratings.data?.newPerDay ?? [];
  const week = perDay.slice(-7);
  const last14 = perDay.slice(-14);
  const from14 = ratings.data ? (perDay.length > 14 ? chartDayLabelsFrom(ratings.data.from, perDay.length - 14) : ratings.data.from) : '';
  const s = spread.data?.[0];
  const goTab = (tab: string, code?: string) => {
    if (code) productView(product as unknown as Product).setCountry(code);
    navigate(`/app/${product.id}/${tab}`);
  };
  return (
    <div className="d-summary">
      <StoreHead
        app={storeApp(product.ios, 'ios', app)}
        country={country}
        right={(info) => (
          <>
            <RatingBig record={info} />
            {holdsNumber(week) && (
              <div className="d-week">
                <span>{`${formats.n(week.reduce<number>((a, v) => a + (v ?? 0), 0))} new this week`}</span>
                <NewRatingsBars values={last14} from={from14} height={70} />
              </div>
            )}
          </>
        )}
      />
      <Section
        title="Store charts and releases"
        right={series.map((x) => (
          <span key={x.id} className="d-big-place">
            <b className="t-metric">{x.now ?? '–'}</b>
            <span className="t-label">
              <i className="d-swatch" style={{ background: x.colour }} />
              {x.label}
            </span>
          </span>
        ))}
      >
        {charts.data === null && <p className="d-muted">{firstChartsText}</p>}
        {c && (
          <>
            <p className="d-muted">{`${c.categoryName}, ${names.name(country)}`}</p>
            {series.some((x) => x.values.some((v) => v !== null)) ? (
              <LineChart
                label="Place in the store charts"
                height={270}
                invert
                axis="right"
                area={false}
                series={series}
                labels={chartDayLabels(c.from, n)}
                markers={markers}
              />
            ) : (
              <p className="d-muted">
                {c.lines.some((l) => l.checked)
                  ? `Not in the top 100 of ${c.categoryName} in ${names.name(country)}.`
                  : firstChartsText}
              </p>
            )}
          </>
        )}
      </Section>
      <div className="d-summary-three">
        <Section title="Where you chart">
          {c && c.countries.length > 0 ? (
            <div className="d-mini-list">
              <div className="d-mini-head t-label">
                <span />
                <span>{c.paidApp ? 'Paid' : 'Free'}</span>
                <span>Grossing</span>
              </div>
              {c.countries.slice(0, 7).map((x) => (
                <button key={x.country} type="button" className="d-mini" onClick={() => goTab('charts', x.country)}>
                  <CountryName code={x.country} />
                  <span className="d-num">{mainPlace(x, c.paidApp).place ?? '–'}</span>
                  <span className="d-num">{x.grossing ?? '–'}</span>
                </button>
              ))}
            </div>
          ) : (
            !charts.isPending && <p className="d-muted">In no chart today.</p>
          )}
        </Section>
        <Section title="Ratings by country">
          <div className="d-mini-list">
            {(ratings.data?.countries ?? []).slice(0, 7).map((x) => (
              <button key={x.country} type="button" className="d-mini" onClick={() => goTab('ratings', x.country)}>
                <CountryName code={x.country} />
                <span className="d-num">{two(x.average)}</span>
                <span className="d-num">{formats.n(x.count)}</span>
              </button>
            ))}
          </div>
        </Section>
        <Section title="Keywords">
          <p>{s ? `${s.first + s.top + s.ranked} of ${s.keywords} ranked` : 'None yet'}</p>
          <KeywordTiles counts={s ? [s.first, s.top, s.ranked, s.out + s.waiting] : [0, 0, 0, 0]} onClick={() => goTab('keywords')} />
        </Section>
      </div>
    </div>
  );
}

// The day the given number of days after the first.
function chartDayLabelsFrom(from: string, skip: number): string {
  const [y, m, d] = from.split('-').map(Number);
  const t = new Date(y, m - 1, d + skip, 12);
  return `${t.getFullYear()}-${String(t.getMonth() + 1).padStart(2, '0')}-${String(t.getDate()).padStart(2, '0')}`;
}

export function PlaySummary({ product, app, country }: { product: PageProduct; app: number; country: string }) {
  const ratings = engineQuery<RatingsView>('app.ratings', { app, countries: product.countries, days: 30 });
  const iosId = appIdOf(product.ios as AppRef);
  const iosPage = engineQuery<StorePage>('page', { app: iosId, country }, { enabled: iosId !== null });
  const page = engineQuery<StorePage>('page', { app, country });
  const info = page.data?.info;
  const ios = iosPage.data?.info;
  const cell = (v: string | null | undefined) => (v ? v : '–');
  return (
    <div className="d-summary">
      <StoreHead
        app={storeApp(product.play, 'play', app)}
        country={country}
        right={(record) => (
          <>
            <RatingBig record={record} />
            <div className="d-rating-big">
              <span className="t-metric">{record?.installs ?? '–'}</span>
              <span className="t-label">installs, as Google shows it</span>
            </div>
          </>
        )}
      />
      <Section title="Ratings on Google Play">
        <p className="d-muted">New ratings each day, last 30 days</p>
        {ratings.data && holdsNumber(ratings.data.newPerDay) ? (
          <NewRatingsBars values={ratings.data.newPerDay} from={ratings.data.from} height={170} />
        ) : (
          <p className="d-muted">Needs two days of checks.</p>
        )}
      </Section>
      {info && ios && (
        <Section title="The same app in both stores">
          <table className="d-table">
            <thead>
              <tr>
                <th />
                <th>App Store</th>
                <th>Google Play</th>
              </tr>
            </thead>
            <tbody>
              <tr><td>Average</td><td>{two(ios.rating)}</td><td>{two(info.rating)}</td></tr>
              <tr><td>Ratings</td><td>{ios.ratings ? formats.n(ios.ratings) : '–'}</td><td>{info.ratings ? formats.n(info.ratings) : '–'}</td></tr>
              <tr><td>Installs</td><td>Apple does not show it</td><td>{cell(info.installs)}</td></tr>
              <tr><td>Text under the name</td><td>{cell(ios.subtitle)}</td><td>{cell(info.subtitle)}</td></tr>
              <tr><td>Updated</td><td>{dateCell(ios.updated)}</td><td>{dateCell(info.updated)}</td></tr>
            </tbody>
          </table>
        </Section>
      )}
    </div>
  );
}

interface IdeaRow {
  trackedId: number;
  text: string;
  popularity: number | null;
  difficulty: number | null;
  checking: boolean;
  median: number | null;
  top: { id: number; name?: string; icon?: string | null }[];
}

export function UnreleasedSummary({ product }: { product: PageProduct }) {
  const view = productView(product as unknown as Product);
  const draft = engineQuery<{ draft: { fields: Record<string, string | null> } }>('draft', { product: product.id, store: 'ios', lang: 'en-US' });
  const idea = engineQuery<{ rows: IdeaRow[] }>('idea', { id: product.id, country: view.country });
  const sides = engineQuery<SideRow[]>('sides', { product: product.id, country: view.country });
  const fields = draft.data?.draft.fields ?? {};
  const open = dialogState.getState().openDialog;
  const rivals = (sides.data ?? []).filter((r) => r.rivalId !== null);
  const rows = idea.data?.rows ?? [];
  return (
    <ProductPage
      product={product}
      tab="summary"
      right={
        <Button kind="main" onClick={() => open({ what: 'link-app', product: product.id, store: 'ios' })}>
          It is out, connect it
        </Button>
      }
      aside={
        <Section title="Competitors">
          {rivals.length === 0 ? (
            <Button size="sm" icon="plus" onClick={() => open({ what: 'add-rival', product: product.id })}>
              Add a competitor
            </Button>
          ) : (
            rivals.map((r) => (
              <button key={r.rivalId} type="button" className="d-side-line" onClick={() => navigate(`/app/${product.id}/rival/${r.rivalId}`)}>
                <AppIcon app={{ name: r.app?.name, icon: r.app?.icon }} size={30} />
                <span>{r.app?.name}</span>
                <span className="d-num">{r.page?.info?.ratings ? `${formats.n(r.page.info.ratings)} ratings` : ''}</span>
                <span className="d-num">{two(r.page?.info?.rating)}</span>
              </button>
            ))
          )}
        </Section>
      }
      asideLabel="Competitors"
    >
      <div className="d-summary">
        <div className="d-storehead">
          <AppIcon app={{ name: fields.name || product.name }} size={84} />
          <div className="d-storehead-text">
            {/* Not a heading: the page's title already names the product. */}
            <b className="t-heading-h3">{fields.name || product.name}</b>
            <span className="d-muted">{fields.subtitle || product.tagline || 'No subtitle yet'}</span>
            <button type="button" className="d-link" onClick={() => navigate(`/app/${product.id}/copy`)}>
              From your draft
            </button>
          </div>
        </div>
        <div className="d-numbers">
          {unreleasedNumbers(fields, product).map(([value, label]) => (
            <div key={label} className="d-metric">
              <div className="t-metric">{value}</div>
              <div className="t-label">{label}</div>
            </div>
          ))}
        </div>
        <Section title="Keywords you want">
          {rows.length === 0 ? (
            <Button icon="plus" onClick={() => open({ what: 'add-keywords', product: product.id, countries: [view.country] })}>
              Add keywords
            </Button>
          ) : (
            <table className="d-table">
              <thead>
                <tr>
                  <th>Keyword</th>
                  <th>Popularity</th>
                  <th>Difficulty</th>
                  <th>Median ratings</th>
                  <th>Top apps</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((r) => (
                  <tr key={r.trackedId}>
                    <td>{r.text}</td>
                    <td>{r.popularity === null ? '–' : <Meter value={r.popularity} />}</td>
                    <td>{r.difficulty !== null ? <Meter value={r.difficulty} /> : r.checking ? 'Checking' : '–'}</td>
                    <td className="d-num">{r.median === null ? '–' : formats.n(r.median)}</td>
                    <td>
                      <span className="d-top-apps">
                        {r.top.slice(0, 5).map((a) => (
                          <AppHoverCard key={a.id} app={a}>
                            <AppIcon app={a} size={22} />
                          </AppHoverCard>
                        ))}
                      </span>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </Section>
        <Notice title="When it is out">Connect it once. Keywords, competitors, notes and drafts stay, and ranks, ratings and charts start.</Notice>
      </div>
    </ProductPage>
  );
}

// The numbers over an unreleased product's draft: field lengths against their limits and counts.
export function unreleasedNumbers(
  fields: Record<string, string | null | undefined>,
  product: Pick<PageProduct, 'keywords' | 'rivals'>,
): [string, string][] {
  return [
    [`${fieldLength(fields.name)} of ${fieldLimits.name}`, 'Name'],
    [`${fieldLength(fields.subtitle)} of ${fieldLimits.subtitle}`, 'Subtitle'],
    [`${fieldLength(fields.keywords)} of ${fieldLimits.keywords}`, 'Keyword field'],
    [String(product.keywords), 'Keywords chosen'],
    [String(product.rivals.length), 'Competitors'],
  ];
}

export function SummaryTab({ product }: { product: PageProduct }) {
  const view = productView(product as unknown as Product);
  const [period, setPeriod] = useState('7');
  const iosId = appIdOf(product.ios as AppRef);
  const playId = appIdOf(product.play as AppRef);
  if (iosId === null && playId === null) return <UnreleasedSummary product={product} />;
  const showIos = view.stores.includes('ios') && iosId !== null;
  const app = (showIos ? iosId : playId)!;
  const days = Number(period);
  // The same request as the App Store summary's, so the cache answers both.
  const charts = engineQuery<ChartsView | null>(
    'app.charts',
    { app, countries: product.countries, country: view.country, days: Math.max(30, days) },
    { enabled: showIos && !view.both },
  );
  const link = (store: 'ios' | 'play', ref: AppRef) => {
    const key = typeof ref === 'object' && ref ? (ref as { key?: string }).key : undefined;
    return () => ShellCommands.open(storeLink({ store, key: key ?? String(appIdOf(ref)) }, view.country));
  };
  const right = !view.both && (
    <>
      <Select label="How far back" value={period} options={periods} onChange={setPeriod} align="end" width={200} />
      {showIos && (
        <Button brand="app-store" onClick={link('ios', product.ios as AppRef)}>
          App Store
        </Button>
      )}
      {playId !== null && (
        <Button brand="google-play" onClick={link('play', product.play as AppRef)}>
          Google Play
        </Button>
      )}
    </>
  );
  return (
    <ProductPage
      product={product}
      tab="summary"
      right={right}
      aside={
        !view.both && (
          <>
            <HappeningsList product={product} app={app} days={days} category={showIos ? charts.data?.category : undefined} />
            {showIos && <CompetitorsSide product={product} country={view.country} />}
            {showIos && <NameSearches product={product} country={view.country} />}
            {!showIos && (
              <Section title="Keyword ranks on Google Play">
                <p className="d-muted">
                  Quorvix reads your place in the first 30 Google Play results only if you allow it, in Settings, Checking. Keywords
                  also shows which words your text and your competitors’ texts use. Ratings, reviews and changes work as usual.
                </p>
              </Section>
            )}
          </>
        )
      }
      asideLabel="Lately"
    >
      {view.both ? (
        <BothStoresSheet ios={storeApp(product.ios, 'ios', iosId!)} play={storeApp(product.play, 'play', playId!)} country={view.country} />
      ) : showIos ? (
        <AppStoreSummary product={product} app={app} country={view.country} days={days} />
      ) : (
        <PlaySummary product={product} app={app} country={view.country} />
      )}
    </ProductPage>
  );
}
