// The App Store and Google Play pages of one app side by side, row by row: the summary of a
// product in both stores and the competitor page show it.
import { ShellCommands, engineQuery } from '../../engine';
import { BrandIcon, Button, Skeleton, classNames, formats } from '../../kit';
import { storeLink } from '../../state';
import { appIdOf, cardAppOf, type AppRef, type CardApp } from './apps';
import { fieldLength, fieldLimits } from './fieldLengths';
import { two } from './ratings';
import { shortDate, titleWords } from './storePage';
import { Screenshots } from './StorePanels';

export interface Info {
  name?: string;
  subtitle?: string | null;
  developer?: string;
  icon?: string | null;
  rating?: number | null;
  ratings?: number | null;
  installs?: string | null;
  screenshots?: string[];
  description?: string | null;
  updated?: string | null;
}
export type StorePage = { info: Info } | null;

// A date for the tables: a dash where there is none.
export const dateCell = (t: string | null | undefined) => shortDate(t) || '–';

export function WordChips({ words, dark }: { words: readonly string[]; dark: (word: string) => boolean }) {
  return (
    <span className="d-wordchips">
      {words.map((w) => (
        <span key={w} className={classNames('d-wordchip', dark(w) && 'd-wordchip-dark')}>
          {w}
        </span>
      ))}
    </span>
  );
}

// Each app by its id or its record; a record that names its store and key also gets its
// "Open" button.
export function BothStoresSheet({ ios, play, country }: { ios: AppRef | CardApp; play: AppRef | CardApp; country: string }) {
  const a = engineQuery<StorePage>('page', { app: appIdOf(ios as AppRef), country });
  const b = engineQuery<StorePage>('page', { app: appIdOf(play as AppRef), country });
  const wa = titleWords(a.data?.info);
  const wb = titleWords(b.data?.info);
  const col = (q: typeof a, words: string[], other: string[], short: boolean) => {
    if (q.data === undefined)
      return sheetRows.map(([label]) => (
        <td key={label} aria-label="Reading the store page">
          <Skeleton width="70%" height={8} />
          <Skeleton width="40%" height={8} />
        </td>
      ));
    const info = q.data?.info;
    if (!info) return sheetRows.map(([label]) => <td key={label}>–</td>);
    return [
      <td key="r">{`${two(info.rating)} average, ${info.ratings ? formats.n(info.ratings) : '–'} ratings`}<br /><small className="d-muted">{short ? (info.installs ?? '–') + ' installs, as Google shows it' : 'Apple does not show installs'}</small></td>,
      <td key="p"><Screenshots list={(info.screenshots ?? []).slice(0, 5)} height={240} max={5} /></td>,
      <td key="n">{info.name}<br /><small className="d-muted">{`${fieldLength(info.name)} of ${fieldLimits.name}`}</small></td>,
      <td key="s">{info.subtitle ?? '–'}<br /><small className="d-muted">{`${fieldLength(info.subtitle)} of ${short ? fieldLimits.short : fieldLimits.subtitle}`}</small></td>,
      <td key="w"><WordChips words={words} dark={(w) => !other.includes(w)} /></td>,
      // The clamp on a box of its own: on the cell itself it would no longer be a table cell.
      <td key="d"><div className="d-clamp">{info.description ?? '–'}</div></td>,
      <td key="u">{dateCell(info.updated)}</td>,
    ];
  };
  const ca = col(a, wa, wb, false);
  const cb = col(b, wb, wa, true);
  const head = (ref: AppRef | CardApp, store: string, brand: string) => {
    const app = cardAppOf(ref);
    return (
      <th scope="col">
        <span className="d-sheet-head">
          <BrandIcon name={brand} size={18} />
          <span className="d-sheet-name">{store}</span>
          {app && (
            <Button size="sm" onClick={() => ShellCommands.open(storeLink(app, country))}>
              Open
            </Button>
          )}
        </span>
      </th>
    );
  };
  return (
    <table className="d-table d-sheet d-sheet-both">
      <thead>
        <tr>
          <th />
          {head(ios, 'App Store', 'app-store')}
          {head(play, 'Google Play', 'google-play')}
        </tr>
      </thead>
      <tbody>
        {sheetRows.map(([label, second], i) => (
          <tr key={label}>
            <th scope="row">
              {label}
              {second && <small className="d-muted">{second}</small>}
            </th>
            {ca[i]}
            {cb[i]}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

const sheetRows: [string, string?][] = [
  ['Ratings'],
  ['Screenshots', 'First five'],
  ['Name'],
  ['Under the name', 'Subtitle and short description'],
  ['Words used', 'Dark: only in this store'],
  ['Description', 'First lines'],
  ['Updated'],
];
