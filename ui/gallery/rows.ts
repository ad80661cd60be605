// Keyword-like rows for the table fixtures; made from a seed so every run sees the same data.
export interface KeywordRow {
  id: number;
  keyword: string;
  country: string;
  rank: number | null;
  change: number;
  popularity: number;
  difficulty: number;
  trend: (number | null)[];
}

const words = (
  'habit tracker daily planner focus timer water reminder budget sleep sounds journal ' +
  'workout meditation calm fasting step counter todo list notes widget calendar reading ' +
  'language learning flash cards recipe meal prep pomodoro mood diary screen time'
).split(' ');
const countries = ['us', 'gb', 'de', 'fr', 'jp', 'br', 'in', 'ca', 'au', 'es'];

export function keywordRows(count: number): KeywordRow[] {
  let seed = 7;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  return Array.from({ length: count }, (_, id) => {
    const n = 1 + Math.floor(next() * 3);
    const keyword = Array.from({ length: n }, () => words[Math.floor(next() * words.length)]).join(' ');
    const base = 1 + Math.floor(next() * 120);
    return {
      id,
      keyword: `${keyword} ${id}`,
      country: countries[id % countries.length],
      rank: next() < 0.15 ? null : base,
      change: Math.round((next() - 0.5) * 12),
      popularity: Math.floor(next() * 100),
      difficulty: Math.floor(next() * 100),
      trend: Array.from({ length: 30 }, () =>
        next() < 0.1 ? null : Math.max(1, base + Math.round((next() - 0.5) * 20)),
      ),
    };
  });
}
