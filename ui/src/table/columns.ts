export interface ColumnSize {
  id: string;
  width: string;
}

// The pixel width named in a track size, or 80 for a flexible one.
export function columnWidth(width: string): number {
  const m = /(-?\d+(?:\.\d+)?)px/.exec(width);
  return m ? Number(m[1]) : 80;
}

export function need(columns: readonly ColumnSize[], picking: boolean): number {
  return columns.reduce((sum, c) => sum + columnWidth(c.width) + 12, picking ? 30 : 0);
}

// Drops the columns of `drop`, first to go first, until the rest fit in `width`.
export function shownColumns<C extends ColumnSize>(
  columns: readonly C[],
  drop: readonly string[],
  width: number,
  picking: boolean,
): C[] {
  let shown = [...columns];
  for (const id of drop) {
    if (need(shown, picking) <= width) break;
    shown = shown.filter((c) => c.id !== id);
  }
  return shown;
}

export function gridTemplate(columns: readonly ColumnSize[], picking: boolean): string {
  return (picking ? '30px ' : '') + columns.map((c) => c.width).join(' ');
}

// Every row between the anchor and the clicked one, both included, gets the clicked row's
// new state; without a range (or an anchor) only the clicked row.
export function togglePick<K>(
  picked: ReadonlySet<K>,
  keys: readonly K[],
  index: number,
  anchor: number | null,
  range: boolean,
): Set<K> {
  const next = new Set(picked);
  const pick = !picked.has(keys[index]);
  const [from, to] =
    range && anchor !== null ? [Math.min(anchor, index), Math.max(anchor, index)] : [index, index];
  for (let i = from; i <= to; i++) {
    if (pick) next.add(keys[i]);
    else next.delete(keys[i]);
  }
  return next;
}
