// The filtered list of one app's reviews, in four pieces that the caller places: the country
// select, the export button, the list and its numbers panel.
import { useCallback, useState, type ReactNode } from 'react';
import { BrandIcon, Button, EmptyState, Flag, SearchBox, Select, formats } from '../../kit';
import { callEngine, engineMutation, engineQuery, ShellCommands, useErrorToast } from '../../engine';
import { countryNames, debounced, makeCountryNames, onExport } from '../../state';

type CountryNames = ReturnType<typeof makeCountryNames>;
import { CountryName, Section, Stars } from './layout';
import { StarBars } from './RatingsBody';
import {
  emptyText,
  exportName,
  firstFilter,
  highlightParts,
  orderChoices,
  reviewCount,
  reviewsCsv,
  sentFilter,
  starChoices,
  type ListFilter,
  type Review,
  type ReviewAnswer,
} from './reviews';

// Store texts only ever become text nodes: the marked parts too.
export function Highlight({ text, word }: { text: string; word: string }) {
  return (
    <>
      {highlightParts(text, word).map((part, i) => (part.marked ? <mark key={i}>{part.text}</mark> : part.text))}
    </>
  );
}

export function ReviewCard({
  review,
  mark = '',
  short = false,
  topicName = (id) => id,
  names,
}: {
  review: Review;
  mark?: string;
  short?: boolean;
  topicName?: (id: string) => string;
  // A long list passes the names in, so that its cards do not each read the boot answer.
  names?: CountryNames;
}) {
  return (
    <article className="d-review">
      <header className="d-review-head">
        <Stars value={review.stars} />
        <b className="d-review-title">
          <Highlight text={review.title} word={mark} />
        </b>
        {review.isNew && <span className="d-review-new">New</span>}
        <span className="d-review-day">{review.at > 0 ? formats.day(review.at * 1000) : ''}</span>
      </header>
      <p className="d-review-body" lang={review.lang && review.lang !== 'other' ? review.lang : undefined}>
        <Highlight text={review.body} word={mark} />
      </p>
      <footer className="d-review-foot">
        {names ? (
          <span className="d-country">
            <Flag code={review.country} height={12} />
            {names.name(review.country)}
          </span>
        ) : (
          <CountryName code={review.country} flag={12} />
        )}
        {review.version && <span>{`Version ${review.version}`}</span>}
        {!short && review.topics.length > 0 && <span>{review.topics.map(topicName).join(', ')}</span>}
      </footer>
    </article>
  );
}

export interface ListApp {
  id: number;
  name: string;
}

export interface ReviewListPieces {
  countrySelect: ReactNode;
  exportButton: ReactNode;
  list: ReactNode;
  numbers: ReactNode;
}

export function useReviewList(
  product: { countries: string[] },
  app: ListApp | null,
  startWord = '',
): ReviewListPieces {
  const names = countryNames();
  const errorToast = useErrorToast();
  const [filter, setFilter] = useState<ListFilter>(() => firstFilter(startWord));
  const change = (patch: Partial<ListFilter>) => setFilter((f) => ({ ...f, limit: 40, ...patch }));
  const word = debounced(filter.word, 250);
  const appId = app?.id ?? 0;
  const answer = engineQuery<ReviewAnswer>(
    'app.reviews',
    { app: appId, filter: sentFilter(filter, word) },
    { enabled: app !== null, placeholderData: (prev) => prev, staleTime: 0 },
  );
  const waitingQuery = engineQuery<number>(
    'app.reviewsWaiting',
    { app: appId },
    { enabled: app !== null, refetchInterval: (q) => ((q.state.data ?? 0) > 0 ? 5000 : false) },
  );
  const waiting = waitingQuery.data ?? 0;
  const readNow = engineMutation<unknown, { app: number; country: string }>('app.readReviews', {
    refresh: ['app.reviews', 'app.reviewsWaiting'],
    done: 'Reading them now',
  });

  const runExport = useCallback(() => {
    if (!app) return;
    callEngine<ReviewAnswer>('app.reviews', { app: app.id, filter: sentFilter(filter, word, 0, 5000) })
      .then((all) => ShellCommands.saveText(exportName(`${app.name} reviews.csv`), reviewsCsv(all.rows, app.name)))
      .catch(errorToast);
  }, [app, filter, word, errorToast]);
  onExport(runExport);

  const countrySelect = (
    <Select
      label="Country"
      icon="globe-simple"
      value={filter.country}
      onChange={(country) => change({ country })}
      options={[
        { value: 'all', label: 'All countries' },
        ...product.countries.map((c) => ({ value: c, label: names.name(c), flag: c })),
      ]}
    />
  );
  const exportButton = (
    <Button icon="export" onClick={runExport} disabled={!app}>
      Export
    </Button>
  );

  const data = answer.data;
  const total = data?.total ?? 0;
  const topicNames = new Map((data?.topics ?? []).map((t) => [t.id, t.name]));
  let rows: ReactNode = null;
  if (data && total === 0) {
    const empty = emptyText(waiting, filter, word);
    rows = empty.waiting ? (
      <EmptyState icon="arrows-clockwise" title={empty.title}>
        {empty.text}
      </EmptyState>
    ) : (
      <EmptyState
        icon="chat-circle-text"
        title={empty.title}
        actions={
          filter.country !== 'all' && app ? (
            <Button onClick={() => readNow.run({ app: app.id, country: filter.country })} loading={readNow.running}>
              Read them now
            </Button>
          ) : undefined
        }
      >
        {empty.text}
      </EmptyState>
    );
  } else if (data) {
    rows = (
      <>
        {data.rows.map((r) => (
          <ReviewCard key={r.id} review={r} mark={word.trim()} names={names} topicName={(id) => topicNames.get(id) ?? id} />
        ))}
        {data.rows.length < total && (
          <Button className="d-reviews-more" onClick={() => setFilter((f) => ({ ...f, limit: f.limit + 60 }))}>
            Show more
          </Button>
        )}
      </>
    );
  }
  const list = (
    <div className="d-reviews">
      <div className="d-reviews-filters">
        <SearchBox
          label="Word in a review"
          placeholder="Word in a review"
          value={filter.word}
          onChange={(w) => change({ word: w })}
        />
        <Select label="Stars" icon="star" value={filter.stars} onChange={(stars) => change({ stars })} options={starChoices} />
        {data && data.versions.length > 0 && (
          <Select
            label="Version"
            icon="stack"
            value={filter.version}
            onChange={(version) => change({ version })}
            options={[
              { value: 'all', label: 'All versions' },
              ...data.versions.map((v) => ({ value: v.version, label: v.version })),
            ]}
          />
        )}
        {data && data.topics.length > 0 && (
          <Select
            label="Topic"
            icon="chat-circle-text"
            value={filter.topic}
            onChange={(topic) => change({ topic })}
            options={[
              { value: 'all', label: 'All topics' },
              ...data.topics.map((t) => ({ value: t.id, label: t.name, hint: formats.n(t.count) })),
            ]}
          />
        )}
        <Select
          label="Order"
          icon="arrows-down-up"
          value={filter.order}
          onChange={(order) => change({ order })}
          options={orderChoices}
        />
        {data && <span className="d-muted d-reviews-total">{reviewCount(total)}</span>}
      </div>
      <div className="d-reviews-rows">{rows}</div>
    </div>
  );

  const numbers =
    data && total > 0 ? (
      <div className="d-review-numbers">
        <Section title={`${formats.n(total)} in ${filter.country === 'all' ? 'all your countries' : names.name(filter.country)}`}>
          <div className="d-review-average">
            <span className="t-heading-h1">{data.average === null ? '–' : data.average.toFixed(2)}</span>
            <span className="d-muted">
              {`average${data.since ? `, since ${formats.day(`${data.since}T00:00:00`)}` : ''}`}
            </span>
          </div>
          <StarBars stars={data.stars} />
        </Section>
        {data.versions.length > 0 && (
          <Section title="By version">
            <div className="d-versions">
              <div className="d-versions-head d-muted">
                <span />
                <span>Reviews</span>
                <span>Average</span>
              </div>
              {data.versions.slice(0, 10).map((v) => (
                <button key={v.version} type="button" className="d-version" onClick={() => change({ version: v.version })}>
                  <span>{v.version}</span>
                  <span>{formats.n(v.count)}</span>
                  <span>{v.average === null ? '–' : v.average.toFixed(2)}</span>
                </button>
              ))}
            </div>
          </Section>
        )}
        <section className="d-section d-muted d-review-hints">
          <p>
            <BrandIcon name="app-store" size={14} /> The App Store gives the last 500 written reviews in each country.
          </p>
          <p>
            <BrandIcon name="google-play" size={14} /> Google Play shows about 20 in each country.
          </p>
          <p>We read them every day and keep every new one, so your list grows.</p>
        </section>
      </div>
    ) : null;

  return { countrySelect, exportButton, list, numbers };
}

