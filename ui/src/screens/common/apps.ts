// A store app as the engine's answers name it: an app id alone, or a record of the app.
export type AppRef =
  | number
  | { id: number; store?: 'ios' | 'play'; key?: string; name?: string; icon?: string | null; developer?: string }
  | null
  | undefined;

// A store app with what its card needs to reach the store: its store and key.
export interface CardApp {
  id: number;
  store: 'ios' | 'play';
  key: string;
  name?: string;
  developer?: string;
  icon?: string | null;
  category?: string | null;
}

export const appIdOf = (ref: AppRef): number | null =>
  ref === null || ref === undefined ? null : typeof ref === 'number' ? ref : ref.id;

export const appIconOf = (ref: AppRef): string | null | undefined =>
  ref !== null && typeof ref === 'object' ? ref.icon : undefined;

// The one picture of a product or a competitor wherever it is drawn: its App Store app's
// icon, else its Google Play app's (an App Store app may have none yet).
export const productIconOf = (p: { ios?: AppRef; play?: AppRef } | null | undefined): string | null | undefined =>
  appIconOf(p?.ios) ?? appIconOf(p?.play);

// The record of an app when it names its store and key, which its card needs; a bare id has
// no card.
export const cardAppOf = (ref: AppRef | CardApp): CardApp | null =>
  ref !== null && typeof ref === 'object' && ref.store && ref.key ? (ref as CardApp) : null;

// A product's or competitor's app in one store, as the library names it.
export interface StoreAppRef {
  id: number;
  store: 'ios' | 'play';
  key: string;
  name?: string;
  icon?: string | null;
}

// The App Store app if there is one, else the Google Play app.
export const storeAppOf = (p: { ios: StoreAppRef | null; play: StoreAppRef | null }) => p.ios ?? p.play ?? null;
