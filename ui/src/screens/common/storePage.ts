// What the store page panels work out from a stored store page.
import type { StoreApp } from '../../engine';
import { formats } from '../../format/formats';

export interface StoreRecord {
  store?: 'ios' | 'play';
  key?: string;
  name?: string;
  subtitle?: string | null;
  developer?: string;
  icon?: string | null;
  url?: string | null;
  price?: string | null;
  rating?: number | null;
  ratings?: number | null;
  categories?: { id?: string; name: string }[];
  version?: string | null;
  updated?: string | null;
  released?: string | null;
  languages?: string[];
  sizeBytes?: number | null;
  installs?: string | null;
  age?: string | null;
  screenshots?: string[];
}

export interface StorePage {
  app: StoreApp;
  country?: string;
  info: StoreRecord;
}

export const fieldLimits = {
  ios: { name: 30, subtitle: 30, description: 4000 },
  play: { name: 30, subtitle: 80, description: 4000 },
} as const;

const stopWords = new Set(['and', 'the', 'for', 'with', 'your', 'you', 'of', 'a', 'an', 'to', 'in', 'on', 'by', 'my', 'or', '&']);

// The distinct words of a page's name and subtitle, in the order they first appear.
export function titleWords(page: { name?: string | null; subtitle?: string | null } | null | undefined): string[] {
  const text = `${page?.name ?? ''} ${page?.subtitle ?? ''}`.replace(/İ/g, 'i').toLowerCase();
  const seen = new Set<string>();
  for (const piece of text.split(/[^\p{L}\p{N}']+/u)) {
    if (Array.from(piece).length > 1 && !stopWords.has(piece)) seen.add(piece);
  }
  return [...seen];
}

const english = new Intl.Collator('en');
let displayNames: Intl.DisplayNames | undefined;

function languageName(code: string): string {
  try {
    displayNames ??= new Intl.DisplayNames(['en'], { type: 'language' });
    return displayNames.of(code) ?? code;
  } catch {
    // Not a language code the platform knows.
    return code;
  }
}

// Each language once, by its English name, in English order: codes differ in case between
// the stores' records.
export function languageNames(codes: readonly string[] | null | undefined): string[] {
  const names = new Set((codes ?? []).map((c) => languageName(c.trim())).filter((n) => n !== ''));
  return [...names].sort(english.compare);
}

export function sizeText(bytes: number | null | undefined): string {
  return bytes === null || bytes === undefined ? '' : `${Math.round(bytes / 1_000_000)} MB`;
}

const validTime = (t: string | null | undefined) => !!t && !Number.isNaN(new Date(t).getTime());

export function shortDate(t: string | null | undefined): string {
  if (!validTime(t)) return '';
  return formats.date(t!).replace(/^(\d+ )(\p{L}{3})\p{L}*/u, '$1$2');
}

export function monthYear(t: string | null | undefined): string {
  if (!validTime(t)) return '';
  return new Intl.DateTimeFormat('en-GB', { month: 'short', year: 'numeric' }).format(new Date(t!));
}

export { validTime };
