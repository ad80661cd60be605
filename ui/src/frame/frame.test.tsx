import { QueryClientProvider } from '@tanstack/react-query';
import { RouterProvider, createMemoryHistory } from '@tanstack/react-router';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastHost } from '../overlays/Toast';
import { pictureUrl, queryCache, type BootData, type Library } from '../engine';
import { recordedAnswer } from '../../tests/recorded';
import { BootScreen } from './BootScreen';
import { NotifyQuestion } from './DialogHost';
import { frameAction } from './AppFrame';
import { makeRouter } from './routes';
import { savedName } from './savedName';

const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

// Engine calls answer from the table; the event stream stays open.
function mockEngine(answers: Record<string, () => Response>) {
  const spy = vi.fn((url: string, init?: RequestInit) => {
    if (url === '/engine/events' || !init?.body) return new Promise<Response>(() => undefined);
    const { method } = JSON.parse(String(init?.body)) as { method: string };
    return Promise.resolve(answers[method]?.() ?? answer(404, { code: 'NOT_FOUND', message: 'No method.' }));
  });
  vi.stubGlobal('fetch', spy);
  return spy;
}

const calls = (spy: ReturnType<typeof mockEngine>) =>
  spy.mock.calls
    .filter(([url]) => url === '/engine/call')
    .map(([, init]) => JSON.parse(String(init?.body)) as { method: string; args: unknown });

const wrap = (ui: React.ReactNode) =>
  render(
    <QueryClientProvider client={queryCache}>
      <ToastHost>{ui}</ToastHost>
    </QueryClientProvider>,
  );

// The router resets the scroll position, which jsdom does not draw.
window.scrollTo = () => undefined;

afterEach(() => {
  queryCache.clear();
  vi.unstubAllGlobals();
});

// The frame is drawn once the start-up screen has the boot answer: an empty library's, as
// the engine answers it.
const emptyBoot = recordedAnswer<BootData>('boot.empty');
const boot = { ...emptyBoot, settings: { onboarded: true } };

describe('routes', () => {
  beforeEach(() => {
    mockEngine({});
    queryCache.setQueryData(['boot', {}], boot);
  });

  it.each([
    ['/', '/overview'],
    ['/nothing', '/nothing'],
    ['/app/3/keyword/sleep%20sounds', '/app/3/keyword/sleep sounds'],
  ])('opening %s shows %s inside the frame', async (path, landed) => {
    const router = makeRouter(createMemoryHistory({ initialEntries: [path] }));
    wrap(<RouterProvider router={router} />);
    await waitFor(() => expect(router.state.location.pathname).toBe(landed));
    expect(await screen.findByRole('navigation', { name: 'Sidebar' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Go to the page' })).toBeTruthy();
  });

  it.each([
    ['/research?q=3.0', { q: '3.0' }],
    ['/research?q=1e3&country=gb', { q: '1e3', country: 'gb' }],
    ['/research?q=%22calm%22', { q: '"calm"' }],
    ['/research?q=true&tab=007', { q: 'true', tab: '007' }],
    ['/research?q=%7B%22a%22%3A1%7D', { q: '{"a":1}' }],
    ['/research?q=null', { q: 'null' }],
    ['/research?constructor=a&q=b&q=c', { constructor: 'a', q: 'b' }],
  ])('keeps the search of %s as the text that was written', async (path, search) => {
    const router = makeRouter(createMemoryHistory({ initialEntries: [path] }));
    wrap(<RouterProvider router={router} />);
    await waitFor(() => expect(router.state.location.pathname).toBe('/research'));
    expect(router.state.matches.at(-1)?.search).toEqual(search);
    // A search written back into the address reads back the same.
    await act(() => router.navigate({ to: '/research', search } as never));
    expect(router.state.matches.at(-1)?.search).toEqual(search);
  });

  it.each(['constructor', 'toString', '__proto__', 'hasOwnProperty', 'nothing'])(
    'shows the keywords tab for the unknown tab id %s',
    async (tab) => {
      const product = { id: 3, kind: 'app', name: 'Calm', ios: null, play: null, countries: ['us'], rivals: [], folderId: null, paused: false };
      const library = { products: [product], folders: [] };
      queryCache.setQueryData(['boot', {}], { ...boot, library });
      mockEngine({ library: () => answer(200, library) });
      const router = makeRouter(createMemoryHistory({ initialEntries: [`/app/3/${tab}`] }));
      wrap(<RouterProvider router={router} />);
      expect(await screen.findByRole('heading', { name: 'Calm' })).toBeTruthy();
      expect(screen.queryByText('This page could not be shown')).toBeNull();
      expect(screen.getByRole('tab', { name: 'Keywords' }).getAttribute('aria-selected')).toBe('true');
    },
  );

  it('draws a product with the same picture in the sidebar and on its page', async () => {
    // Its App Store app has no icon yet; its Google Play app has one.
    const icon = 'https://play.example/calm.png';
    const product = {
      id: 3, kind: 'app', name: 'Calm', countries: ['us'], rivals: [], folderId: null, paused: false,
      ios: { id: 1, store: 'ios', key: '1700000001', name: 'Calm', icon: null },
      play: { id: 2, store: 'play', key: 'app.calm', name: 'Calm', icon },
    };
    const library = { products: [product], folders: [] };
    queryCache.setQueryData(['boot', {}], { ...boot, library });
    mockEngine({ library: () => answer(200, library) });
    const router = makeRouter(createMemoryHistory({ initialEntries: ['/app/3/keywords'] }));
    wrap(<RouterProvider router={router} />);
    const heading = await screen.findByRole('heading', { name: 'Calm' });
    const sidebar = screen.getByRole('navigation', { name: 'Sidebar' });
    const pictureOf = (e: Element | null) => e?.querySelector('img.a-apptile')?.getAttribute('src') ?? null;
    const row = within(sidebar).getByRole('button', { name: 'Calm' }).closest('.d-nav-row');
    expect(pictureOf(row)).toBe(pictureUrl(icon, 20));
    expect(pictureOf(heading.closest('.d-layout-row'))).toBe(pictureUrl(icon, 40));
  });

  it('shows the overview for unknown paths and the keyword of a keyword path', async () => {
    // A product with both stores and one of its keywords, as the engine answers them.
    const library = recordedAnswer<Library>('library');
    const detail = recordedAnswer<{ queryId: number; text: string }>('keyword.detail');
    queryCache.setQueryData(['boot', {}], { ...boot, library });
    mockEngine({ library: () => answer(200, library), 'keyword.detail': () => answer(200, detail) });
    const router = makeRouter(createMemoryHistory({ initialEntries: ['/nothing/at/all'] }));
    wrap(<RouterProvider router={router} />);
    expect(await screen.findByRole('heading', { name: 'Overview' })).toBeTruthy();
    await act(() => router.navigate({ to: `/app/${library.products[0].id}/keyword/${detail.queryId}` } as never));
    expect(await screen.findByRole('heading', { name: detail.text })).toBeTruthy();
  });
});

describe('start-up', () => {
  it('shows the rescue for DATA_DAMAGED, with the engine message', async () => {
    mockEngine({ boot: () => answer(500, { code: 'DATA_DAMAGED', message: 'The data file could not be opened.' }) });
    wrap(<BootScreen />);
    expect(await screen.findByRole('heading', { name: 'Your data file is damaged' })).toBeTruthy();
    expect(
      screen.getByText(
        'The data file could not be opened. Choose a backup to continue with. The damaged file is kept next to it.',
      ),
    ).toBeTruthy();
    // Outside the program there is nobody to list backups: the failure is shown.
    expect(await screen.findByText('That did not work.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Show my data' })).toBeTruthy();
  });

  it.each(['DATA_TOO_NEW', 'INTERNAL', 'DISK_FULL'])('shows the open failure for %s', async (code) => {
    const spy = mockEngine({ boot: () => answer(500, { code, message: `Engine says ${code}.` }) });
    wrap(<BootScreen />);
    expect(await screen.findByRole('heading', { name: 'Quorvix could not open' })).toBeTruthy();
    expect(screen.getByText(`Engine says ${code}.`)).toBeTruthy();
    // Outside the program a failed boot is not asked again by itself.
    expect(spy.mock.calls.filter(([url]) => url === '/engine/call')).toHaveLength(1);
    act(() => screen.getByRole('button', { name: 'Try again' }).click());
    await waitFor(() => expect(spy.mock.calls.filter(([url]) => url === '/engine/call')).toHaveLength(2));
  });

  it('shows the splash while the engine answers', () => {
    vi.stubGlobal('fetch', () => new Promise(() => undefined));
    wrap(<BootScreen />);
    expect(screen.getByRole('status', { name: 'Opening Quorvix' })).toBeTruthy();
  });
});

describe('the frame', () => {
  it.each([
    ['C:\\Users\\a\\Downloads\\keywords.csv', 'Downloads/keywords.csv'],
    ['/home/a/Documents/share.png', 'Documents/share.png'],
    ['keywords.csv', 'keywords.csv'],
  ])('says where %s was saved', (path, name) => expect(savedName(path)).toBe(name));

  it.each([
    ['ai-change with undo null: the text alone', { type: 'ai-change', text: 'Claude added 3 keywords', undo: null }, 'Claude added 3 keywords', false],
    ['ai-change with an undo id: the text with Undo', { type: 'ai-change', text: 'Claude added a tag', undo: 5 }, 'Claude added a tag', true],
    ['notify outside the program: a toast', { type: 'notify', title: 'Rank up', body: 'sleep is 3rd' }, 'Rank up. sleep is 3rd', false],
    ['toast: its text', { type: 'toast', text: 'Backup made', kind: 'plain' }, 'Backup made', false],
  ])('acts on %s', (_, event, text, undo) => {
    const toast = vi.fn();
    frameAction(event, toast);
    expect(toast).toHaveBeenCalledTimes(1);
    expect(toast.mock.calls[0][0].text).toBe(text);
    expect(!!toast.mock.calls[0][0].action).toBe(undo);
  });

  it('changes nothing for an unknown event', () => {
    const toast = vi.fn();
    frameAction({ type: 'something-new' }, toast);
    expect(toast).not.toHaveBeenCalled();
  });
});

describe('start-up inside the program', () => {
  afterEach(() => {
    delete window.quorvixShell;
    vi.resetModules();
  });

  it('asks a failed boot once more before the open failure shows', async () => {
    // The modules read the shell's interface when they load, so they are loaded afresh.
    vi.resetModules();
    const invoke = vi.fn(async (command: string) => {
      if (command === 'call') throw { code: 'INTERNAL', message: 'Still opening.' };
      return null;
    });
    window.quorvixShell = { invoke, listen: async () => () => undefined };
    const { BootScreen: InShell } = await import('./BootScreen');
    const { queryCache: cache } = await import('../engine');
    const { QueryClientProvider: Provider } = await import('@tanstack/react-query');
    render(
      <Provider client={cache}>
        <InShell />
      </Provider>,
    );
    expect(await screen.findByRole('heading', { name: 'Quorvix could not open' })).toBeTruthy();
    expect(screen.getByText('Still opening.')).toBeTruthy();
    expect(invoke.mock.calls.filter(([command]) => command === 'call')).toHaveLength(2);
    cache.clear();
  });
});

// The alert settings as the engine keeps and answers them (rules by name), with desktop
// notices on for every rule.
const engineAlerts = recordedAnswer<BootData>('boot').settings.alerts!;
for (const rule of Object.values(engineAlerts.rules)) rule.computer = true;
const finishedStatus = {
  ...boot.status,
  progress: { running: false, total: 3, done: 3, failed: 0, shared: 0, waitingPages: 0, started: 1700000000, finished: 1700000060 },
};

describe('the notification question', () => {
  beforeEach(() => localStorage.removeItem('quorvix-asked'));

  it('"Not now" turns desktop notices off for every rule, keeping the rest of each rule', async () => {
    queryCache.setQueryData(['boot', {}], { ...boot, settings: { onboarded: true, alerts: engineAlerts } });
    const spy = mockEngine({ status: () => answer(200, finishedStatus), 'settings.set': () => answer(200, {}) });
    wrap(<NotifyQuestion />);
    const notNow = await screen.findByRole('button', { name: 'Not now' });
    act(() => notNow.click());
    await waitFor(() => expect(calls(spy).some((c) => c.method === 'settings.set')).toBe(true));
    const off = Object.fromEntries(Object.entries(engineAlerts.rules).map(([name, rule]) => [name, { ...rule, computer: false }]));
    expect(Object.keys(off).length).toBeGreaterThan(1);
    expect(calls(spy).find((c) => c.method === 'settings.set')?.args).toEqual({ alerts: { rules: off } });
    expect(localStorage.getItem('quorvix-asked')).toBe('1');
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('shows the failure of "Not now" in the error toast', async () => {
    queryCache.setQueryData(['boot', {}], { ...boot, settings: { onboarded: true, alerts: engineAlerts } });
    mockEngine({
      status: () => answer(200, finishedStatus),
      'settings.set': () => answer(500, { code: 'DISK_FULL', message: 'The disk is full.' }),
    });
    wrap(<NotifyQuestion />);
    const notNow = await screen.findByRole('button', { name: 'Not now' });
    act(() => notNow.click());
    expect(await screen.findByText('The disk is full.')).toBeTruthy();
  });
});

// A product as the library answer writes it, with its App Store app.
const calmApp = { id: 40, store: 'ios', key: '1700000040', name: 'Calm Sleep', developer: 'Calm Co', icon: null, category: null };
const calm = {
  id: 3, kind: 'app', name: 'Calm', tagline: '', note: '', ios: calmApp, play: null, folderId: null, paused: false,
  colour: '', countries: ['us'], platforms: ['iphone'], rivals: [], keywords: 0, createdAt: 1700000000,
};
const calmLibrary = { products: [calm], folders: [] };
const noReviews = { average: null, rows: [], since: null, stars: [0, 0, 0, 0, 0], topics: [], total: 0, versions: [] };
const topicCounts = {
  topics: [{ id: 'price', name: 'Price', count: 1, own: false }],
  apps: [{ app: calmApp, read: 4, low: 2, counts: [1] }],
  lang: 'en',
  hasTopics: true,
};

describe('failed exports', () => {
  it('shows the error toast when the reviews of the export cannot be read', async () => {
    queryCache.setQueryData(['boot', {}], { ...boot, library: calmLibrary });
    mockEngine({
      library: () => answer(200, calmLibrary),
      'app.reviewsWaiting': () => answer(200, 0),
      'app.reviews': () => answer(200, noReviews),
    });
    const router = makeRouter(createMemoryHistory({ initialEntries: ['/app/3/reviews'] }));
    wrap(<RouterProvider router={router} />);
    const exportButton = await screen.findByRole('button', { name: 'Export' });
    mockEngine({
      library: () => answer(200, calmLibrary),
      'app.reviewsWaiting': () => answer(200, 0),
      'app.reviews': () => answer(500, { code: 'INTERNAL', message: 'The reviews could not be read.' }),
    });
    act(() => exportButton.click());
    expect(await screen.findByText('The reviews could not be read.')).toBeTruthy();
  });
});

const calmDetail = {
  queryId: 12, keywordId: 4, text: 'sleep sounds', country: 'us', platform: 'iphone', checkedAt: null, source: null,
  total: null, difficulty: null, popularity: { state: 'none' }, top: [], countries: [], note: '', trackedId: 1,
};
const calmHistory = { from: '2026-12-27', to: '2026-12-27', series: [], markers: [], best: null, firstDay: null };

describe('failed requests of the screens', () => {
  it.each([
    ['the export of the keyword page', '/app/3/keyword/12', 'export.history', () => window.dispatchEvent(new CustomEvent('quorvix-export'))],
    ['the test of the alerts', '/alerts', 'alerts.sample', () => screen.getByRole('button', { name: 'Send a test' }).click()],
  ])('shows the error toast for %s', async (_, path, failing, run) => {
    queryCache.setQueryData(['boot', {}], { ...boot, library: calmLibrary });
    mockEngine({
      library: () => answer(200, calmLibrary),
      'keyword.detail': () => answer(200, calmDetail),
      'keyword.history': () => answer(200, calmHistory),
      channels: () => answer(200, []),
      [failing]: () => answer(500, { code: 'INTERNAL', message: `${failing} failed.` }),
    });
    const router = makeRouter(createMemoryHistory({ initialEntries: [path] }));
    wrap(<RouterProvider router={router} />);
    await screen.findByRole('heading', { name: path === '/alerts' ? 'Alerts' : 'sleep sounds' });
    act(run);
    expect(await screen.findByText(`${failing} failed.`)).toBeTruthy();
  });
});

describe('failed saves inside the program', () => {
  afterEach(() => {
    delete window.quorvixShell;
    vi.resetModules();
  });

  it('shows the error toast when the topics file cannot be written', async () => {
    vi.resetModules();
    const answers: Record<string, unknown> = { library: calmLibrary, 'topics.langs': ['en'], topics: topicCounts };
    const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
      if (command === 'call') {
        const method = String(args?.method);
        if (method in answers) return answers[method];
        throw { code: 'NOT_FOUND', message: 'No method.' };
      }
      if (command === 'save_file') throw { code: 'INTERNAL', message: 'That did not work.', detail: 'disk full' };
      return null;
    });
    window.quorvixShell = { invoke, listen: async () => () => undefined };
    const { makeRouter: inShell } = await import('./routes');
    const { queryCache: cache } = await import('../engine');
    const { ToastHost: Toasts } = await import('../overlays/Toast');
    const { QueryClientProvider: Provider } = await import('@tanstack/react-query');
    const { RouterProvider: Routes } = await import('@tanstack/react-router');
    cache.setQueryData(['boot', {}], { ...boot, library: calmLibrary });
    const router = inShell(createMemoryHistory({ initialEntries: ['/app/3/reviews?whose=rivals'] }));
    render(
      <Provider client={cache}>
        <Toasts>
          <Routes router={router} />
        </Toasts>
      </Provider>,
    );
    await screen.findAllByText('Price');
    act(() => screen.getByRole('button', { name: 'Export' }).click());
    await waitFor(() => expect(invoke.mock.calls.some(([command]) => command === 'save_file')).toBe(true));
    expect(await screen.findByText('That did not work.')).toBeTruthy();
    cache.clear();
  });
});
