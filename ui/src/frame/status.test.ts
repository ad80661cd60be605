import { describe, expect, it } from 'vitest';
import { bandFor, statusLines, versionOlder, type RunnerStatus } from './status';
import { appPath, dropOnApp, dropOnFolder, firstOther, productInView } from './sidebarModel';

const now = new Date(2026, 5, 10, 9, 0).getTime();
const at = (h: number, m: number, day = 10) => new Date(2026, 5, day, h, m).getTime() / 1000;

const base: RunnerStatus = {
  progress: { total: 0, done: 0, running: false, waitingPages: 0, finished: null, failed: 0 },
  left: 0,
  paused: false,
  online: true,
  onBattery: false,
  slowed: [],
  nextCheck: at(18, 30),
  broken: [],
};
const make = (patch: Partial<RunnerStatus>, progress: Partial<RunnerStatus['progress']> = {}): RunnerStatus => ({
  ...base,
  ...patch,
  progress: { ...base.progress, ...progress },
});

describe('statusLines', () => {
  it('takes the first rule that holds', () => {
    const cases: [string, RunnerStatus, [string, string]][] = [
      ['paused, nothing left', make({ paused: true }), ['Paused', 'Nothing is checked']],
      ['paused with searches left', make({ paused: true, left: 600 }, { total: 30 }), ['Paused', '30 checks left']],
      ['pause wins over offline', make({ paused: true, online: false }), ['Paused', 'Nothing is checked']],
      ['offline, nothing left', make({ online: false }), ['Waiting for internet', 'Your lists are here']],
      ['offline with one left', make({ online: false }, { total: 3, done: 2 }), ['Waiting for internet', '1 search left']],
      ['on battery', make({ onBattery: true }, { total: 3 }), ['Waiting for power', 'On battery now']],
      [
        'slowed search',
        make({ slowed: [{ source: 'apple_search', label: 'App Store search', until: at(9, 20) }] }, { total: 1200 }),
        ['Paused until 09:20', '1,200 searches left'],
      ],
      [
        'an expired slow-down changes nothing',
        make({ slowed: [{ source: 'apple_search', label: 'App Store search', until: at(8, 50) }], left: 30 }, { total: 100, done: 99, running: true }),
        ['Scanning 99 of 100', 'Less than a minute left'],
      ],
      ['running a long list', make({ left: 720 }, { total: 2000, done: 1000, running: true }), ['Scanning 1,000 of 2,000', 'About 12 min left']],
      ['store pages', make({}, { total: 5, done: 5, waitingPages: 3, finished: at(8, 5) }), ['3 store pages to read', 'Keywords done at 08:05']],
      ['one page, no finish', make({}, { waitingPages: 1 }), ['1 store page to read', 'In the background']],
      ['up to date', make({}), ['Everything is up to date', 'Next check today, 18:30']],
      ['next check tomorrow', make({ nextCheck: at(6, 0, 11) }), ['Everything is up to date', 'Next check tomorrow, 06:00']],
    ];
    for (const [name, status, lines] of cases) expect(statusLines(status, now), name).toEqual(lines);
  });
});

describe('versionOlder', () => {
  it('compares the first three dotted numbers', () => {
    const cases: [string, string, boolean][] = [
      ['0.1.12', '0.1.9', false],
      ['0.1.9', '0.1.12', true],
      ['1.0', '1.0.0', false],
      ['1.0', '1.0.1', true],
      ['2.0.0', '1.9.9', false],
      ['1.2.3.1', '1.2.3.9', false],
    ];
    for (const [a, b, older] of cases) expect(versionOlder(a, b), `${a} < ${b}`).toBe(older);
  });
});

describe('bandFor', () => {
  const slowed = [{ source: 'apple_search', label: 'App Store search', until: at(8, 0) }];
  const notice = { title: 'Planned work', text: 'Sunday night', url: 'https://quorvix.app/news' };
  const refused = { version: '0.3.0', program: '/usr/local/bin/quorvix' };
  const every = { status: make({ online: false, slowed, broken: ['App Store pages', 'Google Play'] }), version: '0.1.0', update: '0.2.0' };
  it('shows the first condition that holds', () => {
    const cases: [string, Parameters<typeof bandFor>[0], string | undefined][] = [
      ['too old hides even offline', { ...every, config: { minVersion: '0.1.1', notice } }, 'This version of Quorvix is too old'],
      ['offline', { ...every, config: { minVersion: '0.1.0', notice } }, 'You are offline'],
      ['an expired slow-down still shows', { ...every, status: make({ slowed, broken: ['x'] }), config: null }, 'The App Store asked us to slow down'],
      [
        'broken sources',
        { ...every, status: make({ broken: ['App Store pages', 'Google Play'] }), config: null },
        'App Store pages and Google Play can not be read right now',
      ],
      ['update', { ...every, status: make({}), config: { notice }, refused }, 'Quorvix 0.2.0 is ready'],
      ['refused update', { status: make({}), version: '0.1.0', config: { notice }, refused }, 'Quorvix 0.3.0 can not install itself here'],
      ['notice', { status: make({}), version: '0.1.0', config: { notice } }, 'Planned work'],
      ['nothing', { status: make({}), version: '0.1.0', config: null }, undefined],
    ];
    for (const [name, input, title] of cases) expect(bandFor(input)?.title, name).toBe(title);
  });
  it('tells how to install a refused update by hand', () => {
    const band = bandFor({ status: make({}), version: '0.1.0', config: null, refused });
    expect(band?.text).toContain('put it in place of /usr/local/bin/quorvix yourself');
    expect(band?.button?.action).toEqual({ kind: 'open', url: expect.stringMatching(/\/download$/) });
  });
  it('offers "Read more" only with the notice\'s address', () => {
    const plain = bandFor({ status: make({}), version: '1', config: { notice: { title: 'A', text: 'B' } } });
    expect(plain?.button).toBeUndefined();
    const linked = bandFor({ status: make({}), version: '1', config: { notice } });
    expect(linked?.button).toEqual({ label: 'Read more', action: { kind: 'open', url: notice.url } });
  });
});

describe('the sidebar rows', () => {
  it('keeps the tab in view when switching apps', () => {
    const cases: [string, string][] = [
      ['/app/5/reviews', '/app/7/reviews'],
      ['/app/5/keyword/x', '/app/7/keywords'],
      ['/app/5/rival/3', '/app/7/keywords'],
      ['/overview', '/app/7/keywords'],
    ];
    for (const [from, to] of cases) expect(appPath(from, 7), from).toBe(to);
  });

  it('lists the competitors of the app in view, never of an idea', () => {
    const products = [
      { id: 1, kind: 'app' },
      { id: 2, kind: 'idea' },
    ];
    expect(productInView('/research', products, 1)?.id).toBe(1);
    expect(productInView('/research', products, null)).toBeUndefined();
    expect(productInView('/app/2/summary', products, 1)).toBeUndefined();
    expect(productInView('/app/1/summary', products, null)?.id).toBe(1);
  });

  it('turns drops into moves and ignores foreign drags and drops on itself', () => {
    const target = { id: 4, folderId: 9 };
    expect(dropOnApp('3', target)).toEqual({ id: 3, folder: 9, before: 4 });
    expect(dropOnApp('4', target)).toBeNull();
    expect(dropOnApp('', target)).toBeNull();
    expect(dropOnApp('hello', target)).toBeNull();
    expect(dropOnFolder('3', 9)).toEqual({ id: 3, folder: 9, before: null });
    expect(dropOnFolder('plain text', 9)).toBeNull();
  });

  it('offers "Keep at the top" only below the first app of the folder', () => {
    const apps = [
      { id: 1, folderId: null },
      { id: 2, folderId: 5 },
      { id: 3, folderId: null },
      { id: 4, folderId: 5 },
    ];
    expect(firstOther(apps, apps[0])).toBeUndefined();
    expect(firstOther(apps, apps[2])?.id).toBe(1);
    expect(firstOther(apps, apps[3])?.id).toBe(2);
    expect(firstOther(apps, apps[1])).toBeUndefined();
  });
});
