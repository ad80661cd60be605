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

// The record of an app when it names its store and key, which its card needs; a bare id has
// no card.
export const cardAppOf = (ref: AppRef | CardApp): CardApp | null =>
  ref !== null && typeof ref === 'object' && ref.store && ref.key ? (ref as CardApp) : null;
