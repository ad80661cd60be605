import { Fragment, useId, useState, type ReactNode } from 'react';
import { smoothPath, type Point } from './smoothPath';
import { useWidth } from './useWidth';

type Value = number | null | undefined;

export interface Series {
  id: string;
  label: string;
  values: readonly Value[];
  colour?: string;
  main?: boolean;
  dashed?: boolean;
}
export interface Marker {
  index: number;
  label: string;
  icon?: ReactNode;
  note?: boolean;
}
export interface Gap {
  from: number;
  to: number;
}

const present = (v: Value): v is number => v !== null && v !== undefined;

export function chartRange(
  series: readonly Series[],
  invert: boolean,
  min?: number,
  max?: number,
): { low: number; high: number } {
  const all = series.flatMap((s) => s.values.filter(present));
  let low = min ?? (all.length ? Math.min(...all) : 0);
  let high = max ?? (all.length ? Math.max(...all) : 1);
  if (invert) low = Math.max(1, low);
  if (invert && high - low < 3) high = low + 3;
  else if (high === low) {
    high = low + 1;
    if (low > 0) low -= 1;
  }
  return { low, high };
}

// Lanes keep marker pills from overlapping: at most three rows of them.
export function markerLanes(markers: readonly Marker[], span: number, count: number) {
  const ends: number[] = [];
  const sorted = [...markers].sort((a, b) => a.index - b.index);
  return {
    placed: sorted.map((m) => {
      const t = (span * m.index) / Math.max(1, count - 1);
      const n = Math.min(110, 3 * m.label.length + 18);
      let lane = ends.findIndex((end) => end < t - n);
      if (lane < 0) {
        if (ends.length < 3) {
          ends.push(0);
          lane = ends.length - 1;
        } else lane = 2;
      }
      ends[lane] = t + n;
      return { marker: m, lane };
    }),
    lanes: ends.length,
  };
}

export function gridLevels(low: number, high: number, invert: boolean): number[] {
  const levels: number[] = [];
  for (let k = 0; k <= 3; k++) {
    const v = invert ? Math.round(low + ((high - low) * k) / 3) : high - ((high - low) * k) / 3;
    if (!levels.includes(v)) levels.push(v);
  }
  return levels;
}

export function xLabelIndices(count: number, plotWidth: number): number[] {
  const s = Math.max(1, Math.ceil(count / Math.max(2, Math.floor(plotWidth / 110))));
  const out: number[] = [];
  for (let i = 0; i < count; i++)
    if ((i % s === 0 && (i === 0 || i < count - s / 2)) || i === count - 1) out.push(i);
  return out;
}

export interface LineChartProps {
  series: readonly Series[];
  labels: readonly string[];
  height?: number;
  invert?: boolean;
  format?: (v: number) => string;
  area?: boolean;
  markers?: readonly Marker[];
  gaps?: readonly Gap[];
  gapLabel?: string;
  label: string;
  axis?: 'right' | 'left';
  tip?: (index: number) => ReactNode;
  max?: number;
  min?: number;
}

export function LineChart(props: LineChartProps) {
  const [ref, width] = useWidth<HTMLDivElement>();
  return (
    <div ref={ref} className="a-linechart" style={{ height: props.height ?? 220 }}>
      {width > 0 && <LineChartDrawing {...props} width={width} />}
    </div>
  );
}

function LineChartDrawing({
  series,
  labels,
  height = 220,
  invert = false,
  format = (v: number) => String(v),
  area = true,
  markers = [],
  gaps = [],
  gapLabel = 'Not checked',
  label,
  axis = 'right',
  tip,
  max,
  min,
  width: W,
}: LineChartProps & { width: number }) {
  const gradient = useId();
  const [hover, setHover] = useState<number | null>(null);
  const b = labels.length;
  const R = axis === 'right' ? 36 : 8;
  const P = axis === 'left' ? 44 : 0;
  const w = Math.max(10, W - P - R);
  const { placed, lanes } = markerLanes(markers, W - R - P, b);
  const T = markers.length ? 18 + 26 * Math.max(1, lanes) : 10;
  const h = height - T - 26;
  const bottom = T + h;
  const { low, high } = chartRange(series, invert, min, max);
  const x = (i: number) => (b === 1 ? P + w / 2 : P + (i / (b - 1)) * w);
  const y = (v: number) => T + ((invert ? v - low : high - v) / (high - low)) * h;
  const colourOf = (s: Series) =>
    s.colour ?? (s.main ? 'var(--bg-brand)' : 'var(--text-tertiary)');

  const onMove = (e: React.PointerEvent<SVGSVGElement>) => {
    if (b === 0) return;
    const left = e.currentTarget.getBoundingClientRect().left;
    const i = Math.round(((e.clientX - left - P) / w) * (b - 1));
    setHover(Math.min(b - 1, Math.max(0, i)));
  };

  return (
    <>
      <svg
        width={W}
        height={height}
        role="img"
        aria-label={label}
        className="a-linechart-svg"
        onPointerMove={onMove}
        onPointerLeave={() => setHover(null)}
      >
        <defs>
          <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="var(--bg-brand)" stopOpacity={0.2} />
            <stop offset="1" stopColor="var(--bg-brand)" stopOpacity={0} />
          </linearGradient>
        </defs>
        {gridLevels(low, high, invert).map((v) => (
          <g key={v} className="a-chart-grid">
            <line x1={P} x2={P + w} y1={y(v)} y2={y(v)} />
            <text x={axis === 'right' ? W - 4 : P - 10} y={y(v) + 4} textAnchor="end">
              {format(v)}
            </text>
          </g>
        ))}
        {gaps.map((g, k) => {
          const x0 = g.from === 0 ? x(0) : x(g.from - 0.5);
          const x1 = g.to === b - 1 ? x(b - 1) : x(g.to + 0.5);
          const gw = Math.max(3, x1 - x0);
          return (
            <g key={k} className="a-chart-gap">
              <rect x={x0} y={T} width={gw} height={h} />
              {gw > 14 && b > 14 && (
                <text x={x0 + gw / 2} y={bottom - 8} textAnchor="middle">
                  {gapLabel}
                </text>
              )}
            </g>
          );
        })}
        {xLabelIndices(b, w).map((i) => (
          <text
            key={i}
            className="a-chart-xlabel"
            x={x(i)}
            y={height - 6}
            textAnchor={i === 0 ? 'start' : i === b - 1 ? 'end' : 'middle'}
          >
            {labels[i]}
          </text>
        ))}
        {placed.map(({ marker, lane }, k) => (
          <line
            key={k}
            className="a-chart-marker"
            x1={x(marker.index)}
            x2={x(marker.index)}
            y1={26 + 26 * lane}
            y2={bottom}
          />
        ))}
        {series.map((s) => {
          const points: Point[] = s.values.map((v, i) => (present(v) ? { x: x(i), y: y(v) } : null));
          const runs: { x: number; y: number }[][] = [];
          let run: { x: number; y: number }[] = [];
          for (const p of points) {
            if (p) run.push(p);
            else if (run.length) {
              runs.push(run);
              run = [];
            }
          }
          if (run.length) runs.push(run);
          const colour = colourOf(s);
          const last = s.values[s.values.length - 1];
          return (
            <g key={s.id} opacity={s.main || series.length === 1 ? 1 : 0.85}>
              {area &&
                s.main &&
                runs
                  .filter((r) => r.length >= 2)
                  .map((r, k) => (
                    <path
                      key={k}
                      d={`${smoothPath(r)} L${r[r.length - 1].x.toFixed(2)},${bottom.toFixed(2)} L${r[0].x.toFixed(2)},${bottom.toFixed(2)} Z`}
                      fill={`url(#${gradient})`}
                    />
                  ))}
              <path
                d={smoothPath(points)}
                fill="none"
                stroke={colour}
                strokeWidth={s.main ? 2 : 1.5}
                strokeDasharray={s.dashed ? '4 4' : undefined}
                strokeLinecap="round"
                strokeLinejoin="round"
              />
              {runs
                .filter((r) => r.length === 1)
                .map((r, k) => (
                  <circle key={k} cx={r[0].x} cy={r[0].y} r={2.5} fill={colour} />
                ))}
              {s.main && present(last) && (
                <circle
                  cx={x(s.values.length - 1)}
                  cy={y(last)}
                  r={5}
                  fill={colour}
                  stroke="var(--bg-surface)"
                  strokeWidth={2}
                />
              )}
            </g>
          );
        })}
        {hover !== null && (
          <g className="a-chart-hover">
            <line x1={x(hover)} x2={x(hover)} y1={T} y2={bottom} />
            {series.map((s) => {
              const v = s.values[hover];
              return present(v) ? (
                <circle
                  key={s.id}
                  cx={x(hover)}
                  cy={y(v)}
                  r={4}
                  fill={colourOf(s)}
                  stroke="var(--bg-surface)"
                  strokeWidth={2}
                />
              ) : null;
            })}
          </g>
        )}
      </svg>
      {placed.map(({ marker, lane }, k) => {
        const at = Math.min(W - R, Math.max(0, x(marker.index)));
        const side = at < 40 ? 'right' : at > W - R - 40 ? 'left' : 'centre';
        return (
          <span
            key={k}
            className={`a-chart-pill a-chart-pill-${side}${marker.note ? ' a-chart-pill-note' : ''}`}
            style={{ left: at, top: 4 + 26 * lane }}
            title={marker.label}
          >
            {marker.icon}
            {marker.label}
          </span>
        );
      })}
      {hover !== null && (
        <div
          className="a-chart-tip"
          style={{
            width: 200,
            left: Math.min(Math.max(0, x(hover) + 12), Math.max(0, W - 212)),
            top: T + 4,
          }}
        >
          <b>{labels[hover]}</b>
          {series.map((s) => {
            const v = s.values[hover];
            return (
              <Fragment key={s.id}>
                <div className="a-chart-tip-row">
                  <span className="a-chart-swatch" style={{ background: colourOf(s) }} />
                  <span>{s.label}</span>
                  <span>{present(v) ? format(v) : '–'}</span>
                </div>
              </Fragment>
            );
          })}
          {tip?.(hover)}
        </div>
      )}
    </>
  );
}
