// What the settings pages compute, apart from drawing.
import type { PlayConsent } from '../../state';

export const settingsPages = [
  { id: 'general', label: 'General', icon: 'gear-six' },
  { id: 'checking', label: 'Checking', icon: 'arrows-clockwise' },
  { id: 'ai', label: 'AI connection', icon: 'plugs-connected' },
  { id: 'data', label: 'Data and backup', icon: 'database' },
  { id: 'privacy', label: 'Privacy', icon: 'shield-check' },
] as const;

export type SettingsPageId = (typeof settingsPages)[number]['id'];

export function pageOf(id: string | undefined): SettingsPageId {
  return settingsPages.find((p) => p.id === id)?.id ?? 'general';
}

export const checkIntervals = [
  { value: '1', label: 'Every day' },
  { value: '2', label: 'Every 2 days' },
  { value: '7', label: 'Once a week' },
];

export const checkHours = Array.from({ length: 24 }, (_, h) => {
  const text = `${String(h).padStart(2, '0')}:00`;
  return { value: text, label: text };
});

export const playRankModes = [
  { value: 'off', label: 'Off' },
  { value: 'proxy', label: 'Only through my proxy' },
  { value: 'proxy_then_own', label: 'My proxy, then my own address' },
  { value: 'own', label: 'From my own address' },
];

export const consentPhrases: Record<string, string> = {
  en: 'I give permission',
  tr: 'İzin veriyorum',
  de: 'Ich stimme zu',
  fr: 'J’accepte',
  es: 'Doy mi permiso',
  it: 'Acconsento',
  pt: 'Dou permissão',
  nl: 'Ik geef toestemming',
  sv: 'Jag godkänner',
  da: 'Jeg giver tilladelse',
  nb: 'Jeg gir tillatelse',
  fi: 'Annan luvan',
  pl: 'Wyrażam zgodę',
  cs: 'Souhlasím',
  ru: 'Я разрешаю',
  uk: 'Я дозволяю',
  ja: '許可します',
  ko: '허용합니다',
  zh: '我同意',
  ar: 'أوافق',
  he: 'אני מאשר',
  hi: 'मैं अनुमति देता हूँ',
  id: 'Saya mengizinkan',
  vi: 'Tôi cho phép',
  th: 'ฉันอนุญาต',
};

export function consentPhrase(language: string | undefined): string {
  const code = (language ?? '').slice(0, 2).toLowerCase();
  return consentPhrases[code] ?? consentPhrases.en;
}

export type ConsentKind = PlayConsent['kind'];

// What picking a Google Play mode leads to: a save, the proxy dialog or the consent dialog.
export type ModeStep =
  | { kind: 'save'; mode: string }
  | { kind: 'proxy'; mode: string }
  | { kind: 'consent'; mode: string; consent: ConsentKind };

// The stored consent is the record of the consent given (its kind, version and time), or none.
export function chooseMode(mode: string, proxyPresent: boolean, storedConsent: PlayConsent | null | undefined): ModeStep {
  if (mode === 'off') return { kind: 'save', mode };
  if (mode !== 'own' && !proxyPresent) return { kind: 'proxy', mode };
  const needed: ConsentKind = mode === 'proxy' ? 'notice' : 'own';
  const given = storedConsent?.kind;
  if (given === 'own' || given === needed) return { kind: 'save', mode };
  return { kind: 'consent', mode, consent: needed };
}

// Today's run as a field of squares: at most about 280, each standing for step searches.
export function squares(total: number, done: number) {
  const step = Math.max(1, Math.ceil(total / 280));
  const count = total > 0 ? Math.ceil(total / step) : 0;
  const full = Math.floor(done / step);
  return { step, count, full, next: total > done ? full : -1 };
}

export function squareHint(step: number): string {
  return step === 1 ? 'One square is one keyword in one country.' : `One square is ${step} searches.`;
}

// For a POSIX shell: one single-quoted word, each ' written as '\''.
export function quotedProgram(path: string): string {
  return `'${path.replaceAll("'", `'\\''`)}'`;
}

export function clientCommand(client: string, program: string): string {
  const p = `${quotedProgram(program)} --mcp`;
  if (client === 'codex') return `codex mcp add quorvix -- ${p}`;
  if (client === 'gemini') return `gemini mcp add --scope user quorvix ${p}`;
  return `claude mcp add --scope user quorvix -- ${p}`;
}

// "http://127.0.0.1:4790/mcp" → "127.0.0.1:4790".
export function hostPort(address: string): string {
  return address.replace(/^[a-z]+:\/\//i, '').replace(/\/.*$/, '');
}

export const aiClients = [
  { id: 'claude-code', name: 'Claude Code', brand: 'claude-code', setup: 'command' },
  { id: 'claude-desktop', name: 'Claude Desktop', brand: 'claude', setup: 'file' },
  { id: 'cursor', name: 'Cursor', brand: 'cursor', setup: 'file' },
  { id: 'codex', name: 'Codex', brand: 'codex', setup: 'command' },
  { id: 'gemini', name: 'Gemini CLI', brand: 'gemini', setup: 'command' },
] as const;

// The mark of the last client seen: the first whose id before its "-" is in the name.
export function lastClientMark(name: string): string | undefined {
  const lower = name.toLowerCase();
  return aiClients.find((c) => lower.includes(c.id.split('-')[0]))?.brand;
}

export function megabytes(bytes: number): string {
  const mb = bytes / 1_000_000;
  return `${bytes < 10_000_000 ? mb.toFixed(1) : Math.round(mb)} MB`;
}

// The home folder shown as "~": on Linux /home/NAME, on a Mac /Users/NAME, on Windows
// C:\Users\NAME.
export function shortPath(path: string): string {
  return path.replace(/^(\/home\/[^/]+|\/Users\/[^/]+|[A-Z]:\\Users\\[^\\]+)(?=[/\\]|$)/, '~');
}

export function failedRetryLabel(count: number): string {
  return count === 1 ? 'Try it again' : 'Try them again';
}
