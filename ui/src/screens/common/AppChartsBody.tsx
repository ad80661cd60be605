// Where one app stands in its category's top lists: the chart, its period and country, and the
// apps around it. The charts tab and the competitor page both show it.
import { keepPreviousData } from '@tanstack/react-query';
import { useState } from 'react';
import { engineQuery } from '../../engine';
import { Change, EmptyState, Flag, LineChart, Select, classNames, type Option } from '../../kit';
import { countryNames, periodOptions, productView, type Product } from '../../state';
import { AppHoverCard } from './AppCards';
import { appIdOf, type AppRef } from './apps';
import { AppIcon } from './layout';
import type { PageProduct } from './ProductPage';
import { chartDayLabels, chartLines, countryNote, mainPlace, type ChartsView } from './appCharts';

const periods = periodOptions.filter((o) => o.value !== '1') as unknown as Option[];

export function appChartsView(product: PageProduct, app: AppRef) {
  const view = productView(product as unknown as Product);
  const [category, setCategory] = useState<string | null>(null);
  const [period, setPeriod] = useState('30');
  const id = appIdOf(app);
  const query = engineQuery<ChartsView | null>(
    'app.charts',
    { app: id, countries: product.countries, country: view.country, category, days: Number(period) },
    { enabled: id !== null, placeholderData: keepPreviousData },
  );
  const data = query.data;
  const right = (
    <>
      {data && data.categories.length > 0 && (
        <Select
          label="Category"
          icon="stack"
          value={data.category}
          options={data.categories.map((c) => ({ value: c.id, label: c.name }))}
          onChange={setCategory}
          align="end"
        />
      )}
      <Select label="How far back" value={period} options={periods} onChange={setPeriod} align="end" width={200} />
    </>
  );
  return { right, data, loaded: query.isFetched || data !== undefined, country: view.country, setCountry: view.setCountry };
}

export function ChartsBody({ view }: { view: ReturnType<typeof appChartsView> }) {
  const names = countryNames();
  const { data } = view;
  if (data === undefined) return null;
  if (data === null)
    return (
      <EmptyState icon="list-numbers" title="The store page is being read">
        Its category decides which charts are followed.
      </EmptyState>
    );
  const series = chartLines(data.lines);
  const holds = series.some((s) => s.values.some((v) => v !== null));
  const checked = data.lines.some((l) => l.checked);
  const n = data.lines[0]?.points.length ?? 0;
  return (
    <div className="d-charts">
      <div className="d-charts-top">
        <span className="d-country">
          <Flag code={view.country} height={16} />
          {names.name(view.country)}
        </span>
        {series.map((s) => (
          <div key={s.id} className="d-big-place">
            <span className="t-metric">{s.now ?? '–'}</span>
            <span className="t-label">
              <i className="d-swatch" style={{ background: s.colour }} />
              {s.label}
            </span>
          </div>
        ))}
      </div>
      {holds ? (
        <LineChart
          label={`Place in ${data.categoryName}`}
          height={340}
          invert
          area={false}
          series={series}
          labels={chartDayLabels(data.from, n)}
        />
      ) : (
        <p className="d-muted">
          {checked
            ? `Not in the top 100 of ${data.categoryName} in ${names.name(view.country)}. Apple shows the first 100 places.`
            : 'Read once a day. The line starts after the first time.'}
        </p>
      )}
      <table className="d-table">
        <thead>
          <tr>
            <th>Country</th>
            <th>{data.paidApp ? 'Top paid' : 'Top free'}</th>
            <th>Top grossing</th>
            <th aria-label="Note" />
          </tr>
        </thead>
        <tbody>
          {data.countries.map((c) => {
            const main = mainPlace(c, data.paidApp);
            return (
              <tr key={c.country} className={classNames(c.country === view.country && 'd-row-on')}>
                <td>
                  <button type="button" className="d-link" onClick={() => view.setCountry(c.country)}>
                    <Flag code={c.country} height={14} />
                    {names.name(c.country)}
                  </button>
                </td>
                <td>
                  {main.place ?? '–'} {main.place !== null && !!main.change && <Change value={main.change} />}
                </td>
                <td>
                  {c.grossing ?? '–'} {c.grossing !== null && !!c.grossingChange && <Change value={c.grossingChange} />}
                </td>
                <td className="d-muted">{countryNote(c)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export function ChartNeighbours({
  view,
  app,
  product,
}: {
  view: ReturnType<typeof appChartsView>;
  app: AppRef;
  product: PageProduct;
}) {
  const data = view.data;
  if (!data) return null;
  const own = appIdOf(app);
  const you = own !== null && own === appIdOf(product.ios as AppRef);
  if (data.around.length === 0)
    return (
      <div className="d-section">
        <h2 className="t-heading-h4">No place in this chart</h2>
        <p className="d-muted">When it enters the top 100, the apps above and below show here.</p>
      </div>
    );
  return (
    <div className="d-section">
      <h2 className="t-heading-h4">{`Around ${you ? 'you' : 'it'}, ${data.paidApp ? 'top paid' : 'top free'}`}</h2>
      <ul className="d-around">
        {data.around.map((a) => (
          <li key={a.rank} className={classNames(a.app.id === own && 'd-own')}>
            <AppHoverCard app={a.app}>
              <span className="d-around-line">
                <b className="d-num">{a.rank}</b>
                <AppIcon app={a.app} size={26} />
                <span>
                  {a.app.name}
                  <small className="d-muted">{a.app.developer}</small>
                </span>
              </span>
            </AppHoverCard>
          </li>
        ))}
      </ul>
    </div>
  );
}
