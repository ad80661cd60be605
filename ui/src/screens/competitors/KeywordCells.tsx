// The first two cells of a shared keyword row: the keyword, leading to its page when asked,
// and its popularity as a meter.
import { Meter } from '../../kit';
import { navigate } from '../../state';

interface KeywordOfRow {
  queryId: number;
  text: string;
  popularity?: { state: string; value?: number } | null;
}

export function KeywordCells({ product, row, link = true }: { product: number; row: KeywordOfRow; link?: boolean }) {
  return (
    <>
      <th scope="row">
        {link ? (
          <button type="button" className="d-link" onClick={() => navigate(`/app/${product}/keyword/${row.queryId}`)}>
            {row.text}
          </button>
        ) : (
          row.text
        )}
      </th>
      <td>{row.popularity?.state === 'known' ? <Meter value={row.popularity.value ?? 0} /> : '–'}</td>
    </>
  );
}
