// The keyword input's reading of typed and pasted text.
export const wordSeparator = /[,;\n\r\t]/;

export function splitWords(text: string): string[] {
  return text
    .split(wordSeparator)
    .map((p) => p.trim().replace(/\s+/g, ' '))
    .filter((p) => p !== '');
}

// New words after the existing ones; of words equal in lower case the first form stays.
export function mergeWords(words: readonly string[], added: readonly string[]): string[] {
  const seen = new Set(words.map((w) => w.toLowerCase()));
  const out = [...words];
  for (const w of added) {
    const key = w.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(w);
  }
  return out;
}
