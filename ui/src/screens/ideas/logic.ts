// The ideas screen's rules: which idea is shown, its line in the list, and when a change is sent.
import { plural } from '../../format/formats';

export interface IdeaLike {
  id: number;
  kind: string;
  name: string;
  tagline: string;
  note: string;
  countries: string[];
  keywords: number;
}

export const ideasOf = <P extends { kind: string }>(products: readonly P[]) => products.filter((p) => p.kind === 'idea');

// An id that names no idea shows the first.
export function shownIdea<P extends { id: number }>(ideas: readonly P[], id: string | undefined): P | undefined {
  return ideas.find((i) => String(i.id) === id) ?? ideas[0];
}

export function ideaLine(idea: IdeaLike, countryName: (code: string) => string): string {
  const where = idea.countries.length === 1 ? countryName(idea.countries[0]) : plural(idea.countries.length, 'country', 'countries');
  return `${plural(idea.keywords, 'keyword')}, ${where}`;
}

export function renameArgs(idea: IdeaLike, name: string, tagline: string) {
  const trimmed = name.trim();
  if (!trimmed) return null;
  return { id: idea.id, name: trimmed, tagline: tagline.trim(), note: idea.note };
}

export function notesArgs(idea: IdeaLike, text: string) {
  if (text === idea.note) return null;
  return { id: idea.id, name: idea.name, tagline: idea.tagline, note: text };
}
