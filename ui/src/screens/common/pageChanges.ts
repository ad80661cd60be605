// How the page names a stored store page change.
import type { PageChange } from '../../engine/answers';

export type { PageChange } from '../../engine/answers';

export function changeIcon(what: string): string {
  return { version: 'storefront', screenshots: 'image' }[what] ?? 'note-pencil';
}

export function changeTitle(c: Pick<PageChange, 'what' | 'after'>): string {
  const after = c.after ?? '';
  switch (c.what) {
    case 'version':
      return `Version ${after}`;
    case 'screenshots':
      return 'Screenshots changed';
    case 'description':
      return 'Description rewritten';
    case 'name':
      return `Name is now “${after || 'empty'}”`;
    case 'subtitle':
      return `Subtitle is now “${after || 'empty'}”`;
    default:
      return `${c.what} is now “${after}”`;
  }
}

// How a change's body shows: both texts (folded or open), the after text as a hint, or none.
export function changeBody(what: string): 'folded' | 'open' | 'hint' | null {
  return { description: 'folded', name: 'open', subtitle: 'open', screenshots: 'hint' }[what] as
    | 'folded'
    | 'open'
    | 'hint'
    | null ?? null;
}

// The hint under "Screenshots changed": the engine's text, or for a stored list of screenshot
// addresses their number, since a row of addresses tells a person nothing.
export function screenshotsHint(after: string | null | undefined): string {
  const text = after ?? '';
  try {
    const list: unknown = JSON.parse(text);
    if (Array.isArray(list)) return list.length === 1 ? '1 screenshot' : `${list.length} screenshots`;
  } catch {
    // not a list: the text as the engine wrote it
  }
  return text;
}
