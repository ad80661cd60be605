// The ratings tab: counts, new ratings a day, stars and averages per country, and the
// competitors' counts beside the product's.
import { keepPreviousData } from '@tanstack/react-query';
import { useState } from 'react';
import { engineQuery } from '../../engine';
import { BarChart, EmptyState, Flag, Icon, Select, Sparkline, formats, type Option } from '../../kit';
import { countryNames, navigate, periodOptions, productView, type Product } from '../../state';
import { AppIcon, CountryName, appIdOf, type AppRef } from '../common';
import { chartDayLabels } from '../common/appCharts';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import {
  againstRows,
  averageGap,
  holdsNumber,
  starShares,
  totalLabel,
  two,
  type RatingsView,
  type SideRow,
  type Slot,
} from '../common/ratings';

const periods = periodOptions.filter((o) => o.value !== '1') as unknown as Option[];

export function NewRatingsBars({ values, from, height }: { values: readonly Slot[]; from: string; height: number }) {
  const labels = chartDayLabels(from, values.length);
  return (
    <div className="d-newbars">
      <BarChart values={values} labels={labels} height={height} highlight={values.length - 1} label="New ratings a day" />
      <div className="d-newbars-foot d-muted">
        <span>{labels[0]}</span>
        <span>Today</span>
      </div>
    </div>
  );
}

export function StarBars({ stars }: { stars: readonly number[] }) {
  const shares = starShares(stars);
  return (
    <ul className="d-stars-bars">
      {stars.map((count, i) => (
        <li key={i}>
          <span>
            {5 - i} <Icon name="star-fill" size={11} />
          </span>
          <span className="d-starbar">
            <span style={{ width: `${shares[i] * 100}%` }} />
          </span>
          <span className="d-num">{formats.n(count)}</span>
        </li>
      ))}
    </ul>
  );
}

function ratingsQuery(app: number | null, countries: readonly string[], days: number) {
  return engineQuery<RatingsView>('app.ratings', { app, countries, days }, { enabled: app !== null, placeholderData: keepPreviousData });
}

export function RatingsBody({ product, app, days, store }: { product: PageProduct; app: number | null; days: number; store: 'ios' | 'play' }) {
  const names = countryNames();
  const { data } = ratingsQuery(app, product.countries, days);
  if (!data) return null;
  return (
    <div className="d-ratings">
      <div>
        <div className="t-metric">{formats.n(data.total)}</div>
        <div className="t-label">{totalLabel(store, product.countries, names.name)}</div>
      </div>
      <h2 className="t-heading-h4">New ratings a day</h2>
      {holdsNumber(data.newPerDay) ? (
        <NewRatingsBars values={data.newPerDay} from={data.from} height={170} />
      ) : (
        <p className="d-muted">Two checks on two days are needed to count new ratings.</p>
      )}
      {data.stars && <StarBars stars={data.stars} />}
      <table className="d-table">
        <thead>
          <tr>
            <th>Country</th>
            <th>Average</th>
            <th>Ratings</th>
            <th>{`New, ${days} days`}</th>
            <th>{`Average over ${days} days`}</th>
          </tr>
        </thead>
        <tbody>
          {data.countries.map((c) => (
            <tr key={c.country}>
              <td>
                <CountryName code={c.country} />
              </td>
              <td className="d-num">{two(c.average)}</td>
              <td className="d-num">{c.count === 0 ? 'None yet' : formats.n(c.count)}</td>
              <td className="d-num">{c.gained === null ? '–' : `+${formats.n(c.gained)}`}</td>
              <td>
                {c.trend.filter((v) => v !== null).length > 1 ? (
                  <Sparkline values={c.trend} width={200} invert={false} />
                ) : (
                  <span className="d-muted">History starts today</span>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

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
