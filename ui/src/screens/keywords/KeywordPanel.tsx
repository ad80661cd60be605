import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { openLayers } from '../../overlays/dismiss';
import { callEngine, engineMutation, engineQuery, refreshMethods } from '../../engine';
import {
  Bar,
  Button,
  Change,
  Flag,
  formats,
  IconButton,
  LineChart,
  Skeleton,
  TagChip,
  TextArea,
  TextField,
} from '../../kit';
import {
  countryNames,
  navigateWithTransition,
  platformLabels,
  productView,
  rankOf,
  shortName,
  type Product,
  type RankState,
} from '../../state';
import { AppHoverCard, AppIcon, CountryName, DifficultyWhy, LongerSearches, Section, type AppRef } from '../common';
import {
  acrossLines,
  acrossNote,
  acrossPoints,
  appId,
  barFill,
  tagNamed,
  type CompareRow,
  type KeywordRow,
  type Tag,
} from './logic';

interface TopEntry {
  rank: number;
  app: { id: number; name: string; icon?: string | null } | number;
  ratings?: number | null;
  fromRatings?: number;
  fromName?: number;
}
export interface KeywordDetail {
  queryId: number;
  keywordId: number;
  country: string;
  checkedAt?: number | null;
  difficulty?: { value: number; fromRatings: number; fromNames: number } | null;
  top: TopEntry[];
  countries: { country: string; rank: RankState }[];
}
export interface KeywordHistory {
  from: string;
  to: string;
  series: { points: (number | null)[] }[];
}

const appOf = (e: TopEntry) => (typeof e.app === 'number' ? { id: e.app, name: String(e.app) } : e.app);

// Where an app's hover card wraps the app's line: the shared card of the app rows.
export function AppCardSpot({ app, children }: { app: AppRef; children: ReactNode }) {
  return <AppHoverCard app={app}>{children}</AppHoverCard>;
}

// The App Store apps of the product's competitors.
function rivalApps(product: Product): Set<number> {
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
      : new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short' }).format(new Date(y, m - 1, d + i, 12)),
  );
}

export const emptyAsNull = (values: readonly (number | null | undefined)[]) =>
  values.map((v) => (v ? v : null));

// Escape closes the panel, unless a popover, menu or dialog is open: that one takes the key.
// Seen before anything else handles the key, so that a dialog closing on it still counts. A
// field elsewhere on the page keeps its own Escape (a folder being renamed drops the new name).
function useEscapeCloses(panel: RefObject<HTMLElement | null>, onClose: () => void) {
  const latest = useRef(onClose);
  latest.current = onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || openLayers() > 0 || document.querySelector('.a-overlay')) return;
      const target = e.target instanceof Element ? e.target : null;
      const inside = !!target && !!panel.current?.contains(target);
      if (!inside && target?.closest('input, textarea, select, [contenteditable="true"]')) return;
      // A field of the panel left this way saves what was typed, as leaving it any other way does.
      if (inside && target instanceof HTMLElement) target.blur();
      latest.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}

export function KeywordPanel({
  product,
  row,
  tags,
  onClose,
}: {
  product: Product;
  row: KeywordRow;
  tags: Tag[];
  onClose: () => void;
}) {
  const args = { query: row.queryId, product: product.id };
  const root = useRef<HTMLDivElement>(null);
  useEscapeCloses(root, onClose);
  const detailQuery = engineQuery<KeywordDetail>('keyword.detail', args, { placeholderData: (prev) => prev });
  const history = engineQuery<KeywordHistory>(
    'keyword.history',
    { ...args, apps: appId(product.ios) !== undefined ? [appId(product.ios)] : [], days: 30 },
    { placeholderData: (prev) => prev },
  );
  // A detail of the keyword before never shows under this one.
  const detail = detailQuery.data?.queryId === row.queryId ? detailQuery.data : undefined;
  const n = rankOf(row.rank);
  const points = history.data?.series[0]?.points ?? [];
  const hasLine = points.some((p) => !!p);
  const wholeHistory = `/app/${product.id}/keyword/${row.queryId}`;
  const big =
    n !== undefined
      ? `of ${row.total ?? 0} results`
      : row.rank.state === 'not_in_results'
        ? `Not in ${row.rank.total ?? 0} results`
        : row.rank.state === 'failed'
          ? 'Could not check'
          : 'Waiting for its first check';
  return (
    <div ref={root} className="d-kpanel" data-query={row.queryId}>
      <div className="d-kpanel-head">
        <div>
          <h2 className="t-heading-h4">{row.text}</h2>
          <span className="d-muted">
            <CountryName code={row.country} />, {platformLabels[row.platform] ?? row.platform}
          </span>
        </div>
        <IconButton icon="x" label="Close" onClick={onClose} />
      </div>
      <div className="d-kpanel-big">
        <b className="t-heading-h2">{n ?? '–'}</b>
        <span>{big}</span>
        {!!row.change && <Change value={row.change} />}
      </div>
      {hasLine ? (
        <button type="button" className="d-kpanel-line" title="Open the whole history" onClick={() => navigateWithTransition(wholeHistory)}>
          <LineChart
            height={170}
            invert
            series={[{ id: 'p', label: product.name, values: emptyAsNull(points), main: true }]}
            labels={history.data ? historyLabels(history.data) : []}
            label={`Rank of ${product.name} for ${row.text}`}
          />
        </button>
      ) : (
        <>
          <Skeleton height={146} />
          {history.data && n !== undefined && <p className="d-muted">The line starts with tomorrow's check.</p>}
        </>
      )}
      <Button block onClick={() => navigateWithTransition(wholeHistory)}>
        Whole history
      </Button>
      <TopApps product={product} detail={detail} max={5} />
      <OtherCountries product={product} detail={detail} bars />
      {!!product.ios && product.countries.length > 1 && (
        <AcrossCountries product={product} text={row.text} platform={row.platform} />
      )}
      <LongerSearches product={product} text={row.text} country={row.country} />
      {detail && <DifficultyWhy detail={detail} />}
      <Section title="Tags">
        <KeywordTags product={product} row={row} tags={tags} />
      </Section>
      <KeywordNote key={row.id} id={row.id} note={row.note} />
    </div>
  );
}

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

// The first places over all the product's countries, from the compare answer of the keyword.
export function AcrossCountries({ product, text, platform }: { product: Product; text: string; platform: string }) {
  const names = countryNames();
  const compare = engineQuery<CompareRow[]>(
    'compare',
    { text, countries: product.countries, platform },
    // Asked again while any country still waits for its check.
    { refetchInterval: (q) => ((q.state.data ?? []).some((r) => r.waiting) ? 3000 : false) },
  );
  const rows = (compare.data ?? []).filter((r) => product.countries.includes(r.country));
  const { apps, read, max } = acrossPoints(rows);
  if (read.length < 2) return null;
  const rivals = rivalApps(product);
  const ios = appId(product.ios);
  const keep = new Set([...rivals, ...(ios !== undefined ? [ios] : [])]);
  const own = apps.find((a) => a.app === ios);
  return (
    <Section title="Across your countries">
      <p className="d-muted">{acrossNote(read.length, product.countries.length, max)}</p>
      <ol className="d-across">
        {acrossLines(apps, keep).map(({ place, app }) => {
          const info = app.info ?? { id: app.app, name: String(app.app) };
          const name = shortName(info.name);
          return (
            <li key={app.app} className={app.app === ios ? 'd-own' : undefined}>
              <AppCardSpot app={info}>
                <span className="d-across-app">
                  <small className="d-muted">{place}</small>
                  <AppIcon app={info} size={22} />
                  <span className="d-across-name">{name}</span>
                </span>
              </AppCardSpot>
              <span className="d-across-ranks">
                {read.map((c) => (
                  <span key={c} title={names.name(c)}>
                    <Flag code={c} height={10} />
                    {app.ranks[c] ?? '–'}
                  </span>
                ))}
              </span>
              <b title={`${app.points} of ${max} points`}>{app.points}</b>
            </li>
          );
        })}
      </ol>
      {!own && <p className="d-muted">{`${shortName(product.name)} is not in the first 30 in any of them.`}</p>}
    </Section>
  );
}

export function KeywordTags({ product, row, tags }: { product: Product; row: KeywordRow; tags: Tag[] }) {
  const [text, setText] = useState('');
  const set = engineMutation('tag.set', { refresh: ['keywords', 'tags'] });
  const on = tags.filter((t) => row.tags.includes(t.id));
  const submit = async () => {
    const name = text.trim();
    setText('');
    if (!name) return;
    const found = tagNamed(tags, name);
    if (found) return set.run({ tag: found.id, ids: [row.id], on: true });
    const made = await callEngine<number | { id: number }>('tag.add', { product: product.id, name });
    set.run({ tag: typeof made === 'number' ? made : made.id, ids: [row.id], on: true });
  };
  return (
    <div className="d-kw-tags">
      {on.map((t) => (
        <TagChip key={t.id} onRemove={() => set.run({ tag: t.id, ids: [row.id], on: false })}>
          {t.name}
        </TagChip>
      ))}
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit().catch(() => refreshMethods('tags'));
        }}
      >
        <TextField
          label="Add a tag"
          hideLabel
          placeholder="Add a tag"
          value={text}
          list={`tags-${row.id}`}
          onChange={(e) => setText(e.target.value)}
        />
        <datalist id={`tags-${row.id}`}>
          {tags
            .filter((t) => !row.tags.includes(t.id))
            .map((t) => (
              <option key={t.id} value={t.name} />
            ))}
        </datalist>
      </form>
    </div>
  );
}

export function KeywordNote({ id, note }: { id: number; note: string }) {
  const [text, setText] = useState(note);
  const save = engineMutation('keyword.note', { refresh: ['keywords'] });
  return (
    <Section title="Note">
      <TextArea
        label="Add a note about this keyword"
        hideLabel
        placeholder="Add a note about this keyword"
        maxLength={1000}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => text !== note && save.run({ id, note: text.trim() })}
      />
    </Section>
  );
}
