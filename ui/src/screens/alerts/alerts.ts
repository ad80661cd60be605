// The alert rules, channels and their rules of use, apart from drawing.

export interface AlertRule {
  id: string;
  title: string;
  text: string;
  choices: { value: number; label: string }[];
  competitor?: boolean;
}

const top = (n: number) => ({ value: n, label: n === 1 ? 'First place' : `Top ${n}` });

export const alertRules: AlertRule[] = [
  { id: 'top', title: 'A keyword reaches the top', text: 'Or falls out of it again', choices: [1, 3, 5, 10, 20, 50].map(top) },
  {
    id: 'move',
    title: 'A sharp move',
    text: 'Up or down since the last check',
    choices: [3, 5, 10, 20, 50].map((n) => ({ value: n, label: `${n} places or more` })),
  },
  { id: 'chart', title: 'Enters a chart in a new country', text: 'First time in the top 100 of its category', choices: [] },
  { id: 'left', title: 'A keyword leaves the results', text: 'Apple no longer returns your app for it', choices: [] },
  {
    id: 'rating',
    title: 'Your average rating drops',
    text: 'In any country you track',
    choices: [0.05, 0.1, 0.2, 0.5].map((n) => ({ value: n, label: `By ${n} or more` })),
  },
  { id: 'review', title: 'A new 1 or 2 star review', text: 'For your own apps, in any country you track', choices: [] },
  { id: 'suggest', title: 'Apple suggests a keyword sooner', text: 'Or starts suggesting it, or no longer does', choices: [] },
  { id: 'passed', title: 'A competitor passes you', text: 'On a keyword you both rank for', choices: [], competitor: true },
  { id: 'rival', title: 'A competitor changes its page', text: 'New version, name or screenshots', choices: [], competitor: true },
];

export const alertChannels = [
  { id: 'computer', label: 'Computer', icon: 'laptop' },
  { id: 'email', label: 'Email', icon: 'envelope-simple' },
  { id: 'telegram', label: 'Telegram', icon: 'telegram-logo' },
] as const;

export interface Rule {
  value: number;
  computer: boolean;
  email: boolean;
  telegram: boolean;
}

export interface Channel {
  id: number | string;
  kind: string;
  confirmed: boolean;
  label: string;
}

export function ruleOf(rules: unknown, id: string): Rule {
  const r = (rules as Record<string, Partial<Rule>> | undefined)?.[id];
  return { value: 0, computer: false, email: false, telegram: false, ...r };
}

// The rule's choices, with a stored value that is none of them added under its bare number.
export function choicesOf(rule: AlertRule, stored: number) {
  const options = rule.choices.map((c) => ({ value: String(c.value), label: c.label }));
  if (rule.choices.length > 0 && !rule.choices.some((c) => c.value === stored)) {
    options.push({ value: String(stored), label: String(stored) });
  }
  return options;
}

export function channelList(answer: unknown): Channel[] {
  if (Array.isArray(answer)) return answer as Channel[];
  const inner = (answer as { channels?: unknown } | null | undefined)?.channels;
  return Array.isArray(inner) ? (inner as Channel[]) : [];
}

export function usable(channel: string, channels: readonly Channel[]): boolean {
  return channel === 'computer' || channels.some((c) => c.kind === channel && c.confirmed);
}

// The six digits of a code as typed, or null.
export function codeDigits(text: string): string | null {
  const digits = text.replace(/\D/g, '');
  return digits.length === 6 ? digits : null;
}
