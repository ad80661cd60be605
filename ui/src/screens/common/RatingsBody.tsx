// The ratings of one app that the ratings tab, the summary, the reviews and the competitor page
// show: new ratings a day, the star bars, and the counts and averages per country.
import { keepPreviousData } from '@tanstack/react-query';
import { engineQuery } from '../../engine';
import { BarChart, Icon, Sparkline, formats } from '../../kit';
import { countryNames } from '../../state';
import { CountryName } from './layout';
import { chartDayLabels } from './appCharts';
import type { PageProduct } from './ProductPage';
import { holdsNumber, starShares, totalLabel, two, type RatingsView, type Slot } from './ratings';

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

export function ratingsQuery(app: number | null, countries: readonly string[], days: number) {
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
