// The words most searched last week in one country.
import { useState } from 'react';
import { engineQuery } from '../../engine';
import { Button, EmptyState, Loader, Meter, SearchBox } from '../../kit';
import { countryNames, debounced, navigate } from '../../state';
import { CountryPicker, LoadError } from '../common';
import { ResearchLayout, type WayProps } from './ResearchLayout';
import { TrackButton } from './TrackButton';
import { halves, weekText, type PopularAnswer } from './logic';

export function PopularSearchesWay({ country, product, pick, tabs }: WayProps) {
  const names = countryNames();
  const [typed, setTyped] = useState('');
  const like = debounced(typed.trim().toLowerCase(), 250);
  const popular = engineQuery<PopularAnswer>('popular', { country, like, limit: 500 }, { placeholderData: (prev) => prev });
  const right = <CountryPicker value={country} onChange={pick} tracked={product?.countries ?? []} />;
  const rows = popular.data?.rows ?? [];

  let body;
  if (popular.isError) body = <LoadError error={popular.error} again={() => void popular.refetch()} />;
  else if (!popular.data) body = <Loader size={22} />;
  else if (rows.length === 0) {
    body = like ? (
      <EmptyState icon="magnifying-glass" title={`No popular search with “${like}”`} />
    ) : popular.data.covered === false ? (
      <EmptyState icon="info" title={`Apple gives no popularity for ${names.name(country)}`}>
        We leave it empty instead of guessing. Ranks, ratings and charts still work.
      </EmptyState>
    ) : (
      <EmptyState
        icon="cloud-slash"
        title="This week’s list is not here yet"
        actions={
          <Button icon="arrows-clockwise" onClick={() => void popular.refetch()}>
            Look again
          </Button>
        }
      >
        It comes from our server once a week. Everything else works without it.
      </EmptyState>
    );
  } else {
    body = (
      <div className="d-popular">
        {halves(rows).map((half, k) => (
          <table key={k} className="d-research-table">
            <thead>
              <tr>
                <th aria-label="Place" />
                <th>Keyword</th>
                <th>Popularity</th>
                <th aria-label="Add" />
              </tr>
            </thead>
            <tbody>
              {half.map(({ row: [text, value], place }) => (
                <tr key={text}>
                  <td className="d-muted">{place}</td>
                  <td>
                    <button type="button" className="d-link" onClick={() => navigate(`/research?q=${encodeURIComponent(text)}`)}>
                      <b>{text}</b>
                    </button>
                  </td>
                  <td>
                    <Meter value={value} />
                  </td>
                  <td>
                    <TrackButton text={text} country={country} size="sm" />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        ))}
      </div>
    );
  }

  return (
    <ResearchLayout right={right} tabs={tabs}>
      <div className="d-popular-tools">
        <span>The words people searched most last week, from Apple Ads</span>
        {popular.data?.week && <span className="d-muted">Week of {weekText(popular.data.week)}</span>}
        <SearchBox label="Filter keywords" placeholder="Filter keywords" value={typed} onChange={setTyped} />
      </div>
      {body}
    </ResearchLayout>
  );
}
