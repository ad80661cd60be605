// Every number, amount, day, date and clock time of the page is written here. Numbers follow
// "en-US" and days, dates and times "en-GB", whatever the computer's settings; times are shown
// in the computer's time zone.

export type TimeValue = number | string | Date;

const toDate = (t: TimeValue) => (t instanceof Date ? t : new Date(t));

// What stands in for a time that is not one: an engine text such as a week's name, nothing
// at all, a number out of range. No screen may fall over on it.
const dash = '–';
const isTime = (t: unknown) =>
  (typeof t === 'number' || typeof t === 'string' || t instanceof Date) && !Number.isNaN(toDate(t).getTime());

const whole = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
const compact = new Intl.NumberFormat('en-US', {
  notation: 'compact',
  maximumFractionDigits: 1,
});
const dollars = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });

// Date formats read the time zone when they are made, so they are made on each call; a
// changed zone (tests, a travelling laptop) is then honoured at once.
const dateText = (t: TimeValue, options: Intl.DateTimeFormatOptions) =>
  isTime(t) ? new Intl.DateTimeFormat('en-GB', options).format(toDate(t)) : dash;

export const formats = {
  n: (v: number) => whole.format(v),
  short: (v: number) => compact.format(v),
  usd: (cents: number) => dollars.format(cents / 100),
  one: (v: number) => v.toFixed(1),
  day: (t: TimeValue) => dateText(t, { day: 'numeric', month: 'short' }),
  date: (t: TimeValue) => dateText(t, { day: 'numeric', month: 'long', year: 'numeric' }),
  time: (t: TimeValue) => dateText(t, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
};

export function plural(count: number, word: string, many = `${word}s`): string {
  return `${formats.n(count)} ${count === 1 ? word : many}`;
}

const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

export function dayText(time: TimeValue, now: TimeValue = Date.now(), withTime = false): string {
  if (!isTime(time) || !isTime(now)) return dash;
  const t = toDate(time);
  const n = toDate(now);
  // Rounded, so the 23- or 25-hour day of a summer-time change still counts as one.
  const d = Math.round((midnight(n) - midnight(t)) / 86_400_000);
  let text: string;
  if (d === 0) text = 'Today';
  else if (d === 1) text = 'Yesterday';
  else if (d >= 2 && d <= 6 && !withTime) text = `${d} days ago`;
  else text = t.getFullYear() === n.getFullYear() ? formats.day(t) : formats.date(t);
  return withTime ? `${text}, ${formats.time(t)}` : text;
}

export function agoText(time: TimeValue, now: TimeValue = Date.now()): string {
  if (!isTime(time) || !isTime(now)) return dash;
  const s = Math.max(0, (toDate(now).getTime() - toDate(time).getTime()) / 1000);
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86_400) return `${Math.floor(s / 3600)} h ago`;
  const text = dayText(time, now).toLowerCase();
  return /^\d/.test(text) && !text.endsWith(' days ago') ? `on ${text}` : text;
}
