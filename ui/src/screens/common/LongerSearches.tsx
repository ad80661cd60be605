import { engineMutation, engineQuery } from '../../engine';
import { Button } from '../../kit';
import type { Product } from '../../state';
import { Section } from './layout';

interface Tail {
  at?: number | null;
  searches: { place: number; text: string; tracked: boolean }[];
}

// What Apple suggests after a keyword typed whole, with a way to track each suggestion.
export function LongerSearches({ product, text, country }: { product: Pick<Product, 'id'>; text: string; country: string }) {
  const tail = engineQuery<Tail[]>('suggest.tail', { product: product.id, country, text });
  const track = engineMutation<unknown, { product: number; text: string; countries: string[] }>('keywords.add', {
    done: 'Added to your keywords',
    refresh: ['keywords', 'suggest.tail', 'library'],
  });
  const first = tail.data?.[0];
  if (!first) return null;
  return (
    <Section title="Longer searches">
      <p className="d-muted">{`What Apple suggests when “${text}” is typed whole.`}</p>
      {!first.at ? (
        <p className="d-muted">Asking Apple…</p>
      ) : first.searches.length === 0 ? (
        <p className="d-muted">Apple suggests nothing after it.</p>
      ) : (
        <ol className="d-longer">
          {first.searches.map((s) => (
            <li key={s.text}>
              <small className="d-muted">{s.place}</small>
              <span>{s.text}</span>
              {s.tracked ? (
                <small className="d-muted">In the table</small>
              ) : (
                <Button
                  size="sm"
                  kind="ghost"
                  icon="plus"
                  loading={track.running && track.args?.text === s.text}
                  onClick={() => track.run({ product: product.id, text: s.text, countries: [country] })}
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
