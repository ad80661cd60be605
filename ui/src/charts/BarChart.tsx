import { Tooltip } from '../kit/Tooltip';
import { classNames } from '../kit/classNames';

type Value = number | null | undefined;

// Each column's height as a share of the chart in percent, or null for no column. A non-zero
// value is kept at 2 % at least so that it stays visible beside much larger ones.
export function barHeights(values: readonly Value[]): (number | null)[] {
  const top = Math.max(1, ...values.map((v) => v ?? 0));
  return values.map((v) => {
    if (v === null || v === undefined) return null;
    const pct = Math.max(v !== 0 ? 2 : 0, (v / top) * 100);
    return pct > 0 ? pct : null;
  });
}

export function BarChart({
  values,
  labels,
  height = 160,
  format = (v: number) => String(v),
  label,
  highlight,
}: {
  values: readonly Value[];
  labels: readonly string[];
  height?: number;
  format?: (v: number) => string;
  label: string;
  highlight?: number;
}) {
  const heights = barHeights(values);
  return (
    <div className="a-bars" role="img" aria-label={label} style={{ height }}>
      {heights.map((h, i) => {
        const v = values[i];
        const tip =
          v === null || v === undefined ? `${labels[i]}: no data` : `${labels[i]}: ${format(v)}`;
        return (
          <Tooltip key={i} text={tip}>
            <span className="a-bars-slot">
              {h !== null && (
                <span
                  className={classNames('a-bars-col', i === highlight && 'a-bars-on')}
                  style={{ height: `${h}%` }}
                />
              )}
            </span>
          </Tooltip>
        );
      })}
    </div>
  );
}
