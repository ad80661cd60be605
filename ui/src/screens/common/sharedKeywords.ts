// Pieces the discover tab and the competitors' keyword comparison share.

// Trimmed, lower case, single spaces, with no other character left at either end.
export function pickedWords(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/\s+/g, ' ')
    .replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');
}

// The rows whose places at every given app index are above 0; all rows without an index.
export function onlyShownFor<R extends { places: readonly (number | null | undefined)[] }>(
  rows: readonly R[],
  indexes: readonly number[],
): R[] {
  if (indexes.length === 0) return [...rows];
  return rows.filter((r) => indexes.every((i) => (r.places[i] ?? 0) > 0));
}

export interface SharedEntry {
  tracked: boolean;
  queryId: number;
  text: string;
  popularity: { state: string; value?: number } | null;
  mine: number | null;
  theirs: number | null;
}

export interface SharedRow {
  queryId: number;
  text: string;
  popularity: { state: string; value?: number } | null;
  mine: number | null;
  theirs: (number | null)[];
}

const collator = new Intl.Collator('en-US');
const popularityKey = (p: SharedRow['popularity']) => (p?.state === 'known' ? (p.value ?? -1) : -1);

// One row per tracked query across the competitors' lists.
export function sharedKeywordRows(lists: readonly (readonly SharedEntry[])[]): SharedRow[] {
  const rows = new Map<number, SharedRow>();
  lists.forEach((list, k) => {
    for (const e of list) {
      if (!e.tracked) continue;
      let row = rows.get(e.queryId);
      if (!row) {
        row = { queryId: e.queryId, text: e.text, popularity: e.popularity, mine: e.mine, theirs: lists.map(() => null) };
        rows.set(e.queryId, row);
      }
      row.theirs[k] = e.theirs;
    }
  });
  return [...rows.values()].sort(
    (a, b) => popularityKey(b.popularity) - popularityKey(a.popularity) || collator.compare(a.text, b.text),
  );
}

export function bestSharedRank(row: SharedRow): number {
  const ranks = [row.mine, ...row.theirs].filter((r): r is number => typeof r === 'number' && r > 0);
  return ranks.length ? Math.min(...ranks) : Number.MAX_SAFE_INTEGER;
}
