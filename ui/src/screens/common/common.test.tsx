import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import countries from '../../../../core/countries.json';
import { countryMatches } from './countries';
import { Stars } from './layout';
import { SuggestLetters } from './Suggestions';
import { mergeWords, splitWords } from './words';
import { WordsInput } from './WordsInput';

function Words({ start = [] as string[] }) {
  const [words, setWords] = useState(start);
  return (
    <>
      <WordsInput words={words} onChange={setWords} label="Keywords" placeholder="Type keywords" />
      <output>{JSON.stringify(words)}</output>
    </>
  );
}
const shown = () => JSON.parse(screen.getByRole('status').textContent ?? '[]') as string[];
const input = () => screen.getByRole('textbox', { name: 'Keywords' });

describe('WordsInput', () => {
  it('adds the pieces of a paste, keeping the first form of equal words', () => {
    render(<Words />);
    const pasted = fireEvent.paste(input(), {
      clipboardData: { getData: () => 'sleep, Sleep ;meditation\tcalm  music' },
    });
    expect(pasted).toBe(false);
    expect(shown()).toEqual(['sleep', 'meditation', 'calm music']);
    expect(screen.getByRole('button', { name: 'Remove calm music' })).toBeTruthy();
  });

  it('adds on Enter, ignores Enter in an empty input and removes the last word with Backspace', () => {
    render(<Words start={['focus']} />);
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(shown()).toEqual(['focus']);
    fireEvent.change(input(), { target: { value: 'yoga' } });
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(shown()).toEqual(['focus', 'yoga']);
    expect((input() as HTMLInputElement).value).toBe('');
    fireEvent.keyDown(input(), { key: 'Backspace' });
    expect(shown()).toEqual(['focus']);
  });

  it('adds the whole input once it holds a separator, and on leaving it', () => {
    render(<Words />);
    fireEvent.change(input(), { target: { value: 'run club,' } });
    expect(shown()).toEqual(['run club']);
    fireEvent.change(input(), { target: { value: '  walk  ' } });
    fireEvent.blur(input());
    expect(shown()).toEqual(['run club', 'walk']);
  });

  it('reads pieces as the input does', () => {
    expect(splitWords(' a ,, b\n\r c;  ')).toEqual(['a', 'b', 'c']);
    expect(mergeWords(['Sleep'], ['sleep', 'nap', 'NAP'])).toEqual(['Sleep', 'nap']);
  });
});

describe('country search', () => {
  const names = (q: string) => countries.filter((c) => countryMatches(c, q)).map((c) => c.name);
  it('finds "Türkiye" for "turk" beside the other names', () => {
    expect(names('turk').sort()).toEqual(['Turkmenistan', 'Turks & Caicos Islands', 'Türkiye']);
  });
  it('finds Germany by its code for "de" and every name holding those letters', () => {
    const found = names('de');
    expect(found).toContain('Germany');
    expect(found).toEqual(countries.filter((c) => c.code === 'de' || c.name.toLowerCase().includes('de')).map((c) => c.name));
  });
  it('matches everything for an empty search', () => {
    expect(names('  ')).toHaveLength(countries.length);
  });
});

describe('Stars', () => {
  it('fills the rounded number of stars', () => {
    const { container } = render(<Stars value={3.5} />);
    expect(screen.getByRole('img', { name: '3.5 of 5 stars' })).toBeTruthy();
    expect(container.querySelectorAll('svg')).toHaveLength(5);
  });
});

describe('SuggestLetters', () => {
  it('shows each state, and a given title in place of its own', () => {
    const states: [Parameters<typeof SuggestLetters>[0]['state'], string, string][] = [
      [null, 'Not yet', ''],
      [{ letters: 0, place: 0 }, 'Not suggested', 'Apple does not suggest it, even typed whole'],
      [{ letters: 3, place: 2, before: 5 }, '3 letters #2', 'Apple suggests it after 3 letters, number 2 in the list'],
    ];
    for (const [state, text, title] of states) {
      const own = render(<SuggestLetters state={state} />);
      const shown = own.container.firstElementChild!;
      expect(shown.textContent, text).toContain(text);
      expect(shown.getAttribute('title') ?? '', text).toBe(title);
      own.unmount();
      const named = render(<SuggestLetters state={state} title="“Calm”" />);
      expect(named.container.firstElementChild!.getAttribute('title'), text).toBe('“Calm”');
      named.unmount();
    }
  });
});
