// The parts of a keyword's detail that the keyword panel and the keyword page both show: the
// top apps, the other countries, and the history's day labels.
import { useState, type ReactNode } from 'react';
import { engineMutation, type KeywordDetail, type TopEntry } from '../../engine';
import { Bar, Button, formats, IconButton, Skeleton } from '../../kit';
import { countryNames, productView, rankOf, shortName, type Product } from '../../state';
import { AppHoverCard } from './AppCards';
import type { AppRef } from './apps';
import { AppIcon, CountryName, Section } from './layout';
import { appId, barFill } from './keywordLists';

const appOf = (e: TopEntry) => (typeof e.app === 'number' ? { id: e.app, name: String(e.app) } : e.app);

// Where an app's hover card wraps the app's line: the shared card of the app rows.
export function AppCardSpot({ app, children }: { app: AppRef; children: ReactNode }) {
  return <AppHoverCard app={app}>{children}</AppHoverCard>;
}

// The App Store apps of the product's competitors.
export function rivalApps(product: Product): Set<number> {
  const rivals = (product.rivals ?? []) as { ios?: { id?: number } | number | null }[];
  return new Set(rivals.map((r) => appId(r.ios)).filter((id): id is number => id !== undefined));
}

// A day label per history day, counted from noon so that clock changes skip no day.
export function historyLabels(history: { from: string; to: string }): string[] {
  const [y, m, d] = history.from.split('-').map(Number);
  const start = new Date(y, m - 1, d, 12).getTime();
  const [y2, m2, d2] = history.to.split('-').map(Number);
  const days = Math.round((new Date(y2, m2 - 1, d2, 12).getTime() - start) / 86_400_000) + 1;
  return Array.from({ length: Math.max(0, days) }, (_, i) =>
    i === days - 1
      ? 'Today'
      : formats.day(new Date(y, m - 1, d + i, 12)),
  );
}

export const emptyAsNull = (values: readonly (number | null | undefined)[]) =>
  values.map((v) => (v ? v : null));

export function TopApps({
  product,
  detail,
  max,
  title = 'Top apps',
  counts = false,
}: {
  product: Product;
  detail: KeywordDetail | undefined;
  max: number;
  title?: string;
  // Full names and rating counts, for the wider places that show the list.
  counts?: boolean;
}) {
  const [more, setMore] = useState(false);
  const rivals = rivalApps(product);
  const add = engineMutation<unknown, { product: number; app: number }>('rival.add', {
    refresh: ['library', 'sides'],
  });
  const entries = detail?.top ?? [];
  const shown = entries.slice(0, more ? 50 : max);
  return (
    <Section title={title}>
      {!detail ? (
        [1, 2, 3, 4, 5].map((i) => <Skeleton key={i} width={90 + ((i * 37) % 60)} height={12} />)
      ) : entries.length === 0 ? (
        <p className="d-muted">Nothing yet. The first check fills this.</p>
      ) : (
        <ol className="d-top-list">
          {shown.map((e) => {
            const app = appOf(e);
            const own = app.id === appId(product.ios) || app.id === appId(product.play);
            const name = shortName(app.name);
            return (
              <li key={`${e.rank}-${app.id}`} className={own ? 'd-own' : undefined}>
                <AppCardSpot app={app}>
                  <span className="d-muted d-top-rank">{e.rank}</span>
                </AppCardSpot>
                <AppIcon app={app} size={counts ? 26 : 22} />
                <span className="d-top-name">{counts ? app.name : name}</span>
                {counts && (
                  <small className="d-muted d-top-ratings">
                    {e.ratings !== null && e.ratings !== undefined ? formats.n(e.ratings) : null}
                  </small>
                )}
                {!own &&
                  (rivals.has(app.id) ? (
                    <span title={`${name} is a competitor`}>✓</span>
                  ) : (
                    <IconButton
                      size="sm"
                      icon="plus"
                      label={`Add ${name} as a competitor`}
                      disabled={add.running && add.args?.app === app.id}
                      onClick={() => add.run({ product: product.id, app: app.id })}
                    />
                  ))}
              </li>
            );
          })}
        </ol>
      )}
      {entries.length > max && (
        <Button size="sm" kind="ghost" onClick={() => setMore(!more)}>
          {more ? 'Show fewer' : `Show ${Math.min(50, entries.length)}`}
        </Button>
      )}
    </Section>
  );
}

export function OtherCountries({
  product,
  detail,
  bars,
}: {
  product: Product;
  detail: KeywordDetail | undefined;
  bars?: boolean;
}) {
  const names = countryNames();
  const view = productView(product);
  const list = (detail?.countries ?? [])
    .filter((c) => c.country !== detail?.country)
    .sort((a, b) => (rankOf(a.rank) ?? 999) - (rankOf(b.rank) ?? 999));
  if (list.length === 0) return null;
  return (
    <Section title="Other countries">
      {list.map((c) => {
        const n = rankOf(c.rank);
        return (
          <div key={c.country} className="d-other-country">
            <button type="button" className="a-btn a-btn-sm a-btn-ghost" title={`Show ${names.name(c.country)}`} onClick={() => view.setCountry(c.country)}>
              <CountryName code={c.country} />
            </button>
            {bars && <Bar value={barFill(n)} width={110} brand />}
            <b>{n ?? '–'}</b>
          </div>
        );
      })}
    </Section>
  );
}
