// The keywords table's rank, change and suggestion cells, shared with the Google Play table.
import { Change } from '../../kit';
import { rankOf } from '../../state';
import { fitsItsCell } from '../../table/fits';
import type { KeywordRow } from './logic';

export const RankCell = fitsItsCell(function RankCell({ rank, change }: { rank: KeywordRow['rank']; change?: number | null }) {
  const n = rankOf(rank);
  const small =
    rank.state === 'not_in_results' ? 'Not in results' : rank.state === 'failed' ? 'Could not check' : 'Waiting';
  return (
    <span className="d-rank">
      <b>{n ?? '–'}</b>
      {rank.state === 'ranked' ? <Change value={change} /> : <small>{small}</small>}
    </span>
  );
});

export function SuggestLetters({ s }: { s: KeywordRow['suggested'] }) {
  if (!s) return <span className="d-muted">–</span>;
  if (!s.letters) return <span className="d-muted">Not suggested</span>;
  return (
    <span>
      {s.letters} {s.letters === 1 ? 'letter' : 'letters'}
      {s.place ? `, #${s.place}` : ''}
    </span>
  );
}
