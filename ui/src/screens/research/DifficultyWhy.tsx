import { Section } from '../common';

// Where a keyword's difficulty comes from.
export function DifficultyWhy({ difficulty }: { difficulty: { value: number; fromRatings: number; fromNames: number } | null | undefined }) {
  if (!difficulty) return null;
  return (
    <Section title={`Why difficulty is ${difficulty.value}`}>
      <dl className="d-research-why">
        <dt>From their ratings</dt>
        <dd>{Math.round(difficulty.fromRatings)} of 80</dd>
        <dt>From their names</dt>
        <dd>{difficulty.fromNames} of 20</dd>
      </dl>
      <p className="d-muted">Counted from the first ten apps. The same rule for every keyword and every country.</p>
    </Section>
  );
}
