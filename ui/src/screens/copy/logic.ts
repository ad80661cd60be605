// The store listing's fields, languages and the rules that measure a draft against them.
import type { Store } from '../../state';
import { charCount } from '../../state/common';

export { charCount };

export interface ListingField {
  id: string;
  label: string;
  limit: number;
  half?: boolean;
  rows?: number;
}

export const listingFields: Record<Store, ListingField[]> = {
  ios: [
    { id: 'name', label: 'Name', limit: 30, half: true },
    { id: 'subtitle', label: 'Subtitle', limit: 30, half: true },
    { id: 'keywords', label: 'Keyword field', limit: 100 },
    { id: 'promo', label: 'Promotional text', limit: 170, rows: 2 },
    { id: 'description', label: 'Description', limit: 4000, rows: 12 },
    { id: 'whats_new', label: 'What’s new', limit: 4000, rows: 3 },
  ],
  play: [
    { id: 'title', label: 'Name', limit: 30 },
    { id: 'short', label: 'Short description', limit: 80 },
    { id: 'full', label: 'Full description', limit: 4000, rows: 14 },
    { id: 'whats_new', label: 'What’s new', limit: 500, rows: 3 },
  ],
};

export const storeNames: Record<Store, string> = { ios: 'App Store', play: 'Google Play' };

// With both stores side by side, the long texts get less height.
export const shownRows = (field: ListingField, both: boolean) =>
  field.rows !== undefined && both && field.rows > 6 ? 8 : field.rows;

export const storeLanguages: { code: string; label: string; flag: string }[] = [
  ['en-US', 'English (US)', 'us'], ['en-GB', 'English (UK)', 'gb'], ['en-AU', 'English (Australia)', 'au'],
  ['en-CA', 'English (Canada)', 'ca'], ['ar-SA', 'Arabic', 'sa'], ['ca', 'Catalan', 'es'],
  ['zh-Hans', 'Chinese (Simplified)', 'cn'], ['zh-Hant', 'Chinese (Traditional)', 'tw'], ['hr', 'Croatian', 'hr'],
  ['cs', 'Czech', 'cz'], ['da', 'Danish', 'dk'], ['nl-NL', 'Dutch', 'nl'], ['fi', 'Finnish', 'fi'],
  ['fr-FR', 'French', 'fr'], ['fr-CA', 'French (Canada)', 'ca'], ['de-DE', 'German', 'de'], ['el', 'Greek', 'gr'],
  ['he', 'Hebrew', 'il'], ['hi', 'Hindi', 'in'], ['hu', 'Hungarian', 'hu'], ['id', 'Indonesian', 'id'],
  ['it', 'Italian', 'it'], ['ja', 'Japanese', 'jp'], ['ko', 'Korean', 'kr'], ['ms', 'Malay', 'my'],
  ['no', 'Norwegian', 'no'], ['pl', 'Polish', 'pl'], ['pt-BR', 'Portuguese (Brazil)', 'br'],
  ['pt-PT', 'Portuguese (Portugal)', 'pt'], ['ro', 'Romanian', 'ro'], ['ru', 'Russian', 'ru'], ['sk', 'Slovak', 'sk'],
  ['es-MX', 'Spanish (Mexico)', 'mx'], ['es-ES', 'Spanish (Spain)', 'es'], ['sv', 'Swedish', 'se'],
  ['th', 'Thai', 'th'], ['tr', 'Turkish', 'tr'], ['uk', 'Ukrainian', 'ua'], ['vi', 'Vietnamese', 'vn'],
].map(([code, label, flag]) => ({ code, label, flag }));

// The country a draft is measured against: the language's own, when the product tracks it.
export function measureCountry(lang: string, countries: readonly string[]): string {
  const flag = storeLanguages.find((l) => l.code === lang)?.flag;
  if (flag && countries.includes(flag)) return flag;
  return countries[0] ?? 'us';
}

export type Fields = Record<string, string>;

export interface StoredPage {
  name?: string | null;
  subtitle?: string | null;
  description?: string | null;
  whatsNew?: string | null;
}

export function fieldsFromPage(store: Store, page: StoredPage | null | undefined): Fields {
  if (!page) return {};
  const ids = store === 'ios' ? ['name', 'subtitle', 'description', 'whats_new'] : ['title', 'short', 'full', 'whats_new'];
  const texts = [page.name, page.subtitle, page.description, page.whatsNew];
  return Object.fromEntries(ids.map((id, i) => [id, texts[i] ?? '']));
}

export function listingWords(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => w !== '');
}

// Characters as people count them: an emoji is one.

export function copyAllText(stores: readonly Store[], fieldsOf: (store: Store) => Fields): string {
  return stores
    .map((store) => {
      const fields = fieldsOf(store);
      return listingFields[store].map((f) => `${f.label}\n${fields[f.id] ?? ''}`).join('\n\n');
    })
    .join('\n\n');
}

// The words of the covering fields: what a keyword must be made of to count as covered.
export function coverWords(store: Store, fields: Fields): Set<string> {
  const ids = store === 'ios' ? ['name', 'subtitle', 'keywords'] : ['title', 'short', 'full'];
  return new Set(ids.flatMap((id) => listingWords(fields[id] ?? '')));
}

export function missingText(keyword: string, words: Set<string>): string {
  const missing = listingWords(keyword).filter((w) => !words.has(w));
  return `Missing: ${missing.length ? [...new Set(missing)].join(', ') : 'the whole phrase'}`;
}

export interface Report {
  fields: { id: string; length: number; limit: number; over: boolean }[];
  repeats: { word: string; fields: string[] }[];
  covered: string[];
  missing: string[];
}

export function lengthOf(report: Report | undefined, id: string, text: string): number {
  return report?.fields.find((f) => f.id === id)?.length ?? charCount(text);
}

export function repeatsIn(report: Report | undefined, id: string): string[] {
  return (report?.repeats ?? []).filter((r) => r.fields.includes(id)).map((r) => r.word);
}

export interface CoverRow {
  text: string;
  covered: boolean;
  popularity: number;
}

// Not covered first, then the most searched.
export function coverOrder(report: Report, popularityOf: (text: string) => number): CoverRow[] {
  const rows = [
    ...report.missing.map((text) => ({ text, covered: false, popularity: popularityOf(text) })),
    ...report.covered.map((text) => ({ text, covered: true, popularity: popularityOf(text) })),
  ];
  return rows.sort((a, b) => Number(a.covered) - Number(b.covered) || b.popularity - a.popularity);
}

export function aiQuestion(store: Store, product: string, field: ListingField): string {
  return `Use Quorvix. Read my ${storeNames[store]} draft, keywords and competitors of ${product}, then save three ${field.label.toLowerCase()} suggestions of at most ${field.limit} characters as drafts, each with one sentence saying why.`;
}

// The words competitors put in their names that the draft lacks, the most used first.
export function theirWords(titles: readonly string[][], ours: Set<string>, limit = 18): { word: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const words of titles) for (const w of new Set(words)) if (!ours.has(w)) counts.set(w, (counts.get(w) ?? 0) + 1);
  return [...counts.entries()]
    .map(([word, count]) => ({ word, count }))
    .sort((a, b) => b.count - a.count)
    .slice(0, limit);
}

// One save a pause after the last edit; each edit moves the save further out.
export function createAutosave(save: (fields: Fields) => void, delay = 800) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    edit(fields: Fields) {
      clearTimeout(timer);
      timer = setTimeout(() => {
        timer = undefined;
        save(fields);
      }, delay);
    },
    cancel() {
      clearTimeout(timer);
      timer = undefined;
    },
  };
}
