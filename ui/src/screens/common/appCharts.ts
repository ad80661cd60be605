// The series of the charts answer, its day labels and the App Store's category table.
import { formats } from '../../format/formats';
import { dayList } from '../../state/common';
import type { ChartCountry, ChartLine, Slot } from '../../engine/answers';

export type { ChartCountry, ChartLine, ChartsView, Slot } from '../../engine/answers';

export interface ChartSeries {
  id: ChartLine['kind'];
  label: string;
  values: Slot[];
  main: boolean;
  colour: string;
  now: Slot;
}

const labels = { free: 'Top free', paid: 'Top paid', grossing: 'Top grossing' } as const;
const holds = (l: ChartLine) => l.points.some((p) => p !== null && p > 0);

export function mainKind(lines: readonly ChartLine[]): 'free' | 'paid' {
  const free = lines.some((l) => l.kind === 'free' && holds(l));
  const paid = lines.some((l) => l.kind === 'paid' && holds(l));
  return free || !paid ? 'free' : 'paid';
}

export function chartLines(lines: readonly ChartLine[]): ChartSeries[] {
  const main = mainKind(lines);
  return lines
    .filter((l) => l.kind === main || l.kind === 'grossing')
    .map((l) => ({
      id: l.kind,
      label: labels[l.kind],
      values: l.points.map((p) => (p ? p : null)),
      main: l.kind === main,
      colour: l.kind === main ? 'var(--bg-brand)' : 'var(--text-primary)',
      now: l.now,
    }));
}

export function chartDayLabels(from: string, n: number): string[] {
  return dayList(from, n).map((day, i) => {
    if (i === n - 1) return 'Today';
    const [y, m, d] = day.split('-').map(Number);
    return formats.day(new Date(y, m - 1, d, 12));
  });
}

export const appCategories = [
  ['36', 'All apps'], ['6018', 'Books'], ['6000', 'Business'], ['6022', 'Catalogs'],
  ['6026', 'Developer Tools'], ['6017', 'Education'], ['6016', 'Entertainment'], ['6015', 'Finance'],
  ['6023', 'Food & Drink'], ['6014', 'Games'], ['6027', 'Graphics & Design'], ['6013', 'Health & Fitness'],
  ['6012', 'Lifestyle'], ['6021', 'Magazines & Newspapers'], ['6020', 'Medical'], ['6011', 'Music'],
  ['6010', 'Navigation'], ['6009', 'News'], ['6008', 'Photo & Video'], ['6007', 'Productivity'],
  ['6006', 'Reference'], ['6024', 'Shopping'], ['6005', 'Social Networking'], ['6004', 'Sports'],
  ['6003', 'Travel'], ['6002', 'Utilities'], ['6001', 'Weather'],
].map(([id, name]) => ({ id, name }));

export const gameCategories = [
  ['7001', 'Action'], ['7002', 'Adventure'], ['7004', 'Board'], ['7005', 'Card'], ['7006', 'Casino'],
  ['7003', 'Casual'], ['7009', 'Family'], ['7011', 'Music'], ['7012', 'Puzzle'], ['7013', 'Racing'],
  ['7014', 'Role Playing'], ['7015', 'Simulation'], ['7016', 'Sports'], ['7017', 'Strategy'],
  ['7018', 'Trivia'], ['7019', 'Word'],
].map(([id, name]) => ({ id, name }));

export const categoryOptions = [
  ...appCategories.map((c) => ({ value: c.id, label: c.name })),
  ...gameCategories.map((c) => ({ value: c.id, label: c.name, group: 'Games' })),
];

// The column's place of a country row: paid for a paid app, else free.
export function mainPlace(c: ChartCountry, paidApp: boolean): { place: Slot; change: Slot } {
  return paidApp ? { place: c.paid, change: c.paidChange } : { place: c.free, change: c.freeChange };
}

export function countryNote(c: ChartCountry): string | null {
  if (!c.checked) return 'Waiting';
  return c.free === null && c.paid === null && c.grossing === null ? 'Not in the top 100' : null;
}
