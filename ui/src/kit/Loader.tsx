// Tiles light up centre first, 0.2 s apart, over a 1.8 s cycle.
const order = [4, 0, 7, 2, 5, 3, 8, 1, 6];

export function Loader({ size = 16, label = 'Loading' }: { size?: number; label?: string }) {
  const gap = size * 0.07;
  const tile = (size - 2 * gap) / 3;
  return (
    <span
      className="a-loader"
      role="status"
      aria-label={label}
      style={{ width: size, height: size, gap, gridTemplateColumns: `repeat(3, ${tile}px)` }}
    >
      {Array.from({ length: 9 }, (_, cell) => (
        <span
          key={cell}
          className="a-loader-tile"
          style={{ width: tile, height: tile, animationDelay: `${order.indexOf(cell) * 0.2}s` }}
        />
      ))}
    </span>
  );
}
