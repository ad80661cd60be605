// The route "/research": look up any keyword before tracking it, in one of three ways.
import { useSearch } from '@tanstack/react-router';
import { useEffect, useState, type ReactNode } from 'react';
import { engineQuery, type Hints } from '../../engine';
import { EmptyState, Icon, Loader, Meter, Notice, SearchBox, SegmentedTabs, formats } from '../../kit';
import { Select } from '../../overlays/Select';
import {
  countryNames,
  currentLibrary,
  currentSettings,
  debounced,
  navigate,
  platformLabels,
  relativeDay,
  uiState,
  type Platform,
} from '../../state';
import { AppHoverCard, AppIcon, CountryName, CountryPicker, DifficultyWhy, LoadError, Metric, Section, appIdOf, type AppRef } from '../common';
import { CompareCountries } from './CompareCountries';
import { PopularSearchesWay } from './PopularSearches';
import { TrackButton } from './TrackButton';
import { KeywordAsk, ResearchLayout, cardProduct, type WayProps } from './ResearchLayout';
import { rememberPlace } from '../common/places';
import {
  appsHere,
  askText,
  closeWords,
  noPopularityTitle,
  ownProduct,
  researchCountry,
  researchLoading,
  researchSearch,
  userApps,
  wayOf,
  type LibraryProduct,
  type PopularAnswer,
  type ResearchAnswer,
  type ResearchDetail,
} from './logic';

const ways = [
  { id: 'keyword', label: 'Keyword' },
  { id: 'compare', label: 'Compare countries' },
  { id: 'popular', label: 'Popular searches' },
];

export function ResearchScreen() {
  const search = useSearch({ strict: false }) as { q?: string; tab?: string; country?: string };
  const way = wayOf(search.tab);
  const keyword = search.q ?? '';
  const stored = uiState((s) => s.researchCountry);
  const lastApp = uiState((s) => s.lastApp);
  const settings = currentSettings();
  const country = researchCountry(search.country, stored, settings.country);
  const products = currentLibrary().products as unknown as LibraryProduct[];
  const product = ownProduct(products, lastApp);

  const go = (patch: { q?: string; tab?: string } = {}, replace = false) =>
    navigate(researchSearch(patch.q ?? keyword, patch.tab ?? way), replace);
  const ask = (text: string) => go({ q: askText(text) });
  const pick = (code: string) => {
    uiState.getState().set({ researchCountry: code });
    if (search.country !== undefined) go({}, true);
  };
  const tabs = <SegmentedTabs label="Ways to research" items={ways} value={way} onChange={(tab) => go({ tab })} />;
  const props: WayProps = { keyword, country, product, ask, pick, tabs };
  if (way === 'compare') return <CompareCountries {...props} />;
  if (way === 'popular') return <PopularSearchesWay {...props} />;
  return <KeywordResearch {...props} />;
}

function KeywordResearch({ keyword, country, product, ask, pick, tabs }: WayProps) {
  const names = countryNames();
  const platform = uiState((s) => s.platform);
  const products = currentLibrary().products as unknown as LibraryProduct[];
  const research = engineQuery<ResearchAnswer>(
    'research',
    { text: keyword, country, platform },
    { enabled: keyword !== '', staleTime: 600_000 },
  );
  const detail = research.data?.detail ?? null;
  useEffect(() => {
    if (detail && keyword) {
      rememberPlace({
        to: `/research?q=${encodeURIComponent(keyword)}`,
        title: keyword,
        detail: 'Research',
        icon: 'magnifying-glass',
      });
    }
  }, [detail !== null, keyword]);
  const { apps, own, rivals } = userApps(products);

  const right = (
    <>
      <Select
        label="Device"
        value={platform}
        options={Object.entries(platformLabels).map(([value, label]) => ({ value, label }))}
        onChange={(v) => uiState.getState().set({ platform: v as Platform })}
      />
      <CountryPicker value={country} onChange={pick} tracked={product?.countries ?? []} />
      <TrackButton text={keyword} country={country} platform={platform} label="Track keyword" main />
    </>
  );

  let body: ReactNode;
  if (!keyword) body = <ResearchStart country={country} ask={ask} />;
  else if (research.isError) body = <LoadError error={research.error} again={() => void research.refetch()} />;
  else if (!detail)
    body = (
      <div className="d-research-wait">
        <Loader size={22} />
        <p>{researchLoading(platform, names.name(country), keyword)}</p>
      </div>
    );
  else body = <ResearchResult detail={detail} country={names.name(country)} own={own} rivals={rivals} product={product} />;

  const aside = detail && (
    <>
      <YourAppsHere apps={apps} detail={detail} />
      <DifficultyWhy detail={detail} hint="Counted from the first ten apps. The same rule for every keyword and every country." />
      <CloseKeywords words={closeWords(research.data?.suggestions ?? [], keyword)} country={country} platform={platform} ask={ask} />
      {detail.popularity.state !== 'known' && <PopularWhere countries={detail.countries} />}
    </>
  );

  return (
    <ResearchLayout right={right} tabs={tabs} aside={aside || undefined}>
      <KeywordAsk keyword={keyword} ask={ask} />
      {body}
    </ResearchLayout>
  );
}

function ResearchResult({
  detail,
  country,
  own,
  rivals,
  product,
}: {
  detail: ResearchDetail;
  country: string;
  own: Set<number>;
  rivals: Set<number>;
  product: LibraryProduct | undefined;
}) {
  const known = detail.popularity.state === 'known';
  return (
    <>
      <div className="d-research-metrics">
        <Metric value={known ? detail.popularity.value : '–'} label="Popularity" />
        <Metric value={detail.difficulty?.value ?? '–'} label="Difficulty" />
        <Metric value={detail.total === null ? '–' : formats.n(detail.total)} label="Results" />
        {detail.checkedAt !== null && (
          <span className="d-muted">
            Checked {relativeDay(detail.checkedAt * 1000, true)}
            {detail.source === 'shared' ? ', a shared result' : ''}
          </span>
        )}
      </div>
      {!known && (
        <Notice icon="info" title={noPopularityTitle(detail.popularity.state, country)}>
          We leave it empty instead of guessing. Ranks, ratings and charts still work.
        </Notice>
      )}
      {detail.top.length === 0 ? (
        <EmptyState icon="magnifying-glass" title="The store shows no apps for this">
          Check the spelling, or try it in another country.
        </EmptyState>
      ) : (
        <table className="d-research-table">
          <thead>
            <tr>
              <th>Rank</th>
              <th>App</th>
              <th aria-label="Yours" />
              <th>Average</th>
              <th>Ratings</th>
              <th>Keyword in the name</th>
            </tr>
          </thead>
          <tbody>
            {detail.top.map((t) => (
              <tr key={`${t.rank}-${t.app.id}`} className={own.has(t.app.id) ? 'd-own' : undefined}>
                <td>
                  <b>{t.rank}</b>
                </td>
                <td>
                  <AppHoverCard app={t.app} product={cardProduct(product)}>
                    <span className="d-research-app">
                      <AppIcon app={t.app} size={32} />
                      <span>
                        <span className="d-research-name">{t.app.name}</span>
                        <span className="d-muted">{t.app.developer}</span>
                      </span>
                    </span>
                  </AppHoverCard>
                </td>
                <td className="d-muted">{own.has(t.app.id) ? 'Your app' : rivals.has(t.app.id) ? 'Competitor' : ''}</td>
                <td>{t.rating ? formats.one(t.rating) : '–'}</td>
                <td>{t.ratings ? formats.n(t.ratings) : '–'}</td>
                <td>{t.inName ? <Icon name="check" size={15} aria-label="Yes" /> : '–'}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

function YourAppsHere({ apps, detail }: { apps: { id: number; name: string; icon?: string | null }[]; detail: ResearchDetail }) {
  const history = engineQuery<{ series: { app: AppRef; points: (number | null)[] }[] }>(
    'keyword.history',
    { query: detail.queryId, apps: apps.map((a) => a.id), days: 2 },
    { enabled: apps.length > 0 },
  );
  if (apps.length === 0) return null;
  const rankOf = (id: number) => {
    const top = detail.top.find((t) => t.app.id === id);
    if (top) return top.rank;
    const points = history.data?.series.find((s) => appIdOf(s.app) === id)?.points ?? [];
    const last = points[points.length - 1];
    return last ? last : undefined;
  };
  return (
    <Section title="Your apps here">
      <ul className="d-research-here">
        {appsHere(apps, rankOf).map((a) => (
          <li key={a.id}>
            <AppIcon app={a} size={24} />
            <span>{a.name}</span>
            {a.rank !== undefined ? <b>{a.rank}</b> : <span className="d-muted">{history.isFetching ? '' : `Not in ${detail.total ?? 0} results`}</span>}
          </li>
        ))}
      </ul>
    </Section>
  );
}

function CloseKeywords({ words, country, platform, ask }: { words: string[]; country: string; platform: string; ask: (t: string) => void }) {
  const popular = engineQuery<PopularAnswer>('popular', { country, limit: 2000 }, { enabled: words.length > 0, staleTime: 600_000 });
  if (words.length === 0) return null;
  const values = new Map(popular.data?.rows ?? []);
  return (
    <Section title="Close to this one">
      <ul className="d-research-close">
        {words.slice(0, 10).map((w) => (
          <li key={w}>
            <button type="button" className="d-link" onClick={() => ask(w)}>
              {w}
            </button>
            {values.has(w) && <Meter value={values.get(w)!} width={34} />}
            <TrackButton text={w} country={country} platform={platform} size="sm" />
          </li>
        ))}
      </ul>
    </Section>
  );
}

function PopularWhere({ countries }: { countries: ResearchDetail['countries'] }) {
  const known = countries.filter((c) => c.popularity?.state === 'known');
  if (known.length === 0) return null;
  return (
    <Section title="Where Apple gives it">
      <ul className="d-research-close">
        {known.map((c) => (
          <li key={c.country}>
            <CountryName code={c.country} />
            <Meter value={c.popularity?.value ?? 0} width={34} />
          </li>
        ))}
      </ul>
    </Section>
  );
}

const missingMarks = [
  ['–', 'Apple has no number for this keyword', 'Popularity'],
  ['Not in 192 results', 'Your app is not among the apps Apple returned', 'Rank'],
  ['Could not check', 'The search failed. The last good number stays, with its date', 'Any number'],
  ['Waiting', 'The keyword is in the queue', 'New keywords'],
  ['History starts today', 'There is nothing to draw yet', '30 days'],
];

function ResearchStart({ country, ask }: { country: string; ask: (t: string) => void }) {
  const [typed, setTyped] = useState('');
  const text = debounced(typed.trim(), 350);
  const hints = engineQuery<Hints>('hints', { text, country }, { enabled: text.length > 1 });
  return (
    <>
      <Section title="Start with a few letters">
        <p className="d-muted">The App Store’s own suggestions, in the order it gives them.</p>
        <SearchBox label="First letters" placeholder="hab" value={typed} onChange={setTyped} />
        {text.length > 1 && hints.data && (
          <ul className="d-research-hints">
            {hints.data.length === 0 ? (
              <li className="d-muted">The store suggests nothing for “{text}”.</li>
            ) : (
              hints.data.map((h) => (
                <li key={h}>
                  <button type="button" className="a-btn a-btn-ghost a-btn-sm" onClick={() => ask(h)}>
                    <Icon name="magnifying-glass" size={14} />
                    <span>{h}</span>
                  </button>
                </li>
              ))
            )}
          </ul>
        )}
      </Section>
      <Section title="How a missing number is written">
        <table className="d-research-table">
          <thead>
            <tr>
              <th>Mark</th>
              <th>Meaning</th>
              <th>Where</th>
            </tr>
          </thead>
          <tbody>
            {missingMarks.map(([mark, meaning, where]) => (
              <tr key={mark}>
                <td>
                  <b>{mark}</b>
                </td>
                <td>{meaning}</td>
                <td className="d-muted">{where}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
    </>
  );
}
