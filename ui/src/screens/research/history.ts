// What the keyword page works out from the history answer.
import type { Gap } from '../../kit';

export interface ChartMark {
  index: number;
  label: string;
  note: boolean;
  icon: string;
}

export interface HistoryMarker {
  kind: string;
  day: string;
  text: string;
  id?: number | null;
  rankBefore?: number | null;
  rankAfter?: number | null;
}

export interface KeywordHistory {
  from: string;
  to: string;
  // The app as its record, or its id alone.
  series: { app: { id: number; name?: string } | number; points: (number | null)[] }[];
  markers: HistoryMarker[];
  best: { rank: number; day: string } | null;
  firstDay: string | null;
}

const noon = (day: string) => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d, 12).getTime();
};

// Whole days from the history's first day, counted from noon so that clock changes skip none.
export const historyDayIndex = (from: string, day: string) => Math.round((noon(day) - noon(from)) / 86_400_000);

export function chartMarkers(history: Pick<KeywordHistory, 'from' | 'markers'>): ChartMark[] {
  return history.markers
    .filter((m) => m.kind !== 'gap')
    .map((m) => ({ m, index: historyDayIndex(history.from, m.day) }))
    .filter(({ index }) => index >= 0)
    .map(({ m, index }) => ({
      index,
      label: m.text,
      note: m.kind === 'note',
      icon: m.kind === 'note' ? 'note-pencil' : 'storefront',
    }));
}

// A gap shades the days from its own day to the day before checking resumed.
export function chartGaps(history: Pick<KeywordHistory, 'from' | 'markers'>): Gap[] {
  return history.markers
    .filter((m) => m.kind === 'gap')
    .map((m) => ({
      from: Math.max(0, historyDayIndex(history.from, m.day)),
      to: Math.max(0, historyDayIndex(history.from, m.text) - 1),
    }));
}

// Apps to compare with: the competitors, then the day's top apps, each once, at most 14.
export function compareCandidates(
  rivals: readonly { id: number; name: string }[],
  top: readonly { id: number; name: string }[],
  own: number | undefined,
  compared: readonly number[],
): { id: number; name: string }[] {
  const seen = new Set<number>([...(own === undefined ? [] : [own]), ...compared]);
  const out: { id: number; name: string }[] = [];
  for (const a of [...rivals, ...top]) {
    if (seen.has(a.id)) continue;
    seen.add(a.id);
    out.push(a);
    if (out.length === 14) break;
  }
  return out;
}

// "Compare with" stays while fewer than six apps are asked.
export const canCompareMore = (asked: number, candidates: number) => asked < 6 && candidates > 0;

export function markerText(m: HistoryMarker, product: string, dayText: (day: string) => string): string {
  if (m.kind === 'version') return `${product} released ${m.text}`;
  if (m.kind === 'gap') return `Not checked until ${dayText(m.text)}, the computer was off`;
  return m.text;
}
