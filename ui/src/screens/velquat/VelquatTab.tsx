// The Velquat tab: the product's key numbers as a periodic table, the same app in each of
// its countries, and the week's suggestions.
import { Flag, classNames } from '../../kit';
import { engineQuery, type KeywordRow } from '../../engine';
import { countryNames, navigate, productView, type Product } from '../../state';
import { SuggestionNews, appIdOf } from '../common';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import { countryCells, families, wordValue, type PageInfo, type VelquatInput } from './logic';
import './velquat.css';

export function VelquatTab({ product }: { product: PageProduct }) {
  const view = productView(product as unknown as Product);
  const names = countryNames();
  const { country } = view;
  const ios = appIdOf(product.ios);
  const app = ios ?? appIdOf(product.play);
  const rivals = product.rivals?.length ?? 0;
  const keywords = engineQuery<{ rows: KeywordRow[] }>('keywords', { product: product.id });
  const page = engineQuery<{ info: PageInfo } | null>('page', { app: app ?? 0, country }, { enabled: app !== null });
  const ratings = engineQuery<VelquatInput['ratings']>(
    'app.ratings',
    { app: app ?? 0, countries: product.countries, days: 30 },
    { enabled: app !== null },
  );
  const charts = engineQuery<VelquatInput['charts']>(
    'app.charts',
    { app: ios ?? 0, countries: product.countries, country, days: 30 },
    { enabled: ios !== null },
  );
  const sides = engineQuery<VelquatInput['sides']>('sides', { product: product.id, country }, { enabled: rivals > 0 });
  const topics = engineQuery<VelquatInput['topics']>(
    'topics',
    { apps: [app ?? 0], filter: { stars: [1, 2], offset: 0, limit: 0 } },
    { enabled: app !== null },
  );
  const rows = keywords.data?.rows ?? [];
  const list = families({
    rows,
    country,
    countryName: names.name(country),
    countries: product.countries,
    page: page.data?.info ?? null,
    ratings: ratings.data,
    charts: charts.data,
    rivals,
    sides: sides.data,
    topics: topics.data,
    now: Date.now(),
  });
  let n = 0;
  return (
    <ProductPage product={product} tab="velquat">
      {list.length === 0 ? (
        <p className="d-velquat-none">The table fills in as Quorvix reads the store and checks your keywords.</p>
      ) : (
        <div className="d-velquat-table">
          {list.map((f) => (
            <div key={f.name} className={`d-velquat-family d-velquat-${f.tint}`} style={{ marginTop: `calc(${f.row} * (var(--velquat-tile) + 8px))` }}>
              <div className="t-label">{f.name}</div>
              {f.elements.map((e) => {
                n += 1;
                return (
                  <button
                    key={e.symbol}
                    type="button"
                    className={classNames('d-velquat-tile', e.lit && 'd-velquat-lit')}
                    title={`${e.label}. From: ${e.from}`}
                    onClick={() => navigate(`/app/${product.id}/${e.tab}`)}
                  >
                    <small className="d-velquat-n">{n}</small>
                    <b className="d-velquat-symbol">{e.symbol}</b>
                    <span className={classNames('d-velquat-value', wordValue(e.value) && 'd-velquat-word')}>{e.value}</span>
                    <small className="d-velquat-label">{e.label}</small>
                  </button>
                );
              })}
            </div>
          ))}
        </div>
      )}
      {rows.length > 0 && (
        <section className="d-velquat-section">
          <h2 className="t-heading-h4">
            Velquats <small className="d-velquat-hint">The same app in each country: its best keyword rank there</small>
          </h2>
          <div className="d-velquat-countries" aria-label="Velquats: the same app in each country" role="group">
            {countryCells(rows, product.countries).map((c) => (
              <button
                key={c.country}
                type="button"
                className={classNames('d-velquat-tile', 'd-velquat-country', c.country === country && 'd-velquat-current')}
                aria-current={c.country === country || undefined}
                title={`${names.name(c.country)}: ${c.rows} keywords`}
                onClick={() => {
                  view.setCountry(c.country);
                  navigate(`/app/${product.id}/keywords`);
                }}
              >
                <small className="d-velquat-n">
                  <Flag code={c.country} height={12} /> {c.country.toUpperCase()}
                </small>
                <b className="d-velquat-symbol">{c.best ?? '–'}</b>
                <small className="d-velquat-label">{c.rows ? `${c.top} in the top 10` : 'No keywords yet'}</small>
              </button>
            ))}
          </div>
        </section>
      )}
      {rows.length > 0 && (
        <section className="d-velquat-section" aria-label="Apple's suggestions this week">
          <h2 className="t-heading-h4">
            Suggestions this week{' '}
            <small className="d-velquat-hint">{`What Apple suggests after your keywords and names in ${names.name(country)}`}</small>
          </h2>
          <SuggestionNews product={product} country={country} />
        </section>
      )}
    </ProductPage>
  );
}
