// The answers recorded from a real engine (ui/recorded, written by `make answers`), for tests
// that need an answer as the engine shapes it. Each call gives a fresh copy to change at will.
interface RecordedFile {
  method: string;
  args: unknown;
  answer: unknown;
}

const files = import.meta.glob<RecordedFile>('../recorded/*.json', { eager: true, import: 'default' });

// The answer recorded as <method>[.<case>].json; ui/tests/answers.check.ts checks that it
// fits the page's type for it.
export function recordedAnswer<T>(name: string): T {
  const file = files[`../recorded/${name}.json`];
  if (!file) throw new Error(`No answer is recorded as "${name}" in ui/recorded.`);
  return JSON.parse(JSON.stringify(file.answer)) as T;
}
