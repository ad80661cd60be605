// The panels that show an app's stored store page: its head, screenshots with a full-screen
// viewer, the big rating and its languages.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button, Icon, IconButton, Popover, Skeleton, plural, useLayer } from '../../kit';
import { engineQuery, errorText, pictureUrl } from '../../engine';
import { relativeDay } from '../../state';
import type { CardApp } from './AppCards';
import { AppIcon } from './layout';
import { SummarizeLinks } from './AskAi';
import { languageNames, monthYear, shortDate, sizeText, validTime, type StorePage, type StoreRecord } from './storePage';

function Fact({ label, value }: { label: string; value: ReactNode }) {
  const empty = value === '' || value === null || value === undefined;
  return (
    <div className="d-fact">
      <dt>{label}</dt>
      <dd title={typeof value === 'string' ? value : undefined}>{empty ? '–' : value}</dd>
    </div>
  );
}

export function StoreHead({
  app,
  country,
  right,
}: {
  app: CardApp;
  country: string;
  right?: (info: StoreRecord | null) => ReactNode;
}) {
  // Another country of the same app keeps the previous answer in view while it loads.
  const page = engineQuery<StorePage | null>(
    'page',
    { app: app.id, country },
    { placeholderData: (previous, query) => (query?.queryKey[1]?.app === app.id ? previous : undefined) },
  );
  const info = page.data?.info ?? null;
  const category = info?.categories?.[0]?.name;
  const ios = app.store === 'ios';
  return (
    <section className="d-storehead" aria-label="Store page">
      <div className="d-storehead-top">
        <AppIcon app={{ name: info?.name ?? app.name, icon: info?.icon ?? app.icon }} size={84} />
        <div className="d-storehead-id">
          <h2 className="t-heading-h3">{info?.name || app.name}</h2>
          <div className="a-soft">{info?.developer || app.developer}</div>
          <div>{info ? `${info.price || 'Free'}${category ? `, ${category}` : ''}` : ''}</div>
          <SummarizeLinks app={app} country={country} long />
        </div>
        <dl className="d-facts">
          {ios ? (
            <>
              <Fact
                label="Version"
                value={
                  info?.version
                    ? `${info.version}${validTime(info.updated) ? `, ${relativeDay(info.updated!)}` : ''}`
                    : ''
                }
              />
              <Fact label="On the store since" value={monthYear(info?.released)} />
              <Fact label="Languages" value={<Languages codes={info?.languages ?? []} />} />
              <Fact label="Size" value={sizeText(info?.sizeBytes)} />
            </>
          ) : (
            <>
              <Fact label="Updated" value={shortDate(info?.updated)} />
              <Fact label="Category" value={category ?? ''} />
              <Fact label="Made for" value={info?.age ?? ''} />
              <Fact label="Package" value={app.key} />
            </>
          )}
        </dl>
        {right && <div className="d-storehead-right">{right(info)}</div>}
      </div>
      {page.isPending ? (
        <div className="d-shots" style={{ height: 240 }} aria-busy="true" aria-label="Reading the store page">
          {Array.from({ length: 6 }, (_, i) => (
            <Skeleton key={i} width={111} height={240} radius={12} />
          ))}
        </div>
      ) : page.isError ? (
        <p className="a-soft">{errorText(page.error)}</p>
      ) : info ? (
        <Screenshots list={info.screenshots ?? []} height={240} />
      ) : (
        <p className="a-soft">This app is not in this country's store.</p>
      )}
    </section>
  );
}

export function Screenshots({ list, height, max = 10 }: { list: readonly string[]; height: number; max?: number }) {
  const [open, setOpen] = useState<number | null>(null);
  if (list.length === 0) return <p className="a-soft">No iPhone screenshots in this country.</p>;
  return (
    <>
      <div className="d-shots" style={{ height }} data-sideways="">
        {list.slice(0, max).map((url, i) => (
          <button
            key={`${i}-${url}`}
            type="button"
            className="d-shot"
            aria-label={`Screenshot ${i + 1}, larger`}
            onClick={() => setOpen(i)}
          >
            <img src={pictureUrl(url, 200)} alt="" loading="lazy" decoding="async" style={{ height }} />
          </button>
        ))}
      </div>
      {open !== null && <Lightbox list={list} start={open} onClose={() => setOpen(null)} />}
    </>
  );
}

// The centre of each picture against the centre of the row: the nearest one.
function nearestToCentre(row: HTMLElement): number {
  const middle = row.scrollLeft + row.clientWidth / 2;
  let best = 0;
  let distance = Infinity;
  Array.from(row.children).forEach((child, i) => {
    const el = child as HTMLElement;
    const d = Math.abs(el.offsetLeft + el.offsetWidth / 2 - middle);
    if (d < distance) {
      distance = d;
      best = i;
    }
  });
  return best;
}

export function Lightbox({ list, start, onClose }: { list: readonly string[]; start: number; onClose: () => void }) {
  const [current, setCurrent] = useState(Math.min(Math.max(0, start), list.length - 1));
  const panel = useRef<HTMLDivElement>(null);
  const row = useRef<HTMLDivElement>(null);
  const first = useRef(true);
  // Scrolling that the viewer does itself does not pick a picture.
  const ownScroll = useRef(false);
  const settle = useRef<ReturnType<typeof setTimeout>>(undefined);
  useLayer({ onClose, inside: () => [panel.current], panel, tab: 'trap', modal: true });
  useEffect(() => () => clearTimeout(settle.current), []);

  useLayoutEffect(() => {
    const r = row.current;
    const el = r?.children[current] as HTMLElement | undefined;
    if (!r || !el) return;
    const left = el.offsetLeft + el.offsetWidth / 2 - r.clientWidth / 2;
    if (Math.abs(r.scrollLeft - left) < 1) return;
    ownScroll.current = true;
    r.scrollTo({ left, behavior: first.current ? 'instant' : 'smooth' });
    first.current = false;
  }, [current]);

  const step = (by: number) => setCurrent((c) => Math.min(list.length - 1, Math.max(0, c + by)));

  const onScroll = () => {
    clearTimeout(settle.current);
    settle.current = setTimeout(() => {
      const r = row.current;
      if (!r) return;
      if (ownScroll.current) {
        ownScroll.current = false;
        return;
      }
      setCurrent(nearestToCentre(r));
    }, 140);
  };

  return createPortal(
    <div
      className="d-lightbox"
      onClick={(e) => {
        if (e.target === e.currentTarget || e.target === row.current) onClose();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label="Screenshots"
        tabIndex={-1}
        className="d-lightbox-panel"
        onClick={(e) => {
          if (e.target === e.currentTarget || e.target === row.current) onClose();
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowRight') {
            e.preventDefault();
            step(1);
          } else if (e.key === 'ArrowLeft') {
            e.preventDefault();
            step(-1);
          }
        }}
      >
        <div className="d-lightbox-head">
          <IconButton label="Close" icon="x" data-autofocus onClick={onClose} />
        </div>
        <div ref={row} className="d-lightbox-row" onScroll={onScroll}>
          {list.map((url, i) => (
            <button
              key={`${i}-${url}`}
              type="button"
              className="d-lightbox-shot"
              aria-label={`Screenshot ${i + 1}`}
              aria-current={i === current || undefined}
              onClick={() => setCurrent(i)}
            >
              <img src={pictureUrl(url, 900)} alt="" draggable={false} />
            </button>
          ))}
        </div>
        <div className="d-lightbox-bar">
          <Button icon="caret-left" disabled={current === 0} onClick={() => step(-1)}>
            Previous
          </Button>
          <span aria-live="polite">{`${current + 1} of ${list.length}`}</span>
          <Button iconRight="caret-right" disabled={current === list.length - 1} onClick={() => step(1)}>
            Next
          </Button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

export function Languages({ codes }: { codes: readonly string[] }) {
  const names = languageNames(codes);
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  if (names.length === 0) return null;
  if (names.length === 1) return <>{names[0]}</>;
  return (
    <>
      <button ref={anchor} type="button" className="d-link" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {`${names.length}, see all`}
      </button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={260} label="Languages">
        <div className="d-pop-body">
          <b>{`${names.length} languages on the App Store`}</b>
          <p>{names.join(', ')}</p>
        </div>
      </Popover>
    </>
  );
}

export function RatingBig({ record }: { record: StoreRecord | null | undefined }) {
  const rating = record?.rating;
  const ratings = record?.ratings;
  return (
    <div className="d-rating-big">
      <div className="d-rating-big-value">
        <Icon name="star-fill" size={22} />
        <b>{rating ? rating.toFixed(2) : '–'}</b>
      </div>
      <div className="a-soft">{ratings ? plural(ratings, 'rating') : 'No ratings yet'}</div>
    </div>
  );
}
