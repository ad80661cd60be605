// The view choices that outlive a restart, under the local-storage key "quorvix-ui".
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export type Platform = 'iphone' | 'ipad' | 'mac';
export type Store = 'ios' | 'play';

export interface UiFields {
  narrow: boolean;
  platform: Platform;
  country: Record<string, string>;
  stores: Record<string, Store[]>;
  table: Record<string, unknown>;
  lastApp: number | null;
  researchCountry: string | null;
  chartsCategory: string;
}

export interface UiState extends UiFields {
  set: (patch: Partial<UiFields>) => void;
}

export const uiDefaults: UiFields = {
  narrow: false,
  platform: 'iphone',
  country: {},
  stores: {},
  table: {},
  lastApp: null,
  researchCountry: null,
  chartsCategory: '6007',
};

const fieldNames = Object.keys(uiDefaults) as (keyof UiFields)[];

// Stored as {"state": the fields, "version": 1}. A stored object of another version is
// left alone: with no migration given, the middleware keeps the defaults and logs an error.
export function makeUiState() {
  return create<UiState>()(
    persist((set) => ({ ...uiDefaults, set: (patch) => set(patch) }), {
      name: 'quorvix-ui',
      version: 1,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => Object.fromEntries(fieldNames.map((k) => [k, s[k]])) as unknown as UiFields,
    }),
  );
}

export const uiState = makeUiState();
