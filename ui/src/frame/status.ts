// The runner status as the page reads it, the two status lines and the top band's choice.
import { formats, plural } from '../format/formats';
import { timeLeftText } from '../state/common';
import { makerSite } from '../state/sites';
import type { RunnerStatus } from '../engine/answers';

export type { RunnerStatus, Slowed } from '../engine/answers';
export { liveStatus } from '../state/status';

const clock = (unixSeconds: number) => formats.time(unixSeconds * 1000);

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

// now in Unix milliseconds.
export function statusLines(status: RunnerStatus, now: number): [string, string] {
  const p = status.progress;
  const searchesLeft = Math.max(0, p.total - p.done);
  if (status.paused) {
    if (status.left === 0) return ['Paused', 'Nothing is checked'];
    return ['Paused', `${plural(status.left > 0 ? searchesLeft : 0, 'check')} left`];
  }
  if (!status.online) {
    return ['Waiting for internet', searchesLeft > 0 ? `${plural(searchesLeft, 'search', 'searches')} left` : 'Your lists are here'];
  }
  if (status.onBattery && searchesLeft > 0) return ['Waiting for power', 'On battery now'];
  const slow = status.slowed.find((s) => s.source.includes('search') && s.until * 1000 > now);
  if (slow) return [`Paused until ${clock(slow.until)}`, `${plural(searchesLeft, 'search', 'searches')} left`];
  if (p.running && searchesLeft > 0) {
    return [`Scanning ${formats.n(p.done)} of ${formats.n(p.total)}`, `${capitalised(timeLeftText(status.left))} left`];
  }
  if (p.waitingPages > 0) {
    return [
      `${plural(p.waitingPages, 'store page')} to read`,
      p.finished !== null && p.finished !== undefined ? `Keywords done at ${clock(p.finished)}` : 'In the background',
    ];
  }
  const next = new Date(status.nextCheck * 1000);
  return ['Everything is up to date', `Next check ${sameDay(next, new Date(now)) ? 'today' : 'tomorrow'}, ${clock(status.nextCheck)}`];
}

// Whether dotted version a is older than b, over the first three positions.
export function versionOlder(a: string, b: string): boolean {
  const parts = (v: string) => v.split('.').map((x) => Number.parseInt(x, 10) || 0);
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < 3; i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0;
  }
  return false;
}

export type BandAction =
  | { kind: 'open'; url: string }
  | { kind: 'refresh' }
  | { kind: 'restart' };

export interface Band {
  id: string;
  icon: string;
  title: string;
  text: string;
  button?: { label: string; icon?: string; action: BandAction };
}

// An update the program could not put in place itself (its folder is not the user's own).
export interface RefusedUpdate {
  version: string;
  program: string;
}

export interface Notice {
  title: string;
  text: string;
  url?: string;
}

export { makerSite } from '../state/sites';

// The one band above the screen: the first condition that holds.
export function bandFor(input: {
  status: RunnerStatus;
  version: string;
  config: { minVersion?: string; notice?: unknown } | null;
  update?: string | null;
  refused?: RefusedUpdate | null;
}): Band | null {
  const { status, version, config, update, refused } = input;
  if (config?.minVersion && versionOlder(version, config.minVersion)) {
    return {
      id: 'old',
      icon: 'cloud-arrow-up',
      title: 'This version of Quorvix is too old',
      text: 'Some things cannot be read any more. Your data moves along by itself.',
      button: { label: 'Get the new version', action: { kind: 'open', url: `${makerSite}/download` } },
    };
  }
  if (!status.online) {
    return {
      id: 'offline',
      icon: 'wifi-slash',
      title: 'You are offline',
      text: 'Everything you already have is here. Checks go on when the connection is back.',
      button: { label: 'Try now', icon: 'arrows-clockwise', action: { kind: 'refresh' } },
    };
  }
  const slow = status.slowed.find((s) => s.source.includes('search'));
  if (slow) {
    return {
      id: 'slowed',
      icon: 'hourglass',
      title: 'The App Store asked us to slow down',
      text: `Next search at ${clock(slow.until)}. Nothing is lost, the rest of the list waits its turn.`,
      button: {
        label: 'Why this happens',
        action: { kind: 'open', url: `${makerSite}/docs/when-a-store-says-no` },
      },
    };
  }
  if (status.broken.length > 0) {
    return {
      id: 'broken',
      icon: 'warning-circle',
      title: `${status.broken.join(' and ')} can not be read right now`,
      text: 'The store changed something. Old numbers stay, we will send an update.',
    };
  }
  if (update) {
    return {
      id: 'update',
      icon: 'cloud-arrow-up',
      title: `Quorvix ${update} is ready`,
      text: 'It takes a few seconds. A check that is running goes on afterwards.',
      button: { label: 'Restart now', action: { kind: 'restart' } },
    };
  }
  if (refused) {
    return {
      id: 'update-by-hand',
      icon: 'cloud-arrow-up',
      title: `Quorvix ${refused.version} can not install itself here`,
      text: `Its folder is not yours to change. Download it and put it in place of ${refused.program} yourself, or install Quorvix into your own folders, where it updates itself.`,
      button: { label: 'Get the new version', action: { kind: 'open', url: `${makerSite}/download` } },
    };
  }
  const notice = config?.notice as Notice | undefined;
  if (notice && typeof notice === 'object' && typeof notice.title === 'string') {
    return {
      id: 'notice',
      icon: 'info',
      title: notice.title,
      text: String(notice.text ?? ''),
      button:
        typeof notice.url === 'string' && notice.url
          ? { label: 'Read more', action: { kind: 'open', url: notice.url } }
          : undefined,
    };
  }
  return null;
}
