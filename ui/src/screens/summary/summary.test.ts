import { describe, expect, it } from 'vitest';
import { keywordTiles, releaseMarkers } from './logic';
import { unreleasedNumbers } from './SummaryTab';

describe('the summary', () => {
  it('marks each version once, at its newest change, within the chart', () => {
    const changes = [
      { what: 'version', after: '2.0', day: '2026-03-20' },
      { what: 'name', after: 'Focus', day: '2026-03-19' },
      { what: 'version', after: '2.0', day: '2026-03-12' },
      { what: 'version', after: '', day: '2026-03-11' },
      { what: 'version', after: '1.9', day: '2026-03-05' },
      { what: 'version', after: '1.8', day: '2026-02-01' },
    ];
    expect(releaseMarkers(changes, '2026-03-01', 30)).toEqual([
      { index: 19, label: '2.0' },
      { index: 4, label: '1.9' },
    ]);
    // A release on the chart's first day counts; one a day past its end does not.
    expect(releaseMarkers([{ what: 'version', after: '3', day: '2026-03-31' }], '2026-03-01', 30)).toEqual([]);
    expect(releaseMarkers([{ what: 'version', after: '3', day: '2026-03-01' }], '2026-03-01', 30)).toEqual([{ index: 0, label: '3' }]);
  });

  it.each([
    [[1, 30, 2, 0], 2, [1, 15, 1, 0]],
    [[3, 24, 0, 1], 1, [3, 24, 0, 1]],
    [[0, 0, 0, 0], 1, [0, 0, 0, 0]],
    [[100, 0, 0, 0], 5, [20, 0, 0, 0]],
  ])('tiles of %j stand for %i keywords each', (counts, per, tiles) => {
    expect(keywordTiles(counts)).toEqual({ per, tiles });
  });

  it('counts an empty draft as 0 of 30, 30 and 100, and UTF-16 units otherwise', () => {
    expect(unreleasedNumbers({}, { keywords: 4, rivals: [1, 2] } as never)).toEqual([
      ['0 of 30', 'Name'],
      ['0 of 30', 'Subtitle'],
      ['0 of 100', 'Keyword field'],
      ['4', 'Keywords chosen'],
      ['2', 'Competitors'],
    ]);
    expect(unreleasedNumbers({ name: 'Focus 🎯', subtitle: null }, { keywords: 0, rivals: [] } as never)[0][0]).toBe('8 of 30');
  });
});
