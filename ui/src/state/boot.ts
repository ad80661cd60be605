// The boot answer that every screen reads, and the accessors built on it.
import { useQuery } from '@tanstack/react-query';
import { useParams } from '@tanstack/react-router';
import { useMemo } from 'react';
import {
  engineQuery,
  engineQueryOptions,
  insideShell,
  type AlertRuleSetting,
  type BootData,
  type Country,
  type Library,
  type PlayConsent,
  type Product,
  type Settings,
} from '../engine';

export type { AlertRuleSetting, AlertSettings, BootData, Country, Library, PlayConsent, Product, Settings } from '../engine';

// A change sent to "settings.set": the engine merges records member by member.
export interface SettingsPatch {
  alerts?: { rules?: Record<string, Partial<AlertRuleSetting>>; when?: string };
  playConsent?: PlayConsent | null;
  [key: string]: unknown;
}
// Never stale: only events and changes that name "boot" fetch it again. Inside the shell
// a failure is asked once more, whatever it was.
export const bootQuery = {
  ...engineQueryOptions<BootData>('boot'),
  staleTime: Infinity,
  retry: insideShell ? 1 : 0,
  retryDelay: 300,
};

export function useBootQuery() {
  return useQuery(bootQuery);
}

// Inside the application the boot answer is always there (the start-up screen waits).
export function bootData(): BootData {
  return useBootQuery().data!;
}

export function currentSettings(): Settings {
  return bootData().settings;
}

// Seeded with the boot copy and stale from the start, so the first screen fetches anew.
export function currentLibrary(): Library {
  const boot = bootData();
  const { data } = engineQuery<Library>('library', {}, { initialData: boot.library, initialDataUpdatedAt: 0 });
  return data ?? boot.library;
}

export interface CountryNames {
  all: Country[];
  name: (code: string) => string;
  get: (code: string) => Country | undefined;
}

export function makeCountryNames(all: Country[]): CountryNames {
  const byCode = new Map(all.map((c) => [c.code, c]));
  return {
    all,
    name: (code) => byCode.get(code)?.name ?? code.toUpperCase(),
    get: (code) => byCode.get(code),
  };
}

export function countryNames(): CountryNames {
  const all = bootData().countries;
  return useMemo(() => makeCountryNames(all), [all]);
}

export function currentProduct(): Product | undefined {
  const library = currentLibrary();
  const { id } = useParams({ strict: false }) as { id?: string };
  if (id === undefined) return undefined;
  return library.products.find((p) => p.id === Number(id));
}
