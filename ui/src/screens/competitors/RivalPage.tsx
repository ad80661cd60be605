// The competitor page "/app/$id/rival/$rival": one competitor of one product, its store head,
// both ranks, page changes, keywords where it ranks, ratings by country and its reviews.
import { useParams, useSearch } from '@tanstack/react-router';
import { useEffect, useState, type ReactNode } from 'react';
import { Button, EmptyState, Icon, IconButton, Menu, Meter, SegmentedTabs, Select, formats, type MenuItem } from '../../kit';
import { engineMutation, engineQuery, ShellCommands, useErrorToast } from '../../engine';
import { countryNames, currentProduct, dialogState, navigate, periodOptions, productView, storeLink, type Product, type Store } from '../../state';
import {
  AppIcon,
  AskAi,
  CountryName,
  CountryPicker,
  NameSearches,
  PageLayout,
  RatingBig,
  Section,
  StoreHead,
  cardAppOf,
  productIconOf,
  type StorePage,
} from '../common';
import { changeIcon, changeTitle, type PageChange } from '../common/pageChanges';
import { rememberPlace } from '../common/places';
import { StoreToggle, type PageProduct } from '../common/ProductPage';
import { RemovedPage } from '../common/RemovedPage';
import { useReviewList } from '../common/ReviewList';
import { appChartsView, ChartNeighbours, ChartsBody } from '../common/AppChartsBody';
import { PageHistory } from '../common/PageHistory';
import { RatingsBody } from '../common/RatingsBody';
import { BothStoresSheet } from '../common/BothStoresSheet';
import { rivalsOf, type RivalRef } from './CompetitorsTab';
import { KeywordCells } from './KeywordCells';
import {
  aheadOf,
  bothRanksOrder,
  followedDeveloper,
  metaAdsLink,
  offeredParts,
  paywallsLink,
  rankText,
  rivalKeywordsCsv,
  rivalKeywordsFile,
  rivalParts,
  sensorTowerLink,
  shownPart,
  tiktokAdsLink,
  wideScreen,
  type Developer,
  type RivalPart,
  type SharedRow,
} from './logic';

function useWindowWidth() {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setWidth(window.innerWidth);
    window.addEventListener('resize', on);
    return () => window.removeEventListener('resize', on);
  }, []);
  return width;
}

export function RivalScreen() {
  const product = currentProduct() as unknown as PageProduct | undefined;
  const { rival } = useParams({ strict: false }) as { rival?: string };
  const competitor = product ? rivalsOf(product).find((r) => r.id === Number(rival)) : undefined;
  if (!product || !competitor) return <RemovedPage />;
  return <RivalPage key={competitor.id} product={product} competitor={competitor} />;
}

// The shared rows of the product's and the competitor's App Store apps.
function useSharedWithRival(product: PageProduct, competitor: RivalRef, country: string, platform: string) {
  const both = !!product.ios && !!competitor.ios;
  const answer = engineQuery<SharedRow[]>(
    'shared',
    { product: product.id, mine: product.ios?.id, theirs: competitor.ios?.id, country, platform },
    { enabled: both, placeholderData: (prev) => prev },
  );
  return answer.data ?? [];
}

function RivalPage({ product, competitor }: { product: PageProduct; competitor: RivalRef }) {
  const view = productView(product as unknown as Product);
  const names = countryNames();
  const search = useSearch({ strict: false }) as { tab?: unknown };
  const wide = wideScreen(useWindowWidth());
  const has: Store[] = [...(competitor.ios ? (['ios'] as const) : []), ...(competitor.play ? (['play'] as const) : [])];
  const [stores, setStores] = useState<Store[]>([competitor.ios ? 'ios' : 'play']);
  const shownStore: Store = competitor[stores[0]] ? stores[0] : has[0] ?? 'ios';
  const shown = competitor[shownStore] ?? competitor.ios ?? competitor.play;
  const playShown = shownStore === 'play';
  const part = shownPart(search.tab, playShown);
  const charts = appChartsView(product, competitor.ios);
  const [days, setDays] = useState('30');
  const reviews = useReviewList(product, shown ? { id: shown.id, name: shown.name ?? competitor.name } : null);
  const developers = engineQuery<Developer[]>('developers', {}).data ?? [];
  const country = view.country;
  const iosDeveloper = (competitor.ios as { developer?: string } | null)?.developer;
  const followed = competitor.ios ? followedDeveloper(developers, iosDeveloper) : undefined;

  useEffect(() => {
    rememberPlace({
      to: `/app/${product.id}/rival/${competitor.id}`,
      title: competitor.name,
      detail: `Competitor of ${product.name}`,
      icon: 'storefront',
    });
  }, [product.id, product.name, competitor.id, competitor.name]);

  const watch = engineMutation<{ name?: string } | null, { product: number; app: number }>('developer.watch', {
    refresh: ['developers'],
    done: (a) =>
      a && a.name ? `Following ${a.name}. A new app or one taken off the store comes as an alert.` : 'Apple gives no developer for this app',
  });
  const unwatch = engineMutation<unknown, { id: string }>('developer.unwatch', { refresh: ['developers'], done: 'Not following any more' });
  const remove = engineMutation<unknown, { id: number }>('rival.delete', {
    refresh: ['library', 'sides'],
    done: `${competitor.name} is no longer a competitor`,
    onDone: () => navigate(`/app/${product.id}/competitors`),
  });

  const countryName = names.name(country);
  const links = [
    ...(competitor.ios ? [{ label: 'Its paywalls on Paywallscreens', icon: 'credit-card', url: paywallsLink(competitor.name) }] : []),
    { label: `Its Meta ads in ${countryName}`, brand: 'meta', url: metaAdsLink(competitor.name, country) },
    { label: `TikTok top ads in ${countryName}`, brand: 'tiktok', url: tiktokAdsLink(country) },
    ...(shown?.key ? [{ label: 'Downloads on Sensor Tower', brand: 'sensor-tower', url: sensorTowerLink(shown.key, country) }] : []),
  ];
  const link = (store: Store) => ({
    label: store === 'play' ? 'Link its Google Play page' : 'Link its App Store page',
    brand: store === 'play' ? 'google-play' : 'app-store',
    onSelect: () => dialogState.getState().openDialog({ what: 'add-rival', product: product.id, link: competitor.id }),
  });
  const more: MenuItem[] = [
    ...(!competitor.play ? [link('play')] : []),
    ...(!competitor.ios ? [link('ios')] : []),
    ...(competitor.ios
      ? [
          followed
            ? { label: `Stop following ${followed.name}`, icon: 'eye-slash', onSelect: () => unwatch.run({ id: followed.id }) }
            : {
                label: iosDeveloper ? `Follow ${iosDeveloper}` : 'Follow the developer',
                icon: 'eye',
                onSelect: () => watch.run({ product: product.id, app: competitor.ios!.id }),
              },
        ]
      : []),
    ...(!wide
      ? links.map((l, i) => ({ label: l.label, icon: l.icon, brand: l.brand, separator: i === 0, onSelect: () => void ShellCommands.open(l.url) }))
      : []),
    { label: 'Remove competitor', icon: 'trash', danger: true, separator: true, onSelect: () => remove.run({ id: competitor.id }) },
  ];

  let right: ReactNode;
  if (part === 'reviews') {
    right = (
      <>
        {reviews.countrySelect}
        {reviews.exportButton}
      </>
    );
  } else if (part === 'charts') {
    right = charts.right;
  } else if (part === 'ratings') {
    right = (
      <Select
        label="How far back"
        icon="calendar-blank"
        value={days}
        onChange={setDays}
        options={periodOptions.filter((p) => p.value !== '1').map((p) => ({ value: p.value, label: p.label }))}
      />
    );
  } else {
    right = (
      <CountryPicker value={country} tracked={product.countries} only onChange={view.setCountry} />
    );
  }

  return (
    <PageLayout
      title={competitor.name}
      copy={shown?.name ? { title: shown.name } : undefined}
      sub={`Competitor of ${product.name}`}
      icon={shown ? <AppIcon app={{ name: competitor.name, icon: shown.icon }} size={40} /> : undefined}
      left={
        <StoreToggle
          chosen={stores}
          available={has}
          onChange={setStores}
          onLink={() => link('play').onSelect()}
          name={competitor.name}
        />
      }
      right={
        <>
          <AskAi
            product={product as never}
            competitors={[{ name: competitor.name, [shownStore]: shown ?? null }]}
            page="rival"
          />
          {right}
          {shown?.key && (
            <Button
              brand={shownStore === 'play' ? 'google-play' : 'app-store'}
              onClick={() => void ShellCommands.open(storeLink({ store: shownStore, key: shown.key! }, country))}
            >
              {shownStore === 'play' ? 'Google Play' : 'App Store'}
            </Button>
          )}
          {wide &&
            links.map((l) => (
              <IconButton key={l.label} label={l.label} icon={l.icon} brand={l.brand} onClick={() => void ShellCommands.open(l.url)} />
            ))}
          <Menu
            label="More"
            items={more}
            trigger={(props) => <Button {...props} kind="ghost" icon="dots-three" aria-label="More" />}
          />
        </>
      }
      tabs={
        <SegmentedTabs
          label="Parts of the competitor"
          items={rivalParts.filter((p) => offeredParts(playShown).includes(p.id))}
          value={part}
          onChange={(id) => navigate(`/app/${product.id}/rival/${competitor.id}?tab=${id}`, true)}
        />
      }
      aside={
        part === 'reviews' ? reviews.numbers : part === 'charts' ? <ChartNeighbours view={charts} app={competitor.ios} product={product} /> : undefined
      }
      asideLabel={part === 'reviews' ? 'Numbers' : undefined}
    >
      {part === 'charts' ? (
        <ChartsBody view={charts} />
      ) : part === 'ratings' ? (
        <RatingsBody product={product} app={shown?.id ?? null} days={Number(days)} store={shownStore} />
      ) : part === 'summary' && stores.length === 2 && competitor.ios && competitor.play ? (
        <BothStoresSheet ios={competitor.ios.id} play={competitor.play.id} country={view.country} />
      ) : part === 'page' && shown ? (
        <PageHistory app={shown.id} />
      ) : (
        <RivalBody
          part={part}
          product={product}
          competitor={competitor}
          shown={shown}
          shownStore={shownStore}
          reviews={reviews.list}
          playShown={playShown}
        />
      )}
    </PageLayout>
  );
}

function RivalBody({
  part,
  product,
  competitor,
  shown,
  shownStore,
  reviews,
  playShown,
}: {
  part: RivalPart;
  product: PageProduct;
  competitor: RivalRef;
  shown: RivalRef['ios'];
  shownStore: Store;
  reviews: ReactNode;
  playShown: boolean;
}) {
  if (part === 'reviews') return <>{reviews}</>;
  if (part === 'keywords') return <RivalKeywords product={product} competitor={competitor} />;
  if (part === 'summary') {
    return <RivalSummary product={product} competitor={competitor} shown={shown} shownStore={shownStore} playShown={playShown} />;
  }
  return null;
}

function RivalSummary({
  product,
  competitor,
  shown,
  shownStore,
  playShown,
}: {
  product: PageProduct;
  competitor: RivalRef;
  shown: RivalRef['ios'];
  shownStore: Store;
  playShown: boolean;
}) {
  const view = productView(product as unknown as Product);
  const rows = useSharedWithRival(product, competitor, view.country, view.platform);
  const mine = product[shownStore];
  const own = engineQuery<StorePage | null>('page', { app: mine?.id, country: view.country }, { enabled: !!mine }).data?.info;
  const changes = engineQuery<PageChange[]>('page.changes', { app: shown?.id, limit: 8 }, { enabled: !!shown }).data;
  const ratings = engineQuery<{ countries: { country: string; average: number | null; count: number }[] }>(
    'app.ratings',
    { app: shown?.id, countries: product.countries, days: 30 },
    { enabled: !!shown },
  ).data;
  const add = engineMutation<unknown, { product: number; text: string; countries: string[]; platform: string }>('keywords.add', {
    refresh: ['shared', 'keywords', 'library'],
    done: 'Keyword added',
  });
  const free = rows.filter((r) => !r.tracked && r.theirs && r.theirs > 0).slice(0, 8);
  const head = cardAppOf(shown);
  return (
    <>
      {head && (
        <StoreHead
          app={head}
          country={view.country}
          right={(info) => (
            <>
              <RatingBig record={info} />
              {own?.rating ? (
                <div className="d-rival-own">
                  <b>{product.name}</b>
                  <div className="a-soft">{`${own.rating.toFixed(2)} from ${formats.n(own.ratings ?? 0)} ratings`}</div>
                </div>
              ) : null}
            </>
          )}
        />
      )}
      <div className="d-rival-cols">
        <Section
          title="Your keywords, both ranks"
          right={
            rivalsOf(product).length > 1 && !playShown && product.ios ? (
              <Button size="sm" onClick={() => navigate(`/app/${product.id}/competitors?tab=ranks`)}>
                All competitors
              </Button>
            ) : undefined
          }
        >
          {playShown ? (
            <p className="d-muted">Google Play ranks are in Keywords, Google Play, when you turned them on in Settings.</p>
          ) : product.ios ? (
            <BothRanks rows={rows.filter((r) => r.tracked).slice(0, 30)} product={product} competitor={competitor} />
          ) : (
            <p className="d-muted">{`Both ranks show when ${product.name} is in the App Store.`}</p>
          )}
        </Section>
        <div>
          <Section
            title="Changes on its page"
            right={
              <Button size="sm" onClick={() => navigate(`/app/${product.id}/rival/${competitor.id}?tab=page`)}>
                See all
              </Button>
            }
          >
            {changes && changes.length > 0 ? (
              changes.map((c, i) => (
                <div key={c.id ?? i} className="d-rival-change">
                  <Icon name={changeIcon(c.what)} size={16} />
                  <span>{changeTitle(c)}</span>
                  <span className="d-muted">{formats.day(`${c.day}T00:00:00`)}</span>
                </div>
              ))
            ) : (
              <p className="d-muted">Nothing yet. Its page is read every day and every change is kept.</p>
            )}
          </Section>
          {!playShown && <NameSearches product={product} country={view.country} competitor={competitor.id} />}
          {!playShown && free.length > 0 && (
            <Section title="It ranks here, you do not track it">
              {free.map((r) => (
                <div key={r.queryId} className="d-rival-change">
                  <span>{r.text}</span>
                  <b>{r.theirs}</b>
                  <Button
                    size="sm"
                    kind="ghost"
                    icon="plus"
                    onClick={() => add.run({ product: product.id, text: r.text, countries: [view.country], platform: view.platform })}
                  >
                    {`Add ${r.text}`}
                  </Button>
                </div>
              ))}
            </Section>
          )}
          {ratings && (
            <Section title="Ratings by country">
              {ratings.countries.map((c) => (
                <div key={c.country} className="d-rival-change">
                  <CountryName code={c.country} />
                  <span>{c.average === null ? '–' : c.average.toFixed(2)}</span>
                  {c.average !== null && <span className="d-muted">{formats.n(c.count)}</span>}
                </div>
              ))}
            </Section>
          )}
        </div>
      </div>
    </>
  );
}

function Side({ name, icon }: { name: string; icon?: string | null }) {
  return (
    <span className="d-side-name">
      <AppIcon app={{ name, icon }} size={18} />
      {name}
    </span>
  );
}

export function BothRanks({ rows, product, competitor }: { rows: readonly SharedRow[]; product: PageProduct; competitor: RivalRef }) {
  if (rows.length === 0) return <p className="d-muted">No keyword was checked in this country yet.</p>;
  const ordered = bothRanksOrder(rows);
  const mineAhead = ordered.filter((r) => aheadOf(r) === 'mine').length;
  const theirsAhead = ordered.filter((r) => aheadOf(r) === 'theirs').length;
  const cell = (rank: number | null, bold: boolean) =>
    rank === null || rank === 0 ? <span className="d-muted">{rankText(rank)}</span> : bold ? <b>{rank}</b> : rank;
  return (
    <div className="d-sheet-wrap">
      <p className="d-muted">{`${product.name} is ahead on ${mineAhead}, ${competitor.name} on ${theirsAhead}`}</p>
      <table className="d-sheet">
        <thead>
          <tr>
            <th scope="col">Keyword</th>
            <th scope="col">Popularity</th>
            <th scope="col">
              <Side name={product.name} icon={productIconOf(product)} />
            </th>
            <th scope="col">
              <Side name={competitor.name} icon={productIconOf(competitor)} />
            </th>
            <th scope="col">Who is ahead</th>
          </tr>
        </thead>
        <tbody>
          {ordered.map((r) => {
            const who = aheadOf(r);
            return (
              <tr key={r.queryId}>
                <KeywordCells product={product.id} row={r} />
                <td>{cell(r.mine, who === 'mine')}</td>
                <td>{cell(r.theirs, who === 'theirs')}</td>
                <td>
                  {who === 'mine' ? (
                    <Side name={product.name} icon={productIconOf(product)} />
                  ) : who === 'theirs' ? (
                    <Side name={competitor.name} icon={productIconOf(competitor)} />
                  ) : null}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export function RivalKeywords({ product, competitor }: { product: PageProduct; competitor: RivalRef }) {
  const view = productView(product as unknown as Product);
  const rows = useSharedWithRival(product, competitor, view.country, view.platform);
  const [which, setWhich] = useState<'all' | 'free'>('all');
  const errorToast = useErrorToast();
  const add = engineMutation<unknown, { product: number; text: string; countries: string[]; platform: string }>('keywords.add', {
    refresh: ['shared', 'keywords', 'library'],
    done: 'Keyword added',
  });
  const ranked = rows.filter((r) => r.theirs !== null && r.theirs > 0);
  const free = ranked.filter((r) => !r.tracked);
  const shown = which === 'free' ? free : ranked;
  return (
    <div className="d-reviews">
      <div className="d-tool-line">
        <SegmentedTabs
          label="Which keywords"
          items={[
            { id: 'all', label: 'Where it shows up', count: ranked.length },
            { id: 'free', label: 'You do not track', count: free.length },
          ]}
          value={which}
          onChange={(id) => setWhich(id as 'all' | 'free')}
        />
        <span className="d-spacer" />
        <span className="d-muted">Only from searches that were made here. Apple gives no full list.</span>
        <Button
          icon="export"
          disabled={shown.length === 0}
          onClick={() =>
            ShellCommands.saveText(
              rivalKeywordsFile(competitor.name, view.country),
              rivalKeywordsCsv(shown, competitor.name, product.name),
            ).catch(errorToast)
          }
        >
          Export
        </Button>
      </div>
      {shown.length === 0 ? (
        <EmptyState icon="magnifying-glass" title="Nothing here yet">
          Every search you make in Research or Discover fills this list too.
        </EmptyState>
      ) : (
        <table className="d-sheet">
          <thead>
            <tr>
              <th scope="col">Keyword</th>
              <th scope="col">Popularity</th>
              <th scope="col">Difficulty</th>
              <th scope="col">
                <Side name={competitor.name} icon={productIconOf(competitor)} />
              </th>
              <th scope="col">
                <Side name={product.name} icon={productIconOf(product)} />
              </th>
              <th />
            </tr>
          </thead>
          <tbody>
            {shown.map((r) => (
              <tr key={`${r.country}-${r.queryId}-${r.text}`}>
                <KeywordCells product={product.id} row={r} link={false} />
                <td>{r.difficulty === null ? '–' : <Meter value={r.difficulty} />}</td>
                <td>
                  <b>{r.theirs}</b>
                </td>
                <td>{r.mine && r.mine > 0 ? r.mine : '–'}</td>
                <td>
                  {r.tracked ? (
                    <span className="d-muted">In your list</span>
                  ) : (
                    <Button
                      size="sm"
                      icon="plus"
                      onClick={() => add.run({ product: product.id, text: r.text, countries: [view.country], platform: view.platform })}
                    >
                      Add
                    </Button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

