// What the App Store suggests while a search is typed, as several screens show it.
import { useEffect, useState } from 'react';
import { Button, Change, EmptyState, Icon, formats, plural } from '../../kit';
import { engineMutation, engineQuery } from '../../engine';
import { countryNames, debounced } from '../../state';
import { Section } from './layout';
import { placeIn, suggestionMove, typedWords, type Move } from './suggestWords';

export interface Tail {
  at: number | null;
  searches: { place: number; text: string; tracked: boolean }[];
}

export function LongerSearches({ product, text, country }: { product: { id: number }; text: string; country: string }) {
  const tail = engineQuery<Tail[]>('suggest.tail', { product: product.id, country, text });
  const add = engineMutation<unknown, { product: number; text: string; countries: string[] }>('keywords.add', {
    done: 'Added to your keywords',
    refresh: ['keywords', 'suggest.tail', 'library'],
  });
  const first = tail.data?.[0];
  if (!first) return null;
  return (
    <Section title="Longer searches">
      <p className="d-hint">{`What Apple suggests when “${text}” is typed whole.`}</p>
      {first.at === null || first.at === undefined ? (
        <p className="a-soft">Asking Apple…</p>
      ) : first.searches.length === 0 ? (
        <p className="a-soft">Apple suggests nothing after it.</p>
      ) : (
        <ol className="d-suggest-list">
          {first.searches.map((s) => (
            <li key={s.text}>
              <small className="d-suggest-place">{s.place}</small>
              <span className="d-grow">{s.text}</span>
              {s.tracked ? (
                <span className="a-soft">In the table</span>
              ) : (
                <Button
                  size="sm"
                  icon="plus"
                  loading={add.running && add.args?.text === s.text}
                  onClick={() => add.run({ product: product.id, text: s.text, countries: [country] })}
                >
                  Track
                </Button>
              )}
            </li>
          ))}
        </ol>
      )}
    </Section>
  );
}

export interface SuggestEntry {
  start: string;
  country?: string;
  list?: string[] | null;
}

export function CountrySuggestions({ entry, text }: { entry: SuggestEntry; text: string }) {
  if (!entry.list) return <p className="a-soft">Asking Apple for suggestions…</p>;
  const { place, others } = placeIn(entry.list, text);
  return (
    <div className="d-country-suggest">
      <div>{place !== null ? `Apple suggests it, number ${place}` : 'Apple does not suggest it typed whole'}</div>
      {others.length > 0 && <div className="a-soft">{others.slice(0, 6).join(' · ')}</div>}
    </div>
  );
}

export interface Trends {
  moves: Move[];
  yearAgo: { start: string; list: string[]; now: string[] }[];
  seasonFrom: string | null;
}

export function SuggestionNews({ product, country, max = 12 }: { product: { id: number }; country: string; max?: number }) {
  const names = countryNames();
  const trends = engineQuery<Trends>('suggest.trends', { product: product.id, country });
  const data = trends.data;
  if (!data) return null;
  return (
    <div className="d-suggest-news">
      {data.moves.length === 0 ? (
        <EmptyState icon="sparkle" title="No change in Apple's suggestions this week">
          {`Quorvix compares what Apple suggests after your keywords and names in ${names.name(country)} from day to day.`}
        </EmptyState>
      ) : (
        <ul className="d-suggest-list">
          {data.moves.slice(0, max).map((m) => {
            const move = suggestionMove(m);
            return (
              <li key={`${m.kind}-${m.start}-${m.text}`}>
                <Icon name={move.icon} size={14} />
                <span className="d-grow">
                  {m.text} <span className="a-soft">{`after “${m.start}”`}</span>
                </span>
                <span>{move.text}</span>
              </li>
            );
          })}
        </ul>
      )}
      {data.yearAgo.length > 0 ? (
        <>
          <h3 className="t-heading-h5">A year ago this week</h3>
          <ul className="d-suggest-list">
            {data.yearAgo.slice(0, 5).map((y) => {
              const today = new Set((y.now ?? []).map((t) => t.trim().toLowerCase()));
              const gone = y.list.filter((t) => !today.has(t.trim().toLowerCase())).length;
              return (
                <li key={y.start}>
                  <span className="d-grow">{`“${y.start}”: ${y.list.slice(0, 4).join(', ')}`}</span>
                  <span className="a-soft">{gone > 0 ? `${plural(gone, 'search', 'searches')} no longer there` : 'The same today'}</span>
                </li>
              );
            })}
          </ul>
        </>
      ) : data.seasonFrom ? (
        <p className="d-hint">
          {`The same week a year ago shows here from ${formats.date(data.seasonFrom)}, once a year of suggestions is kept.`}
        </p>
      ) : null}
    </div>
  );
}

// One app's name as the App Store suggests it: the product's own, or a competitor's.
export interface Brand {
  own: boolean;
  rivalId?: number | null;
  name: string;
  at: number | null;
  after: string[];
  suggested?: SuggestState | null;
}

export function NameSearches({
  product,
  country,
  competitor,
}: {
  product: { id: number };
  country: string;
  competitor?: number | null;
}) {
  const brands = engineQuery<Brand[]>('suggest.brands', { product: product.id, country });
  const entry = brands.data?.find((b) => (competitor !== null && competitor !== undefined ? b.rivalId === competitor : b.own));
  if (!entry) return null;
  const letters = entry.suggested?.letters;
  return (
    <Section title={`Searches with ${competitor !== null && competitor !== undefined ? 'its' : 'your'} name`}>
      {entry.at === null || entry.at === undefined ? (
        <p className="a-soft">{`Apple is asked about “${entry.name}” with the next checks.`}</p>
      ) : entry.after.length === 0 ? (
        <p className="a-soft">{`Apple suggests nothing after “${entry.name}”.`}</p>
      ) : (
        <>
          <p className="d-hint">
            {`What Apple suggests after “${entry.name}”${letters ? `, which it suggests after ${plural(letters, 'letter')}` : ''}.`}
          </p>
          <ol className="d-suggest-list">
            {entry.after.map((t, i) => (
              <li key={t}>
                <small className="d-suggest-place">{i + 1}</small>
                {t}
              </li>
            ))}
          </ol>
        </>
      )}
    </Section>
  );
}

export interface SuggestState {
  letters: number;
  place: number;
  before?: number | null;
}

// A title, when given, replaces the one that explains the letters.
export function SuggestLetters({ state, title }: { state: SuggestState | null | undefined; title?: string }) {
  if (!state)
    return (
      <span className="d-hint" title={title}>
        Not yet
      </span>
    );
  if (state.letters === 0) return <span title={title ?? 'Apple does not suggest it, even typed whole'}>Not suggested</span>;
  const changed = state.before !== null && state.before !== undefined && state.before !== state.letters;
  return (
    <span
      className="d-suggest-letters"
      title={title ?? `Apple suggests it after ${plural(state.letters, 'letter')}, number ${state.place} in the list`}
    >
      <b>{plural(state.letters, 'letter')}</b> <span className="a-soft">{`#${state.place}`}</span>
      {changed && <Change value={state.before! - state.letters} />}
    </span>
  );
}

export function WordSuggestions({ text, country }: { text: string; country: string }) {
  const settled = debounced(text, 800);
  const words = typedWords(settled);
  const [waiting, setWaiting] = useState(false);
  const lists = engineQuery<SuggestEntry[]>(
    'suggest.lists',
    { starts: words, countries: [country] },
    {
      enabled: words.length > 0,
      placeholderData: (previous) => previous,
      refetchInterval: waiting ? 4000 : false,
    },
  );
  const entries = lists.data ?? [];
  const missing = words.length > 0 && lists.isSuccess && !lists.isPlaceholderData && entries.some((e) => !e.list);
  useEffect(() => setWaiting(missing), [missing]);
  if (words.length === 0) return null;
  return (
    <Section title="What Apple suggests after your words">
      <ul className="d-word-suggest">
        {words.map((w) => {
          const entry = entries.find((e) => e.start.trim().toLowerCase() === w);
          const others = (entry?.list ?? []).filter((t) => t.trim().toLowerCase() !== w).slice(0, 5);
          return (
            <li key={w}>
              <b>{w}</b>{' '}
              <span className="a-soft">{!entry?.list ? 'Asking Apple…' : others.length ? others.join(' · ') : 'Nothing after it'}</span>
            </li>
          );
        })}
      </ul>
    </Section>
  );
}
