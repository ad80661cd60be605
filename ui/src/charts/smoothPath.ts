export type Point = { x: number; y: number } | null;

const f = (v: number) => v.toFixed(2);

// The slope at an inner point: none where the line turns, else bounded by both neighbouring
// slopes, so that no piece of the curve rises above or dips below the points it joins.
function innerSlope(a: { x: number; y: number }, b: { x: number; y: number }, c: { x: number; y: number }) {
  const h0 = b.x - a.x;
  const h1 = c.x - b.x;
  const s0 = h0 ? (b.y - a.y) / h0 : 0;
  const s1 = h1 ? (c.y - b.y) / h1 : 0;
  if (s0 * s1 <= 0) return 0;
  const p = (s0 * h1 + s1 * h0) / (h0 + h1);
  return Math.sign(s0) * Math.min(2 * Math.abs(s0), 2 * Math.abs(s1), Math.abs(p));
}

// The slope at an end point, from the slope of its one piece and the slope at its other end.
function endSlope(a: { x: number; y: number }, b: { x: number; y: number }, far: number) {
  const h = b.x - a.x;
  return h ? (3 * ((b.y - a.y) / h) - far) / 2 : far;
}

// One run of points without a gap as a monotone curve: between two points it never leaves
// the band of their heights, so a rank line stays between its best and its worst place.
function runPath(run: readonly { x: number; y: number }[]): string {
  const n = run.length;
  const parts = [`M${f(run[0].x)},${f(run[0].y)}`];
  if (n === 1) return parts[0];
  if (n === 2) return `${parts[0]} L${f(run[1].x)},${f(run[1].y)}`;
  const slopes = run.map((_, i) => (i > 0 && i < n - 1 ? innerSlope(run[i - 1], run[i], run[i + 1]) : 0));
  slopes[0] = endSlope(run[0], run[1], slopes[1]);
  slopes[n - 1] = endSlope(run[n - 2], run[n - 1], slopes[n - 2]);
  for (let i = 1; i < n; i++) {
    const a = run[i - 1];
    const b = run[i];
    const t = (b.x - a.x) / 3;
    parts.push(`C${f(a.x + t)},${f(a.y + slopes[i - 1] * t)} ${f(b.x - t)},${f(b.y - slopes[i] * t)} ${f(b.x)},${f(b.y)}`);
  }
  return parts.join(' ');
}

// A curve through the points; a missing point breaks the line and the next starts a new run.
export function smoothPath(points: readonly Point[]): string {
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
  return runs.map(runPath).join(' ');
}
