import { QueryClientProvider } from '@tanstack/react-query';
import { render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { queryCache } from '../../engine';
import { ToastHost } from '../../overlays/Toast';
import { recordedAnswer } from '../../../tests/recorded';
import { AppStoreSummary } from './SummaryTab';

afterEach(() => queryCache.clear());

// The summary of app 7 in the United States, over the chart answer given.
function renderSummary(charts: unknown) {
  queryCache.setQueryData(['boot', {}], { countries: [{ code: 'us', name: 'United States' }] });
  queryCache.setQueryData(['app.charts', { app: 7, countries: ['us'], country: 'us', days: 30 }], charts);
  const product = { id: 1, kind: 'app', name: 'Focus', ios: { id: 7 }, play: null, rivals: [], countries: ['us'] } as never;
  render(
    <QueryClientProvider client={queryCache}>
      <ToastHost>
        <AppStoreSummary product={product} app={7} country="us" days={7} />
      </ToastHost>
    </QueryClientProvider>,
  );
}

describe('the App Store summary', () => {
  it('says in one line that the app is in no chart today, with no column headings over nothing', async () => {
    const charts = recordedAnswer<{ countries: unknown[] }>('app.charts');
    charts.countries = [];
    renderSummary(charts);
    const section = screen.getByText('Where you chart').closest('section')!;
    within(section).getByText('In no chart today.');
    expect(within(section).queryByText('Grossing')).toBeNull();
  });

  it('says when the charts are read while the app has none yet', async () => {
    // The app's page is not read yet: the engine has no chart answer for it.
    renderSummary(null);
    const section = screen.getByText('Store charts and releases').closest('section')!;
    within(section).getByText('The charts are read once a day. The line starts after the first time.');
  });
});
