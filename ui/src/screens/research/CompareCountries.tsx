// The same keyword side by side in several countries.
import { useEffect, useRef, useState } from 'react';
import { engineQuery } from '../../engine';
import { Button, EmptyState, Flag, IconButton, Loader, plural } from '../../kit';
import { Select } from '../../overlays/Select';
import { countryNames, shortName, uiState } from '../../state';
import { acrossPoints } from '../common/keywordLists';
import { AppHoverCard, AppIcon, CountryName, LoadError, appIdOf } from '../common';
import { KeywordAsk, ResearchLayout, cardProduct, type WayProps } from './ResearchLayout';
import {
  acrossShown,
  compareRank,
  defaultCountries,
  readHint,
  suggestionLine,
  type CompareEntry,
  type SuggestList,
  type TopApp,
} from './logic';

export function CompareCountries({ keyword, country, product, ask, tabs }: WayProps) {
  const names = countryNames();
  const platform = uiState((s) => s.platform);
  const ownCountries = product?.countries ?? [];
  const [list, setList] = useState(() => defaultCountries(ownCountries, country));
  const [lit, setLit] = useState<number | null>(null);
  const ownKey = ownCountries.join(',');
  useEffect(() => {
    if (ownCountries.length) setList([...ownCountries]);
  }, [product?.id, ownKey]);
  const own = appIdOf(product?.ios) ?? undefined;

  const compare = engineQuery<CompareEntry[]>(
    'compare',
    { text: keyword, countries: list, platform },
    {
      enabled: keyword !== '',
      placeholderData: (prev) => prev,
      refetchInterval: (q) => (q.state.data?.some((e) => e.waiting) ? 3000 : false),
    },
  );
  const lists = engineQuery<SuggestList[]>(
    'suggest.lists',
    { starts: [keyword], countries: list },
    {
      enabled: keyword !== '',
      placeholderData: (prev) => prev,
      refetchInterval: (q) => (q.state.data?.some((e) => e.list === null) ? 4000 : false),
    },
  );
  const columns = (compare.data ?? []).filter((e) => list.includes(e.country));
  const appsById = new Map<number, TopApp['app']>();
  for (const c of columns) for (const t of c.detail?.top ?? []) appsById.set(t.app.id, t.app);

  const right = (
    <Select
      label="Add a country"
      icon="plus"
      search="Search countries"
      placeholder="Add country"
      value={null}
      align="end"
      width={300}
      options={names.all.filter((c) => !list.includes(c.code)).map((c) => ({ value: c.code, label: c.name, flag: c.code }))}
      onChange={(code) => setList((l) => [...l, code])}
    />
  );
  const hint = keyword
    ? `Same keyword, ${plural(list.length, 'country', 'countries')}.${own !== undefined && product ? ` ${product.name} is marked.` : ''}`
    : 'The same keyword in several countries, side by side.';

  return (
    <ResearchLayout right={right} tabs={tabs}>
      <KeywordAsk keyword={keyword} ask={ask}>
        <p className="d-muted">{hint}</p>
      </KeywordAsk>
      {!keyword ? (
        <EmptyState icon="globe-simple" title="Which keyword?">
          Every country has its own results. Type one above to see them next to each other.
        </EmptyState>
      ) : compare.isError ? (
        <LoadError error={compare.error} again={() => void compare.refetch()} />
      ) : (
        <>
          <AcrossStrip columns={columns} own={own} apps={appsById} lit={lit} setLit={setLit} product={product} />
          <div className="d-compare" onMouseLeave={() => setLit(null)}>
            {columns.map((c) => (
              <CountryColumn
                key={c.country}
                entry={c}
                keyword={keyword}
                own={own}
                hasOwn={own !== undefined}
                suggestions={lists.data?.find((l) => l.country === c.country)?.list}
                product={product}
                lit={lit}
                setLit={setLit}
                remove={list.length > 1 ? () => setList((l) => l.filter((x) => x !== c.country)) : undefined}
              />
            ))}
          </div>
        </>
      )}
    </ResearchLayout>
  );
}

function CountryColumn({
  entry,
  keyword,
  own,
  hasOwn,
  suggestions,
  lit,
  setLit,
  remove,
  product,
}: {
  product: WayProps['product'];
  entry: CompareEntry;
  keyword: string;
  own: number | undefined;
  hasOwn: boolean;
  suggestions: string[] | null | undefined;
  lit: number | null;
  setLit: (id: number | null) => void;
  remove?: () => void;
}) {
  const names = countryNames();
  const d = entry.detail;
  const rank = d ? compareRank(d, own, entry.country) : undefined;
  const total = d?.total ?? 0;
  const { line, others } = suggestionLine(suggestions, keyword);
  return (
    <section className="d-compare-col" aria-label={names.name(entry.country)}>
      <header className="d-compare-head">
        <CountryName code={entry.country} flag={16} />
        {remove && <IconButton icon="x" size="sm" label={`Remove ${names.name(entry.country)}`} onClick={remove} />}
      </header>
      {d?.checkedAt ? (
        <>
          <div className="d-compare-rank">
            <b className="t-heading-h2">{rank ?? '–'}</b>
            <span className="d-muted">
              {rank !== undefined ? `of ${total} results` : hasOwn ? `Not in ${total} results` : `${total} results`}
            </span>
          </div>
          <div className="d-compare-pop">
            <b>{d.popularity.state === 'known' ? d.popularity.value : '–'}</b>
            <span className="t-label">Popularity</span>
          </div>
          <div className="d-compare-sugg">
            <span>{line}</span>
            {others.length > 0 && <span className="d-muted">{others.join(', ')}</span>}
          </div>
          <ol className="d-top-list">
            {d.top.slice(0, 30).map((t) => (
              <li
                key={`${t.rank}-${t.app.id}`}
                className={[t.app.id === own ? 'd-own' : '', t.app.id === lit ? 'd-lit' : ''].join(' ').trim() || undefined}
                onMouseEnter={() => setLit(t.app.id)}
              >
                <span className="d-muted">{t.rank}</span>
                <AppHoverCard app={t.app} product={cardProduct(product)}>
                  <span className="d-top-app">
                    <AppIcon app={t.app} size={22} />
                    <span>{shortName(t.app.name)}</span>
                  </span>
                </AppHoverCard>
              </li>
            ))}
          </ol>
        </>
      ) : entry.waiting ? (
        <p className="d-compare-wait">
          <Loader size={14} /> Asking the store
        </p>
      ) : (
        <p className="d-muted">Not checked</p>
      )}
    </section>
  );
}

function AcrossStrip({
  columns,
  own,
  apps,
  lit,
  setLit,
  product,
}: {
  product: WayProps['product'];
  columns: CompareEntry[];
  own: number | undefined;
  apps: Map<number, TopApp['app']>;
  lit: number | null;
  setLit: (id: number | null) => void;
}) {
  const scroller = useRef<HTMLOListElement>(null);
  const rows = columns.map((c) => ({
    country: c.country,
    waiting: c.waiting,
    detail: c.detail && { checkedAt: c.detail.checkedAt, top: c.detail.top.map((t) => ({ rank: t.rank, app: t.app.id })) },
  }));
  const { apps: order, read, max } = acrossPoints(rows);
  if (read.length < 2) return null;
  const scroll = (dir: 1 | -1) => {
    const el = scroller.current;
    el?.scrollBy({ left: dir * el.clientWidth * 0.8, behavior: 'smooth' });
  };
  return (
    <section className="d-across" aria-label="Across the countries" onMouseLeave={() => setLit(null)}>
      <header className="d-across-head">
        <div>
          <h2 className="t-heading-h4">Across {plural(read.length, 'country', 'countries')}</h2>
          <p className="d-muted">{readHint(read.length, columns.length)}</p>
        </div>
        <Button size="sm" icon="caret-left" onClick={() => scroll(-1)}>
          Earlier apps
        </Button>
        <Button size="sm" icon="caret-right" onClick={() => scroll(1)}>
          More apps
        </Button>
      </header>
      <ol className="d-across-list" ref={scroller} data-sideways="">
        {acrossShown(order, own).map(({ app, place }) => {
          const a = apps.get(app.app) ?? { id: app.app, name: String(app.app) };
          return (
            <li
              key={app.app}
              className={[app.app === own ? 'd-own' : '', app.app === lit ? 'd-lit' : ''].join(' ').trim() || undefined}
              onMouseEnter={() => setLit(app.app)}
            >
              <span className="d-across-place">{place}</span>
              <AppHoverCard app={a} product={cardProduct(product)}>
                <span className="d-across-who">
                  <AppIcon app={a} size={28} />
                  <span className="d-across-name">{shortName(a.name)}</span>
                </span>
              </AppHoverCard>
              <span className="d-across-ranks">
                {read.map((code) => (
                  <span key={code}>
                    <Flag code={code} height={11} />
                    {app.ranks[code] ?? '–'}
                  </span>
                ))}
              </span>
              <span className="d-muted">
                {app.points} of {max}
              </span>
            </li>
          );
        })}
      </ol>
    </section>
  );
}
