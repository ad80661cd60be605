export type Point = { x: number; y: number } | null;

const f = (v: number) => v.toFixed(2);

// A curve through the points; a missing point breaks the line and the next starts a new run.
export function smoothPath(points: readonly Point[]): string {
  const parts: string[] = [];
  let prev: Point = null;
  for (const p of points) {
    if (!p) {
      prev = null;
      continue;
    }
    if (!prev) parts.push(`M${f(p.x)},${f(p.y)}`);
    else {
      const mx = (prev.x + p.x) / 2;
      parts.push(`C${f(mx)},${f(prev.y)} ${f(mx)},${f(p.y)} ${f(p.x)},${f(p.y)}`);
    }
    prev = p;
  }
  return parts.join(' ');
}
