// The texts and rules of the keyword, note and import dialogs, the standing questions and the
// crash report.
import { formats } from '../../format/formats';
import type { AlertRuleSetting, AlertSettings } from '../../state';
import { keywordCount, searchCount } from './logic';

export { addedToast } from '../common/addedToast';

const minutes = (searches: number) =>
  searches > 9 ? `about ${formats.n(Math.ceil(searches / 10))} minutes` : 'about a minute';

export function addHint(words: number, countries: number): [string, string] {
  const searches = words * countries;
  return [
    `${keywordCount(words)} in ${formats.n(countries)} ${countries === 1 ? 'country' : 'countries'}`,
    searches === 0 ? 'Each keyword is one search in each country' : `${searchCount(searches)}, ${minutes(searches)}`,
  ];
}

// Hints first, then starters, without repeats and chosen words, at most 12.
export function suggestionList(hints: readonly string[], starters: readonly string[], chosen: readonly string[]): string[] {
  const taken = new Set(chosen.map((w) => w.toLowerCase()));
  const out: string[] = [];
  for (const text of [...hints, ...starters]) {
    const key = text.toLowerCase();
    if (taken.has(key)) continue;
    taken.add(key);
    out.push(text);
    if (out.length === 12) break;
  }
  return out;
}

export type Role = 'keyword' | 'country' | 'tags' | 'note';
export type Columns = Record<Role, number | null>;
export const roles: Role[] = ['keyword', 'country', 'tags', 'note'];
const noRoles: Columns = { keyword: null, country: null, tags: null, note: null };

export function roleOf(columns: Columns | null | undefined, index: number): Role | 'skip' {
  return roles.find((r) => columns?.[r] === index) ?? 'skip';
}

// The chosen role takes the column from whichever role held it.
export function assignRole(inForce: Columns | null | undefined, index: number, role: Role | 'skip'): Columns {
  const next: Columns = { ...noRoles, ...(inForce ?? {}) };
  for (const r of roles) if (next[r] === index) next[r] = null;
  if (role !== 'skip') next[role] = index;
  return next;
}

export function skipLabel(columnName: string): string {
  return /popul|diffic|rank/i.test(columnName) ? 'Skip, we ask the store' : 'Skip';
}

export interface BadRow {
  line: number;
  text: string;
  why: string;
}

export const shownBadRows = (bad: readonly BadRow[]) => bad.slice(0, 50);

export function importLine(columns: Columns, country: string): string {
  if (columns.keyword === null || columns.keyword === undefined) return 'Choose which column has the keywords.';
  if (columns.country === null || columns.country === undefined)
    return `The file has no country, so they go to ${country.toUpperCase()}. History starts today.`;
  return 'Files from other tools have no rank history, so yours starts today.';
}

export function importHint(good: number | undefined): string {
  if (!good) return 'A CSV file from Astro or any other tool';
  return `${searchCount(good)}, ${minutes(good)}`;
}

export const columnName = (name: string, index: number) => (name.trim() ? name : `Column ${index + 1}`);

export interface StatusLike {
  progress?: { finished?: unknown; running?: boolean; done?: number } | null;
  [key: string]: unknown;
}

// Once, after a finished run that did at least one search and with none running.
export function notifyShows(asked: boolean, status: StatusLike | undefined): boolean {
  const p = status?.progress;
  if (asked || !p) return false;
  return !!p.finished && !p.running && (p.done ?? 0) > 0;
}

// "Not now": every stored rule as it is, with desktop notices off.
export function noticesOff(alerts: AlertSettings | undefined): Record<string, AlertRuleSetting> {
  const rules = Object.entries(alerts?.rules ?? {});
  return Object.fromEntries(rules.map(([name, rule]) => [name, { ...rule, computer: false }]));
}

export function crashText(report: { message: string; stack?: string | null }, version: string, os: string): string {
  const blocks = [report.message, `Quorvix ${version}, ${os}`];
  if (report.stack) blocks.push(report.stack);
  return blocks.join('\n\n');
}
