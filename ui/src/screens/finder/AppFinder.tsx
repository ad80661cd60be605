// Finding store apps by name or link, and picking some of them.
import { keepPreviousData } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { Button, Icon, Skeleton, formats } from '../../kit';
import { engineQuery, errorText } from '../../engine';
import { debounced } from '../../state';
import { AppIcon } from '../common';
import { isPlayAddress, playDetails, searchText, type FindResult } from './finder';

export function AppFinder({
  text,
  onText,
  country,
  product,
  picks,
  onPick,
  note,
  placeholder = 'Search by name or paste a store link',
  filter,
  store,
}: {
  text: string;
  onText: (text: string) => void;
  country: string;
  product?: number;
  picks: readonly FindResult[];
  onPick: (result: FindResult) => void;
  note?: (result: FindResult) => string | undefined;
  placeholder?: string;
  filter?: (result: FindResult) => boolean;
  store?: 'ios' | 'play';
}) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const settled = debounced(text.trim(), 450);
  const wanted = searchText(settled, store);
  const asked = wanted.length > 1 && (store !== 'play' || isPlayAddress(wanted));
  const found = engineQuery<FindResult[]>(
    'find',
    { text: wanted, country, ...(product !== undefined ? { product } : {}) },
    { enabled: asked, placeholderData: keepPreviousData, retry: false },
  );
  const results = (found.data ?? []).filter((r) => !filter || filter(r));
  const resting = settled === text.trim();
  const short = text.trim().length < 2;
  const picked = (r: FindResult) => picks.some((p) => p.app.id === r.app.id);

  let body: React.ReactNode;
  if (store === 'play' && !asked && picks.length === 0) {
    body = (
      <p className="d-finder-hint">
        {`Google Play cannot be searched by name. Paste the app's link, like ${playDetails('com.example.app')}, or just its package name.`}
      </p>
    );
  } else if (short && picks.length === 0) {
    body = <p className="d-finder-hint">The App Store answers in a second or two. A link from the App Store or Google Play works too.</p>;
  } else if (!short && (asked || !resting) && (found.isFetching || !resting) && (results.length === 0 || found.isPlaceholderData)) {
    body = (
      <div role="status" aria-label="Asking the store" className="d-finder-wait">
        {[62, 48, 70, 54, 44].map((w) => (
          <div key={w} className="d-finder-wait-row">
            <Skeleton width={40} height={40} radius={10} />
            <div className="d-finder-wait-bars">
              <Skeleton width={`${w}%`} height={10} />
              <Skeleton width={`${w / 2}%`} height={8} />
            </div>
          </div>
        ))}
      </div>
    );
  } else if (!short && found.isError) {
    body = (
      <p className="d-finder-hint">
        {errorText(found.error)}{' '}
        <Button size="sm" kind="ghost" onClick={() => void found.refetch()}>
          Try again
        </Button>
      </p>
    );
  } else if (!short && results.length === 0) {
    body = (
      <p className="d-finder-hint">
        {store === 'play'
          ? `Google Play has no app at “${text.trim()}”. Check the link.`
          : `Nothing found for “${text.trim()}”. Apple's search can take a few days to list a new app: paste its store link and it is found at once.`}
      </p>
    );
  } else {
    const rows = short ? picks : results;
    body = (
      <>
        <ul className="d-finder-list" role="listbox" aria-label="Apps" aria-multiselectable>
          {rows.map((r) => {
            const n = note?.(r);
            const ratings = r.info?.ratings ?? r.info?.userRatingCount;
            return (
              <li key={r.app.id} role="option" aria-selected={picked(r)} aria-disabled={n !== undefined || undefined}>
                <button type="button" className="d-finder-row" disabled={n !== undefined} onClick={() => onPick(r)}>
                  <AppIcon app={r.app} size={40} />
                  <span className="d-finder-name">
                    <b>{r.app.name}</b>
                    <small>
                      {r.app.developer}
                      {typeof ratings === 'number' && ratings > 0 && (
                        <>
                          {' '}
                          <Icon name="star-fill" size={11} /> {formats.short(ratings)}
                        </>
                      )}
                    </small>
                  </span>
                  {n !== undefined ? (
                    <span className="d-finder-note">{n}</span>
                  ) : (
                    <span className="d-finder-tick" data-on={picked(r) || undefined}>
                      {picked(r) && <Icon name="check" size={13} />}
                    </span>
                  )}
                </button>
              </li>
            );
          })}
        </ul>
        {short ? (
          <p className="d-finder-foot">Picked so far. Search again to add more.</p>
        ) : store === 'play' ? null : (
          <p className="d-finder-foot">Not in the list? Apple's search can take a few days to list a new app. Its store link always works.</p>
        )}
      </>
    );
  }

  return (
    <div className="d-finder">
      <input
        ref={field}
        className="a-input a-input-lg d-finder-search"
        aria-label="Search for an app"
        placeholder={placeholder}
        value={text}
        onChange={(e) => onText(e.target.value)}
      />
      {body}
    </div>
  );
}
