import { useEffect, useRef, useState, type RefObject } from 'react';
import { openLayers } from '../../overlays/dismiss';
import { callEngine, engineMutation, engineQuery, refreshMethods, type KeywordDetail } from '../../engine';
import {
  Button,
  Change,
  Flag,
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
  rankOf,
  shortName,
  type Product,
} from '../../state';
import { AppIcon, CountryName, DifficultyWhy, LongerSearches, Section } from '../common';
import { AppCardSpot, emptyAsNull, historyLabels, OtherCountries, rivalApps, TopApps } from '../common/KeywordSections';
import {
  acrossLines,
  acrossNote,
  acrossPoints,
  appId,
  tagNamed,
  type CompareRow,
  type KeywordRow,
  type Tag,
} from './logic';

export interface KeywordHistory {
  from: string;
  to: string;
  series: { points: (number | null)[] }[];
}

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
