// The engine's answers as the page reads them. They are checked against answers recorded
// from a real engine (ui/recorded, written by `make answers`) in ui/tests/answers.check.ts,
// which also checks the answer types that still live beside the screens and pieces that
// read them.

// What JSON can carry of a declared answer type: a text, number or truth value of any
// value (a recorded text is a string, not one of a few strings), tuples as lists, and
// records by name holding some of the names. A recorded answer must be assignable to the
// JsonShape of the type the page reads it as.
export type JsonShape<T> = T extends string
  ? string
  : T extends number
    ? number
    : T extends boolean
      ? boolean
      : T extends null | undefined
        ? T
        : T extends readonly (infer U)[]
          ? JsonShape<U>[]
          : T extends object
            ? string extends keyof T
              ? // A record by name: JSON holds some names, not every one.
                { [K in keyof T]: JsonShape<T[K]> | undefined }
              : { [K in keyof T]: JsonShape<T[K]> }
            : T;

export interface Country {
  code: string;
  name: string;
  [key: string]: unknown;
}
// The App Store's suggestions while a word is typed ("hints").
export type Hints = string[];
// A start word from an app's name or subtitle ("starters").
export interface StartWord {
  text: string;
  from: string;
}

// A file an export made, for the page to save ("export.keywords", "export.history", ...).
export interface ExportFile {
  name: string;
  text: string;
}
// What adding or copying keywords made: the new tracked rows, and those already there.
export interface AddedKeywords {
  tracked: number[];
  already?: unknown[];
}
export interface ImportDone {
  added: number;
}
// How many searches the checks make and may make a minute ("checks.coverage").
export interface CheckCoverage {
  searches: number;
  perMinute: number;
}
export interface Outbox {
  waiting: number;
}
export interface DeeplKey {
  has: boolean;
}
// The crash report waiting for the user's answer, or none.
export type CrashReport = { message: string; stack?: string | null } | null;
// One country's share of the running check ("status.countries").
export interface CountryProgress {
  country: string;
  done: number;
  total: number;
}
// One source's queue and pace ("status.sources").
export interface SourceStatus {
  source: string;
  label: string;
  waiting: number;
  until?: number | null;
  perMinute: number;
}
// A ticket or reply handed over: whether it reached the maker's server yet.
export interface SentTicket {
  sent: boolean;
}
export interface SavedDraft {
  savedAt?: number;
}

// An app of a store as the library names it.
export interface StoreApp {
  id: number;
  key: string;
  name: string;
  developer: string;
  icon: string | null;
  category: string | null;
  store: string;
}
export interface Product {
  id: number;
  kind: string;
  name: string;
  tagline: string;
  note: string;
  ios: StoreApp | null;
  play: StoreApp | null;
  folderId: number | null;
  paused: boolean;
  colour: number;
  countries: string[];
  platforms: string[];
  rivals: unknown[];
  keywords: number;
  createdAt: number;
}
export interface Library {
  products: Product[];
  folders: { id: number; name: string }[];
}
// One alert rule as the engine stores it: its threshold and its delivery channels.
export interface AlertRuleSetting {
  value: number;
  computer: boolean;
  email: boolean;
  telegram: boolean;
}
// The rules are keyed by rule name, not listed.
export interface AlertSettings {
  rules: Record<string, AlertRuleSetting>;
  when: string;
}
// The consent given for Google Play checks: its kind, the text's version and when.
export interface PlayConsent {
  kind: 'own' | 'notice';
  version: number;
  at: string;
}
export interface Settings {
  onboarded?: boolean;
  country?: string;
  alerts?: AlertSettings;
  playRanks?: string;
  playConsent?: PlayConsent | null;
  playProxy?: string | null;
  [key: string]: unknown;
}
export interface BootData {
  version: string;
  os: string;
  settings: Settings;
  library: Library;
  status: Record<string, unknown>;
  countries: Country[];
  config: { minVersion?: string; notice?: unknown; [key: string]: unknown } | null;
  dataPath: string;
}

// Where an app stands for a keyword: ranked, not in the list, failed (with the last rank) or waiting.
export interface RankState {
  state: string;
  rank?: number;
  last?: number;
  total?: number;
}

// A tracked keyword as the keywords table reads it ("keywords.table"), its popularity and suggestion.
export interface Popularity {
  state: string;
  value?: number;
}

export interface Suggested {
  letters?: number | null;
  place?: number | null;
  before?: number | null;
}

export interface KeywordRow {
  id: number;
  queryId: number;
  text: string;
  translation?: string | null;
  note: string;
  country: string;
  platform: string;
  tags: number[];
  rank: RankState;
  change?: number | null;
  total?: number | null;
  popularity: Popularity;
  difficulty?: { value: number; fromRatings?: number; fromNames?: number } | null;
  suggested?: Suggested | null;
  trend: (number | null)[];
  top: number[];
  checkedAt?: number | null;
  checking: boolean;
  failure?: string | null;
}

// The first places of a keyword in one country, as the compare answer gives them ("compare").
export interface TopAppInfo {
  id: number;
  name: string;
  icon?: string | null;
}

export interface CompareRow {
  country: string;
  waiting?: boolean;
  detail?: { checkedAt?: number | null; top?: { rank: number; app: number | TopAppInfo }[] } | null;
}

// A keyword's first places and its ranks in the product's countries ("keyword").
export interface TopEntry {
  rank: number;
  app: { id: number; name: string; icon?: string | null } | number;
  ratings?: number | null;
  fromRatings?: number;
  fromName?: number;
}
export interface KeywordDetail {
  queryId: number;
  keywordId: number;
  country: string;
  checkedAt?: number | null;
  difficulty?: { value: number; fromRatings: number; fromNames: number } | null;
  top: TopEntry[];
  countries: { country: string; rank: RankState }[];
}

// The runner's status: the check in progress, what slows it, when the next one starts ("status").
export interface Slowed {
  source: string;
  label: string;
  until: number;
}

export interface RunnerStatus {
  progress: {
    total: number;
    done: number;
    running: boolean;
    waitingPages: number;
    finished: number | null;
    failed: number;
  };
  left: number;
  paused: boolean;
  online: boolean;
  onBattery: boolean;
  slowed: Slowed[];
  nextCheck: number;
  broken: string[];
}

// A stored change of a store page ("page.changes").
export interface PageChange {
  id: number;
  day: string;
  country: string;
  what: string;
  before?: string | null;
  after?: string | null;
}

// An app's ratings over the days and countries asked ("app.ratings"), and the ratings of the
// product and its competitors in one country ("sides"). A slot holds no number where none was seen.
export type Slot = number | null;

export interface RatingsCountry {
  country: string;
  average: Slot;
  count: number;
  gained: Slot;
  trend: Slot[];
}

export interface RatingsView {
  from: string;
  newPerDay: Slot[];
  total: number;
  stars: number[] | null;
  countries: RatingsCountry[];
}

export interface SideRow {
  rivalId: number | null;
  app: { id: number; name?: string; icon?: string | null } | null;
  name?: string;
  page: { info?: { rating?: number | null; ratings?: number | null; name?: string } | null } | null;
  play: { info?: { rating?: number | null; ratings?: number | null; name?: string } | null } | null;
}

// Where an app stands in its category's top lists over the days asked ("app.charts").
export interface ChartLine {
  kind: 'free' | 'paid' | 'grossing';
  points: Slot[];
  now: Slot;
  checked: boolean;
}

export interface ChartCountry {
  country: string;
  free: Slot;
  paid: Slot;
  grossing: Slot;
  freeChange: Slot;
  paidChange: Slot;
  grossingChange: Slot;
  checked: boolean;
}

export interface ChartsView {
  from: string;
  lines: ChartLine[];
  category: string;
  categoryName: string;
  categories: { id: string; name: string }[];
  paidApp: boolean;
  countries: ChartCountry[];
  around: { rank: number; app: { id: number; name?: string; icon?: string | null; developer?: string } }[];
}

// One page of an app's reviews with its sums ("app.reviews").
export interface Review {
  id: number;
  country: string;
  stars: number;
  title: string;
  body: string;
  version: string | null;
  at: number;
  lang: string;
  isNew: boolean;
  topics: string[];
}

export interface ReviewAnswer {
  rows: Review[];
  total: number;
  average: number | null;
  since: string | null;
  stars: number[];
  versions: { version: string; count: number; average: number | null }[];
  topics: { id: string; name: string; count: number }[];
}
