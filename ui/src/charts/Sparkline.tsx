import { smoothPath, type Point } from './smoothPath';

export function sparkPoints(
  values: readonly (number | null | undefined)[],
  width: number,
  height: number,
  invert: boolean,
): Point[] {
  const present = values.filter((v): v is number => v !== null && v !== undefined);
  if (present.length < 2) return [];
  const low = Math.min(...present);
  const high = Math.max(Math.max(...present), low + 1);
  const step = Math.max(1, values.length - 1);
  return values.map((v, i) =>
    v === null || v === undefined
      ? null
      : {
          x: (i / step) * width,
          y: 1 + ((invert ? v - low : high - v) / (high - low)) * (height - 2),
        },
  );
}

export function Sparkline({
  values,
  width = 150,
  height = 18,
  brand,
  invert = true,
  label,
}: {
  values: readonly (number | null | undefined)[];
  width?: number;
  height?: number;
  brand?: boolean;
  invert?: boolean;
  label?: string;
}) {
  return (
    <svg
      className="a-spark"
      width={width}
      height={height}
      viewBox={`0 0 ${width} ${height}`}
      // Squeezed by its place, the line narrows and keeps its height and stroke.
      preserveAspectRatio="none"
      {...(label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': true })}
    >
      <path
        d={smoothPath(sparkPoints(values, width, height, invert))}
        fill="none"
        stroke={brand ? 'var(--bg-brand)' : 'var(--text-tertiary)'}
        strokeWidth={1.5}
        strokeLinecap="round"
        strokeLinejoin="round"
        vectorEffect="non-scaling-stroke"
      />
    </svg>
  );
}
