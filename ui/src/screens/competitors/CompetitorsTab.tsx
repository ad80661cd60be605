// The product tab "competitors": the user's app beside its competitors, by keyword ranks,
// points across countries, and the comparison sheets of their store pages.
import { useSearch } from '@tanstack/react-router';
import { useQueries } from '@tanstack/react-query';
import { useState } from 'react';
import { Bar, Button, Checkbox, EmptyState, Flag, SegmentedTabs, formats, plural } from '../../kit';
import { KeywordCells } from './KeywordCells';
import { engineQuery, engineQueryOptions, refreshMethods } from '../../engine';
import { callEngine } from '../../engine';
import { countryNames, dialogState, navigate, productView, type Product } from '../../state';
import { AppIcon, productIconOf } from '../common';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import {
  acrossRanks,
  bestSharedRank,
  firstView,
  offeredViews,
  rankText,
  sharedKeywordRows,
  shownView,
  views,
  youAhead,
  type SharedRow,
  type ViewId,
} from './logic';
import { Sheets, type Side } from './Sheets';

interface AppRef {
  id: number;
  name?: string;
  icon?: string | null;
  key?: string;
  developer?: string;
}
export interface RivalRef {
  id: number;
  name: string;
  ios: AppRef | null;
  play: AppRef | null;
}

export const rivalsOf = (product: PageProduct) => (product.rivals ?? []) as unknown as RivalRef[];

// One "shared" answer per competitor with an App Store app, asked at the same time.
export function useShared(product: PageProduct, rivals: readonly RivalRef[], country: string | null, platform: string) {
  return useQueries({
    queries: rivals.map((r) => ({
      ...engineQueryOptions<SharedRow[]>('shared', {
        product: product.id,
        mine: product.ios?.id,
        theirs: r.ios?.id,
        country,
        platform,
      }),
      enabled: !!product.ios && !!r.ios,
      placeholderData: (prev: SharedRow[] | undefined) => prev,
    })),
  });
}

export function CompetitorsTab({ product }: { product: PageProduct }) {
  const search = useSearch({ strict: false }) as { tab?: unknown };
  const view = productView(product as unknown as Product);
  const names = countryNames();
  const [chosen, setChosen] = useState<ViewId>(firstView(search.tab));
  const rivals = rivalsOf(product);
  const sides =
    engineQuery<Side[]>(
      'sides',
      { product: product.id, country: view.country, platform: view.platform },
      { placeholderData: (prev) => prev },
    ).data ?? [];
  const playOnly = !view.both && view.stores[0] === 'play';
  const context = { hasIos: !!product.ios, countries: product.countries.length, both: view.both, playOnly };
  const shown = shownView(chosen, context);
  const offered = offeredViews(context);
  const stores = view.both ? 'Both stores' : playOnly ? 'Google Play' : 'App Store';
  const where = shown === 'across' ? `${product.countries.length} countries` : names.name(view.country);
  return (
    <ProductPage
      product={product}
      tab="competitors"
      right={
        <Button kind="main" icon="plus" onClick={() => dialogState.getState().openDialog({ what: 'add-rival', product: product.id })}>
          Add competitor
        </Button>
      }
    >
      {rivals.length === 0 ? (
        <WhoCompetes product={product} country={view.country} />
      ) : (
        <>
          <div className="d-tool-line">
            <SegmentedTabs
              label="What to compare"
              items={views.filter((v) => offered.includes(v.id))}
              value={shown}
              onChange={(id) => setChosen(id as ViewId)}
            />
            <span className="d-spacer" />
            <span className="d-muted">{`${stores}, ${where}`}</span>
          </div>
          {shown === 'ranks' && <KeywordRanks product={product} rivals={rivals} country={view.country} platform={view.platform} />}
          {shown === 'across' && <AcrossRanks product={product} rivals={rivals} platform={view.platform} />}
          {shown !== 'ranks' && shown !== 'across' && (
            <Sheets view={shown} product={product} sides={sides} both={view.both} playOnly={playOnly} country={view.country} />
          )}
        </>
      )}
    </ProductPage>
  );
}

function RankCell({ rank, best }: { rank: number | null; best: number | null }) {
  if (rank === null || rank === 0) return <span className="d-muted">{rankText(rank)}</span>;
  return rank === best ? <b>{rank}</b> : <span>{rank}</span>;
}

function NoIosRivals({ text }: { text: string }) {
  return (
    <EmptyState icon="users-three" title="No competitor in the App Store yet">
      {text}
    </EmptyState>
  );
}

export function KeywordRanks({
  product,
  rivals,
  country,
  platform,
}: {
  product: PageProduct;
  rivals: readonly RivalRef[];
  country: string;
  platform: string;
}) {
  const ios = rivals.filter((r) => r.ios);
  const answers = useShared(product, ios, country, platform);
  if (!product.ios) {
    return (
      <EmptyState icon="storefront" title="Ranks start with the App Store">
        {`Keywords follow the App Store page. Link ${product.name}'s App Store page to compare ranks; Google Play ranks then show in Keywords.`}
      </EmptyState>
    );
  }
  if (ios.length === 0) return <NoIosRivals text="Add one from the App Store to see its rank next to yours." />;
  const rows = sharedKeywordRows(answers.map((a) => a.data));
  if (rows.length === 0) {
    return (
      <p className="d-muted">
        {answers.some((a) => a.isLoading) ? 'Reading the ranks…' : 'No keyword was checked in this country yet.'}
      </p>
    );
  }
  return (
    <div className="d-sheet-wrap">
      <p className="d-muted">
        {`${formats.n(rows.length)} keywords. A bold number is the best place on that keyword. Under each competitor: on how many you are ahead of it.`}
      </p>
      <table className="d-sheet">
        <thead>
          <tr>
            <th scope="col">Keyword</th>
            <th scope="col">Popularity</th>
            <th scope="col">
              <span className="d-side-name">
                <AppIcon app={{ name: product.name, icon: productIconOf(product) }} size={18} />
                {product.name}
              </span>
            </th>
            {ios.map((r, i) => (
              <th key={r.id} scope="col">
                <button type="button" className="d-link d-side-name" onClick={() => navigate(`/app/${product.id}/rival/${r.id}`)}>
                  <AppIcon app={{ name: r.name, icon: productIconOf(r) }} size={18} />
                  {r.name}
                </button>
                <small className="d-muted d-block">{`You ahead on ${formats.n(youAhead(rows, i))}`}</small>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => {
            const best = bestSharedRank(row);
            return (
              <tr key={row.queryId}>
                <KeywordCells product={product.id} row={row} />
                <td>
                  <RankCell rank={row.mine} best={best} />
                </td>
                {row.theirs.map((t, i) => (
                  <td key={i}>
                    <RankCell rank={t} best={best} />
                  </td>
                ))}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export function AcrossRanks({ product, rivals, platform }: { product: PageProduct; rivals: readonly RivalRef[]; platform: string }) {
  const names = countryNames();
  const ios = rivals.filter((r) => r.ios);
  const answers = useShared(product, ios, null, platform);
  if (!product.ios || ios.length === 0) return <NoIosRivals text="Add one from the App Store to see who leads your keywords." />;
  const across = acrossRanks(
    answers.map((a) => a.data),
    product.countries,
    ['', ...ios.map((r) => String(r.id))],
  );
  if (across.pairs === 0) {
    return <p className="d-muted">{answers.some((a) => a.isLoading) ? 'Reading the ranks…' : 'No keyword was checked yet.'}</p>;
  }
  const most = 30 * across.pairs;
  const leader = across.contestants[0]?.points ?? 0;
  return (
    <div className="d-sheet-wrap">
      <p className="d-muted">
        {`${formats.n(across.pairs)} keyword and country pairs you track. On each: 30 points for first place, 1 for 30th, nothing below. Added up: ${formats.n(most)} at most.`}
      </p>
      <table className="d-sheet">
        <thead>
          <tr>
            <th scope="col">App</th>
            <th scope="col">Points</th>
            <th scope="col">In the first 10</th>
            {across.countries.map((c) => (
              <th key={c} scope="col" title={names.name(c)}>
                <Flag code={c} height={12} /> {c.toUpperCase()}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {across.contestants.map((c, place) => {
            const rival = ios.find((r) => String(r.id) === c.key);
            const name = rival ? rival.name : product.name;
            const icon = productIconOf(rival ?? product);
            return (
              <tr key={c.key} className={rival ? undefined : 'd-own'}>
                <th scope="row">
                  <button
                    type="button"
                    className="d-link d-side-name"
                    onClick={() => navigate(rival ? `/app/${product.id}/rival/${rival.id}` : `/app/${product.id}/summary`)}
                  >
                    {`${place + 1}.`}
                    <AppIcon app={{ name, icon }} size={18} />
                    {name}
                  </button>
                </th>
                <td title={`${formats.n(c.points)} of ${formats.n(most)} points`}>
                  <span className="d-points">
                    <b>{formats.n(c.points)}</b>
                    <Bar value={leader > 0 ? c.points / leader : 0} width={80} />
                  </span>
                </td>
                <td>{formats.n(c.top10)}</td>
                {across.countries.map((code) => {
                  const p = c.byCountry[code] ?? 0;
                  return (
                    <td key={code} title={`${formats.n(p)} of ${formats.n(30 * across.perCountry[code])} points in ${names.name(code)}`}>
                      {p === 0 ? '–' : formats.n(p)}
                    </td>
                  );
                })}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export interface Met {
  app: AppRef & { developer?: string };
  keywords: number;
  ratings: number | null;
}

// Picked apps are added one after the other, in the picking order; a failure skips that app.
export async function addPicked(product: number, apps: readonly number[], add = callEngine) {
  for (const app of apps) {
    try {
      await add('rival.add', { product, app });
    } catch {
      // The others are still added.
    }
  }
}

export function WhoCompetes({ product, country }: { product: PageProduct; country: string }) {
  const idea = engineQuery<{ meet: Met[] }>('idea', { id: product.id, country });
  const [picked, setPicked] = useState<number[]>([]);
  const [adding, setAdding] = useState(false);
  const meet = (idea.data?.meet ?? []).filter((m) => m.app.id !== product.ios?.id);
  const open = () => dialogState.getState().openDialog({ what: 'add-rival', product: product.id });
  if (!idea.data) return null;
  if (meet.length === 0) {
    return (
      <EmptyState
        icon="users-three"
        title="Who do you compete with?"
        actions={
          <Button kind="main" size="lg" onClick={open}>
            Add competitor
          </Button>
        }
      >
        Add them by name. Once your keywords are checked, the apps that show up most are suggested here.
      </EmptyState>
    );
  }
  const toggle = (id: number) => setPicked((p) => (p.includes(id) ? p.filter((x) => x !== id) : [...p, id]));
  return (
    <div className="d-who">
      <h2 className="t-heading-h3">Who do you compete with?</h2>
      <p className="d-muted">These apps show up for the most of your keywords. Pick the ones that matter.</p>
      <ul className="d-who-list">
        {meet.slice(0, 20).map((m) => (
          <li key={m.app.id}>
            <Checkbox checked={picked.includes(m.app.id)} onChange={() => toggle(m.app.id)} label={m.app.name ?? ''} hideLabel />
            <button type="button" className="d-who-app" onClick={() => toggle(m.app.id)}>
              <AppIcon app={m.app} size={40} />
              <span>
                <b>{m.app.name}</b>
                <small className="d-muted d-block">
                  {[m.app.developer, m.ratings !== null && m.ratings !== undefined ? `${formats.n(m.ratings)} ratings` : null]
                    .filter(Boolean)
                    .join(' · ')}
                </small>
                <small className="d-block">{`In the top 10 for ${formats.n(m.keywords)} of your keywords`}</small>
              </span>
            </button>
          </li>
        ))}
      </ul>
      {picked.length > 0 && (
        <div className="d-picked">
          <b>{plural(picked.length, 'app picked', 'apps picked')}</b>
          <Button
            kind="main"
            icon="plus"
            loading={adding}
            onClick={() => {
              setAdding(true);
              void addPicked(product.id, picked).then(() => {
                setAdding(false);
                setPicked([]);
                void refreshMethods('library', 'sides');
              });
            }}
          >
            {picked.length === 1 ? 'Add as a competitor' : 'Add as competitors'}
          </Button>
        </div>
      )}
    </div>
  );
}

