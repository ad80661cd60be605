// How the page names a stored store page change.
export interface PageChange {
  id: number;
  day: string;
  country: string;
  what: string;
  before?: string | null;
  after?: string | null;
}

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
