import { describe, expect, it } from 'vitest';
import { ideaLine, ideasOf, notesArgs, renameArgs, shownIdea, type IdeaLike } from './logic';

const idea = (id: number, over: Partial<IdeaLike> = {}): IdeaLike => ({
  id,
  kind: 'idea',
  name: `Idea ${id}`,
  tagline: 'A calm timer',
  note: 'first thoughts',
  countries: ['us'],
  keywords: 1,
  ...over,
});

describe('the shown idea', () => {
  const ideas = ideasOf([idea(4), { ...idea(5), kind: 'app' }, idea(6)]);
  it.each([
    ['6', 6],
    ['999', 4],
    [undefined, 4],
    ['5', 4],
  ])('route id %s shows idea %i', (id, shown) => expect(shownIdea(ideas, id)?.id).toBe(shown));
  it('is none without ideas', () => expect(shownIdea([], '1')).toBeUndefined());
});

describe('the line in the list', () => {
  const name = (c: string) => ({ us: 'United States' })[c] ?? c;
  it.each([
    [idea(1), '1 keyword, United States'],
    [idea(1, { keywords: 12, countries: ['us', 'gb', 'de'] }), '12 keywords, 3 countries'],
    [idea(1, { keywords: 0, countries: [] }), '0 keywords, 0 countries'],
  ])('%#', (i, text) => expect(ideaLine(i, name)).toBe(text));
});

describe('what a change sends', () => {
  it('sends nothing for a blank name, and trims the rest, keeping the note', () => {
    expect(renameArgs(idea(3), '   ', 'x')).toBeNull();
    expect(renameArgs(idea(3), '  Calm  ', '  Timer ')).toEqual({ id: 3, name: 'Calm', tagline: 'Timer', note: 'first thoughts' });
  });
  it('sends nothing when the notes are unchanged, else the text with name and tagline', () => {
    expect(notesArgs(idea(3), 'first thoughts')).toBeNull();
    expect(notesArgs(idea(3), 'more')).toEqual({ id: 3, name: 'Idea 3', tagline: 'A calm timer', note: 'more' });
  });
});
