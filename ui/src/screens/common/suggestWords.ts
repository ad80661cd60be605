// What the suggestion panels work out from the engine's suggestion lists.

// The words of a text that Apple is asked about, as the user writes it.
export function typedWords(text: string): string[] {
  const seen = new Set<string>();
  for (const piece of text.toLowerCase().split(/[^\p{L}\p{N}]+/u)) {
    if (Array.from(piece).length >= 3) seen.add(piece);
  }
  return [...seen].slice(0, 6);
}

export interface Move {
  kind: 'entered' | 'up' | 'down' | 'left';
  text: string;
  start: string;
  now?: number | null;
  before?: number | null;
}

export function suggestionMove(m: Move): { icon: string; text: string } {
  switch (m.kind) {
    case 'entered':
      return { icon: 'plus', text: `New, number ${m.now}` };
    case 'up':
      return { icon: 'arrow-up', text: `${m.before} to ${m.now}` };
    case 'down':
      return { icon: 'arrow-down', text: `${m.before} to ${m.now}` };
    default:
      return { icon: 'x', text: `Gone, it was ${m.before}` };
  }
}

const fold = (t: string) => t.trim().toLowerCase();

// Where a text stands in one suggestion list (from 1), and the other texts of the list.
export function placeIn(list: readonly string[], text: string): { place: number | null; others: string[] } {
  const wanted = fold(text);
  const at = list.findIndex((t) => fold(t) === wanted);
  return { place: at < 0 ? null : at + 1, others: list.filter((t) => fold(t) !== wanted) };
}
