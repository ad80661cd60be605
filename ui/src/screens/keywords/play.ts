// Where a keyword stands in the Google Play texts, and the Google Play ranks' summary.
import { formats } from '../../format/formats';

export function playFold(text: string | null | undefined): string {
  return (text ?? '')
    .toLocaleLowerCase()
    .normalize('NFKC')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

// Whole-word occurrences; two that would share a space count as one.
export function timesIn(text: string | null | undefined, keyword: string): number {
  const hay = playFold(text);
  const needle = playFold(keyword);
  if (!hay || !needle) return 0;
  return ` ${hay} `.split(` ${needle} `).length - 1;
}

export interface PlayRank {
  queryId: number;
  rank?: number | null;
  total?: number | null;
  at?: number | null;
  before?: number | null;
  failure?: string | null;
}

export function playRanksView(answer: { on: boolean; rows: PlayRank[] } | undefined) {
  const rows = answer?.rows ?? [];
  return {
    on: !!answer?.on || rows.some((r) => !!r.at),
    ranked: rows.filter((r) => !!r.rank).length,
    by: new Map(rows.map((r) => [r.queryId, r])),
  };
}

export function playSummaryLine(used: number, total: number, ranks: { on: boolean; ranked: number }): string {
  const n = formats.n;
  if (ranks.on) return `${n(ranks.ranked)} of ${n(total)} in the first 30 on Google Play, ${n(used)} in your text.`;
  return `${n(used)} of ${n(total)} are in your text. Play ranks are off; turn them on in Settings, Checking.`;
}

export function yesOrDash(count: number, counted = false): string {
  if (count === 0) return '–';
  if (!counted) return 'Yes';
  return count === 1 ? 'Once' : `${formats.n(count)} times`;
}
