// The rising staircase of five squares; the top-right one in the brand fill.
const cells: [number, number][] = [
  [0, 2],
  [1, 2],
  [1, 1],
  [2, 1],
  [2, 0],
];
const side = 86 / 3;
const pitch = 107 / 3;

export function LogoMark({ size = 24 }: { size?: number }) {
  return (
    <svg className="a-logomark" width={size} height={size} viewBox="0 0 100 100" aria-hidden>
      {cells.map(([c, r], i) => (
        <rect
          key={i}
          x={c * pitch}
          y={r * pitch}
          width={side}
          height={side}
          rx={side * 0.24}
          className={i === 4 ? 'a-logomark-brand' : 'a-logomark-ink'}
        />
      ))}
    </svg>
  );
}

export function Logo({ size = 26 }: { size?: number }) {
  return (
    <span className="a-logo">
      <LogoMark size={size} />
      <span className="t-wordmark">Quorvix</span>
    </span>
  );
}
