import { foldForSearch } from '../../overlays/OptionList';
import type { Country } from '../../state';

// A country matches an empty search, a search inside its name, or its code.
export function countryMatches(country: Country, search: string): boolean {
  const q = search.trim();
  if (!q) return true;
  return foldForSearch(country.name).includes(foldForSearch(q)) || country.code === q.toLowerCase();
}
