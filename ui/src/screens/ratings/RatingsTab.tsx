// The ratings tab: counts, new ratings a day, stars and averages per country, and the
// competitors' counts beside the product's.
import { useState } from 'react';
import { engineQuery } from '../../engine';
import { EmptyState, Flag, Select, formats, type Option } from '../../kit';
import { countryNames, navigate, periodOptions, productView, type Product } from '../../state';
import { AppIcon, CountryName, appIdOf, type AppRef } from '../common';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import { againstRows, averageGap, holdsNumber, two, type RatingsView, type SideRow } from '../common/ratings';
import { NewRatingsBars, RatingsBody, StarBars, ratingsQuery } from '../common/RatingsBody';

const periods = periodOptions.filter((o) => o.value !== '1') as unknown as Option[];

export function RatingsAgainst({ product, store, country }: { product: PageProduct; store: 'ios' | 'play'; country: string }) {
  const names = countryNames();
  const { data } = engineQuery<SideRow[]>('sides', { product: product.id, country });
  const rivals = product.rivals as { id: number; name: string }[];
  const rows = againstRows(data ?? [], store);
  return (
    <section className="d-section">
      <h2 className="t-heading-h4 d-country">
        Against competitors <Flag code={country} height={14} /> {names.name(country)}
      </h2>
      {rows.map(({ row, info, share }) => {
        const own = row.rivalId === null;
        const name = own ? product.name : (rivals.find((r) => r.id === row.rivalId)?.name ?? info?.name ?? '');
        return (
          <button
            key={row.rivalId ?? 'own'}
            type="button"
            className="d-against"
            onClick={() => !own && navigate(`/app/${product.id}/rival/${row.rivalId}?tab=ratings`)}
          >
            <AppIcon app={{ name, icon: row.app?.icon }} size={30} />
            <span className="d-against-text">
              <b>{name}</b>
              <small className="d-muted">{`${two(info?.rating)} average`}</small>
              <span className="d-against-bar">
                <span className={own ? 'd-own-bar' : undefined} style={{ width: `${share * 100}%` }} />
              </span>
            </span>
            <span className="d-num">{formats.n(info?.ratings ?? 0)}</span>
          </button>
        );
      })}
      {rows.length < 2 && <p className="d-muted">Competitors show here once their store page is read.</p>}
    </section>
  );
}

export function RatingsBothStores({ product, days, country }: { product: PageProduct; days: number; country: string }) {
  const names = countryNames();
  const ios = ratingsQuery(appIdOf(product.ios as AppRef), product.countries, days).data;
  const play = ratingsQuery(appIdOf(product.play as AppRef), product.countries, days).data;
  if (!ios || !play) return <EmptyState icon="star" title="Reading the ratings" />;
  const at = (v: RatingsView, c: string) => v.countries.find((x) => x.country === c);
  return (
    <div className="d-ratings">
      <div className="d-halves">
        <section>
          <h2 className="t-heading-h4">App Store</h2>
          <div className="t-metric">{two(at(ios, country)?.average)}</div>
          <div className="t-label">{`average, ${names.name(country)}`}</div>
          <div className="t-metric">{formats.n(ios.total)}</div>
          <div className="t-label">{`ratings in your ${product.countries.length} countries`}</div>
          <h3 className="t-heading-h5">New ratings a day</h3>
          {holdsNumber(ios.newPerDay) ? (
            <NewRatingsBars values={ios.newPerDay} from={ios.from} height={140} />
          ) : (
            <p className="d-muted">Needs two days of checks.</p>
          )}
        </section>
        <section>
          <h2 className="t-heading-h4">Google Play</h2>
          <div className="t-metric">{two(at(play, country)?.average)}</div>
          <div className="t-label">{`average, ${names.name(country)}`}</div>
          <div className="t-metric">{formats.n(play.total)}</div>
          <div className="t-label">ratings in the whole world</div>
          {play.stars && (
            <>
              <h3 className="t-heading-h5">By stars</h3>
              <StarBars stars={play.stars} />
            </>
          )}
        </section>
      </div>
      <table className="d-table">
        <thead>
          <tr>
            <th>Country</th>
            <th>App Store average</th>
            <th>Ratings</th>
            <th>Google Play average</th>
            <th>Against the App Store</th>
          </tr>
        </thead>
        <tbody>
          {ios.countries.map((c) => (
            <tr key={c.country}>
              <td>
                <CountryName code={c.country} />
              </td>
              <td className="d-num">{two(c.average)}</td>
              <td className="d-num">{formats.n(c.count)}</td>
              <td className="d-num">{two(at(play, c.country)?.average)}</td>
              <td>{averageGap(c.average, at(play, c.country)?.average)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="d-muted">Google gives the average per country, but one count for the whole world.</p>
    </div>
  );
}

export function RatingsTab({ product }: { product: PageProduct }) {
  const view = productView(product as unknown as Product);
  const [period, setPeriod] = useState('30');
  const days = Number(period);
  const iosId = appIdOf(product.ios as AppRef);
  const playId = appIdOf(product.play as AppRef);
  const store: 'ios' | 'play' = view.stores.includes('ios') && iosId !== null ? 'ios' : 'play';
  const app = store === 'ios' ? iosId : playId;
  if (app === null) return <ProductPage product={product} tab="ratings" noCountry />;
  return (
    <ProductPage
      product={product}
      tab="ratings"
      noCountry
      right={<Select label="How far back" value={period} options={periods} onChange={setPeriod} align="end" width={200} />}
      aside={view.both ? undefined : <RatingsAgainst product={product} store={store} country={view.country} />}
      asideLabel="Against competitors"
    >
      {view.both ? (
        <RatingsBothStores product={product} days={days} country={view.country} />
      ) : (
        <RatingsBody product={product} app={app} days={days} store={store} />
      )}
    </ProductPage>
  );
}
