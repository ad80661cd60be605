// The reviews screens' rules without React: CSV writing, filters sent to the engine, marked
// words and the review topics' numbers.
import { plural } from '../../format/formats';
import { charCount } from '../../state/common';
import type { Review } from '../../engine/answers';

export type { Review, ReviewAnswer } from '../../engine/answers';

// ---- CSV of the files the page builds itself ----

// A leading "=", "+", "-", "@", tab or carriage return would make a spreadsheet read the
// field as a formula, so it gets a "'" in front.
export function csvField(value: unknown): string {
  let text = value === null || value === undefined ? '' : String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
  if (/[",\n\r]/.test(text)) text = `"${text.replace(/"/g, '""')}"`;
  return text;
}

export function csvText(rows: readonly (readonly unknown[])[]): string {
  return rows.map((row) => row.map(csvField).join(',')).join('\r\n');
}

// The review's day in UTC, whatever the computer's zone.
export function utcDate(at: number): string {
  return new Date(at * 1000).toISOString().slice(0, 10);
}

export function reviewsCsv(reviews: readonly Review[], appName: string): string {
  return csvText([
    ['App', 'Date', 'Country', 'Stars', 'Title', 'Review', 'Version', 'Language'],
    ...reviews.map((r) => [appName, utcDate(r.at), r.country, r.stars, r.title, r.body, r.version, r.lang]),
  ]);
}

// A file name without the characters that name folders or drives.
export function exportName(name: string): string {
  return name.replace(/[/\\:]/g, '-');
}

// ---- filters ----

export const starChoices = [
  { value: 'all', label: '1 to 5 stars' },
  { value: '1,2', label: '1 and 2 stars' },
  { value: '3', label: '3 stars' },
  { value: '4,5', label: '4 and 5 stars' },
  { value: '1', label: '1 star' },
  { value: '5', label: '5 stars' },
];

export const orderChoices = [
  { value: 'new', label: 'Newest first' },
  { value: 'lowest', label: 'Lowest first' },
  { value: 'highest', label: 'Highest first' },
];

export function starNumbers(value: string): number[] {
  return value === 'all' ? [] : value.split(',').map(Number);
}

export interface ListFilter {
  country: string;
  stars: string;
  version: string;
  topic: string;
  order: string;
  word: string;
  limit: number;
}

export const firstFilter = (word = ''): ListFilter => ({
  country: 'all',
  stars: 'all',
  version: 'all',
  topic: 'all',
  order: 'new',
  word,
  limit: 40,
});

// The engine's review filter for the list's state and the settled word.
export function sentFilter(f: ListFilter, word: string, offset = 0, limit = f.limit) {
  const all = (v: string) => (v === 'all' ? null : v);
  return {
    country: all(f.country),
    stars: starNumbers(f.stars),
    version: all(f.version),
    topic: all(f.topic),
    text: word.trim() === '' ? null : word.trim(),
    sort: f.order,
    offset,
    limit,
  };
}

export interface EmptyText {
  waiting?: string;
  title: string;
  text: string;
}

// What an empty list says: reviews still queued, or why nothing fits.
export function emptyText(waiting: number, f: ListFilter, word: string): EmptyText {
  const hasWord = word.trim() !== '';
  if (waiting > 0 && !hasWord && f.stars === 'all') {
    return {
      waiting: 'Reading reviews',
      title: 'Reading reviews',
      text:
        waiting === 1
          ? 'One country is still in the queue. They show up here as they come in.'
          : `${waiting} countries are still in the queue. They show up here as they come in.`,
    };
  }
  const filtered = hasWord || f.stars !== 'all' || f.version !== 'all' || f.topic !== 'all';
  return {
    title: filtered ? 'No review fits' : 'No reviews yet',
    text:
      hasWord || f.stars !== 'all'
        ? 'Take a filter away to see more.'
        : 'They are read once a day. Apps with few written reviews may have none in a country.',
  };
}

// The text cut at each case-insensitive occurrence of the word, taken literally.
export function highlightParts(text: string, word: string): { text: string; marked: boolean }[] {
  if (word === '') return [{ text, marked: false }];
  const escaped = word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const parts: { text: string; marked: boolean }[] = [];
  let last = 0;
  for (const m of text.matchAll(new RegExp(escaped, 'gi'))) {
    const at = m.index ?? 0;
    if (at > last) parts.push({ text: text.slice(last, at), marked: false });
    parts.push({ text: m[0], marked: true });
    last = at + m[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), marked: false });
  return parts;
}

export const reviewCount = (n: number) => plural(n, 'review');

// ---- review topics ----

export interface TopicsAnswer {
  lang: string;
  hasTopics: boolean;
  topics: { id: string; name: string; count: number; own: boolean }[];
  apps: {
    app: { id: number; store: string; key: string; name: string; icon?: string | null; developer?: string };
    read: number;
    low: number;
    counts: number[];
  }[];
}

export const topicStarChoices = [
  { value: '1,2', label: '1 and 2 stars' },
  { value: '1,2,3', label: '1 to 3 stars' },
  { value: '4,5', label: '4 and 5 stars' },
];

export const howManyChoices = [
  { value: '200', label: 'Newest 200 each' },
  { value: '1000', label: 'Newest 1,000 each' },
  { value: '0', label: 'All we have' },
];

export function topicFilter(stars: string, lang: string, howMany: string, country: string) {
  const newest = Number(howMany);
  return {
    stars: starNumbers(stars),
    lang,
    newest: newest > 0 ? newest : null,
    country: country === 'all' ? null : country,
  };
}

export const topicTone = (stars: string) => (stars.startsWith('4') ? 'good' : 'low');

// An own topic's id carries its number among other characters.
export function topicNumber(id: string): number {
  return Number(id.replace(/\D/g, ''));
}

// A share that is not nothing never reads as 0 %.
export function sharePercent(count: number, low: number): string {
  if (count === 0) return '–';
  const share = low === 0 ? 0 : count / low;
  return `${Math.max(1, Math.round(share * 100))}%`;
}

// Topic rows by count, the largest first; equal counts keep the answer's order.
export function topicOrder(answer: TopicsAnswer): number[] {
  return answer.topics.map((_, i) => i).sort((a, b) => answer.topics[b].count - answer.topics[a].count);
}

// The apps (indexes) with the highest share above 0 of one topic.
export function bestCells(answer: TopicsAnswer, topic: number): Set<number> {
  const shares = answer.apps.map((a) => (a.low === 0 ? 0 : (a.counts[topic] ?? 0) / a.low));
  const top = Math.max(0, ...shares);
  return new Set(top > 0 ? shares.flatMap((s, i) => (s === top ? [i] : [])) : []);
}

export function topicsCsv(answer: TopicsAnswer, nameOf: (app: TopicsAnswer['apps'][number]['app']) => string): string {
  return csvText([
    ['Topic', ...answer.apps.flatMap((a) => [nameOf(a.app), 'of low reviews'])],
    ...answer.topics.map((t, i) => [t.name, ...answer.apps.flatMap((a) => [a.counts[i] ?? 0, a.low])]),
  ]);
}

// The question for an outside AI chat, and what goes into its address.
export function topicQuestion(appName: string, topicName: string, reviews: readonly Review[]): string {
  const lines = reviews.map((r) => `${r.stars}★ ${r.title}: ${r.body}`);
  return `These are public store reviews of ${appName} about “${topicName}”. Group what people want and quote short examples.\n\n${lines.join('\n')}`;
}

export const chatLimit = 6000;

export function chatText(question: string, n: number): string {
  if (charCount(question) < chatLimit) return question;
  const first = question.split('\n\n')[0];
  return `${first}\n\n(I will paste the ${n} reviews in the next message.)`;
}

export function starsWords(stars: string): string {
  return starNumbers(stars).join(' and ');
}

const languageNames = (() => {
  try {
    return new Intl.DisplayNames(['en'], { type: 'language' });
  } catch {
    return null;
  }
})();

export function languageName(code: string): string {
  try {
    const name = languageNames?.of(code);
    return name && name !== code ? name : code;
  } catch {
    return code;
  }
}
