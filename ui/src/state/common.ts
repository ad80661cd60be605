// Small functions that every screen uses.
import { useEffect, useState } from 'react';
import { dayText, type TimeValue } from '../format/formats';
import { outsideSites } from './sites';
import type { RankState } from '../engine/answers';

export type { RankState } from '../engine/answers';

export function rankOf(rank: RankState | null | undefined): number | undefined {
  if (rank?.state === 'ranked') return rank.rank;
  if (rank?.state === 'failed') return rank.last;
  return undefined;
}

// Lengths the user reads as characters count code points, so an emoji is one and is never
// cut in half (half of one is not text: the engine refuses a body that holds it).
export const charCount = (text: string | null | undefined) => [...(text ?? '')].length;
export const firstChars = (text: string, n: number) => [...text].slice(0, n).join('');

export const platformLabels: Record<string, string> = { iphone: 'iPhone', ipad: 'iPad', mac: 'Mac' };

export function reachText(reach: { state: string; value?: number } | null | undefined): string {
  switch (reach?.state) {
    case 'known':
      return String(reach.value);
    case 'not_covered':
      return 'Not covered';
    case 'waiting':
      return 'Waiting';
    default:
      return 'No Apple data';
  }
}

export interface StoreApp {
  store: 'ios' | 'play';
  key: string;
}

export function storeLink(app: StoreApp, country = 'us'): string {
  if (app.store === 'ios') return `${outsideSites.appStore}/${country}/app/id${app.key}`;
  const q = new URLSearchParams({ id: app.key, gl: country.toUpperCase() });
  return `${outsideSites.googlePlay}/store/apps/details?${q}`;
}

const separators = /\s*[:：–—|｜]\s*|\s+-\s+/;

// The brand part of a store title.
export function shortName(title: string): string {
  const [head = '', tail] = title.split(separators).map((p) => p.trim());
  const brand =
    tail !== undefined && tail !== '' && !/\s/.test(tail) && /\s/.test(head) && /^[A-Za-z0-9]/.test(tail)
      ? tail
      : head;
  return brand || title;
}

export function timeLeftText(seconds: number): string {
  if (seconds < 60) return 'less than a minute';
  if (seconds < 5400) return `about ${Math.round(seconds / 60)} min`;
  return `about ${Math.round(seconds / 3600)} hours`;
}

const dayOf = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

export function today(): string {
  return dayOf(new Date());
}

// n days from the start day on, counted from noon so that clock changes skip no day.
export function dayList(start: string, n: number): string[] {
  const [y, m, d] = start.split('-').map(Number);
  return Array.from({ length: n }, (_, i) => dayOf(new Date(y, m - 1, d + i, 12)));
}

const collator = new Intl.Collator('en-US');

export function compareBy<T>(key: (row: T) => string | number | null | undefined, direction: string) {
  const sign = direction === 'asc' ? 1 : -1;
  return (a: T, b: T) => {
    const x = key(a);
    const y = key(b);
    const xMissing = x === null || x === undefined;
    const yMissing = y === null || y === undefined;
    if (xMissing || yMissing) return xMissing === yMissing ? 0 : xMissing ? 1 : -1;
    const order = typeof x === 'number' && typeof y === 'number' ? x - y : collator.compare(String(x), String(y));
    return sign * order;
  };
}

export function relativeDay(time: TimeValue, withTime = false): string {
  return dayText(time, Date.now(), withTime).replace(/^(Today|Yesterday)/, (w) => w.toLowerCase());
}

export function usingPrefix(question: string): string {
  if (question.toLowerCase().includes('quorvix')) return question;
  return `Using Quorvix, ${question.charAt(0).toLowerCase()}${question.slice(1)}`;
}

export function debounced<T>(value: T, delay = 450): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(t);
  }, [value, delay]);
  return settled;
}

export const periodOptions = [
  { value: '1', label: 'Since yesterday' },
  { value: '7', label: 'Last 7 days' },
  { value: '30', label: 'Last 30 days' },
  { value: '90', label: 'Last 90 days' },
] as const;

// The shown screen's export, run by the command "export".
export function onExport(handler: () => void) {
  useEffect(() => {
    window.addEventListener('quorvix-export', handler);
    return () => window.removeEventListener('quorvix-export', handler);
  }, [handler]);
}
