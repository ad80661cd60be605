// Apple's popularity of a keyword as a meter, or a dash that says why there is none.
import type { Popularity } from '../../engine';
import { Meter } from '../../kit';
import { fitsItsCell } from '../../table/fits';

export const PopularityCell = fitsItsCell(function PopularityCell({ popularity }: { popularity: Popularity }) {
  if (popularity.state === 'known') return <Meter value={popularity.value ?? 0} />;
  const title =
    popularity.state === 'waiting'
      ? "Apple's number is not here yet"
      : popularity.state === 'not_covered'
        ? 'Apple gives no popularity for this country'
        : 'Apple has no number for this keyword';
  return <span title={title}>–</span>;
});
