// The competitors' side of the reviews tab: how often people write about each topic, for the
// product's app and each competitor's, with the reviews behind every number.
import { useState, type ReactNode } from 'react';
import {
  Bar,

  Button,
  Checkbox,
  Dialog,
  IconButton,
  Menu,
  Notice,
  Select,
  TextArea,
  TextField,
  formats,
  plural,
  useToast,
} from '../../kit';
import { callEngine, engineMutation, engineQuery, ShellCommands, useErrorToast } from '../../engine';
import { countryNames, navigate, productView, type Product } from '../../state';
import { AppIcon, aiChats, chatAddress } from '../common';
import type { PageProduct } from '../common/ProductPage';
import { ProductPage } from '../common/ProductPage';
import { ReviewCard } from '../common/ReviewList';
import {
  bestCells,
  chatText,
  exportName,
  howManyChoices,
  languageName,
  reviewsCsv,
  sharePercent,
  starsWords,
  topicFilter,
  topicNumber,
  topicOrder,
  topicQuestion,
  topicsCsv,
  topicStarChoices,
  topicTone,
  type ReviewAnswer,
  type TopicsAnswer,
} from '../common/reviews';

type AnswerApp = TopicsAnswer['apps'][number]['app'];
interface SideRef {
  id: number;
  name?: string;
  store?: string;
}
interface RivalRef {
  id: number;
  name: string;
  ios: SideRef | null;
  play: SideRef | null;
}

// The apps compared, per side: which of its apps follow the stores shown.
export function comparedApps(
  sides: { ios: SideRef | null; play: SideRef | null }[],
  stores: readonly string[],
): number[] {
  const both = stores.length === 2;
  const playOnly = !both && stores[0] === 'play';
  return sides.flatMap((s) => {
    const list = both ? [s.ios, s.play] : playOnly ? [s.play ?? s.ios] : [s.ios ?? s.play];
    return list.filter((a): a is SideRef => a !== null && a !== undefined).map((a) => a.id);
  });
}

interface OpenCell {
  app: number;
  topic: number;
}

export function ReviewTopics({ product, whose }: { product: PageProduct; whose: ReactNode }) {
  const view = productView(product as unknown as Product);
  const names = countryNames();
  const rivals = (product.rivals ?? []) as unknown as RivalRef[];
  const [stars, setStars] = useState('1,2');
  const [lang, setLang] = useState('en');
  const [howMany, setHowMany] = useState('1000');
  const [country, setCountry] = useState('all');
  const [adding, setAdding] = useState(false);
  const [open, setOpen] = useState<OpenCell | null>(null);
  const [pollUntil, setPollUntil] = useState(0);
  const errorToast = useErrorToast();

  const langs = engineQuery<string[]>('topics.langs', {}).data ?? ['en'];
  const apps = comparedApps([product, ...rivals], view.stores);
  const filter = topicFilter(stars, lang, howMany, country);
  const answer = engineQuery<TopicsAnswer>(
    'topics',
    { apps, filter },
    {
      placeholderData: (prev) => prev,
      refetchInterval: () => (Date.now() < pollUntil ? 4000 : false),
    },
  ).data;

  const nameOf = (app: AnswerApp) => {
    const suffix = view.both ? (app.store === 'play' ? ' (Google Play)' : ' (App Store)') : '';
    if (app.id === product.ios?.id || app.id === product.play?.id) return product.name + suffix;
    const rival = rivals.find((r) => r.ios?.id === app.id || r.play?.id === app.id);
    return (rival ? rival.name : app.name) + suffix;
  };
  const openApp = (app: AnswerApp) => {
    const rival = rivals.find((r) => r.ios?.id === app.id || r.play?.id === app.id);
    navigate(rival ? `/app/${product.id}/rival/${rival.id}?tab=reviews` : `/app/${product.id}/summary`);
  };

  const chooseCountry = (code: string) => {
    setCountry(code);
    if (code === 'all') return;
    const storeApps = [product, ...rivals].flatMap((s) => (s.ios && apps.includes(s.ios.id) ? [s.ios.id] : []));
    void Promise.all(storeApps.map((app) => callEngine('app.readReviews', { app, country: code }))).then(
      () => setPollUntil(Date.now() + 90_000),
      () => undefined,
    );
  };

  const runExport = () => {
    if (!answer) return;
    ShellCommands.saveText(`${product.name} complaints.csv`, topicsCsv(answer, nameOf)).catch(errorToast);
  };

  const tracked = new Set(product.countries);
  const countryOptions = [
    { value: 'all', label: 'All countries' },
    ...product.countries.map((c) => ({ value: c, label: names.name(c), flag: c, group: 'Tracking' })),
    ...names.all
      .filter((c) => !tracked.has(c.code))
      .map((c) => ({ value: c.code, label: c.name, flag: c.code, group: 'Read once' })),
  ];
  const languageText = `${languageName(answer?.lang ?? lang)} reviews`;

  return (
    <ProductPage
      product={product}
      tab="reviews"
      noCountry
      right={
        <>
          <Button icon="export" onClick={runExport}>
            Export
          </Button>
          <Button kind="main" icon="plus" onClick={() => setAdding(true)}>
            Add a topic
          </Button>
        </>
      }
    >
      <div className="d-tool-line">
        {whose}
        <span className="d-spacer" />
        <Select label="Country" icon="globe-simple" search="Search countries" width={280} value={country} onChange={chooseCountry} options={countryOptions} />
        <Select label="Stars" icon="star" value={stars} onChange={setStars} options={topicStarChoices} />
        <Select
          label="Language"
          icon="globe-simple"
          value={lang}
          onChange={setLang}
          options={langs.map((l) => ({ value: l, label: `${languageName(l)} reviews` }))}
        />
        <Select label="How many" icon="calendar-blank" value={howMany} onChange={setHowMany} options={howManyChoices} />
      </div>
      {answer && rivals.length === 0 && (
        <Notice icon="users-three" title="Add competitors to compare">
          Their reviews are read once a day, the same as yours.
        </Notice>
      )}
      {answer && !answer.hasTopics && (
        <Notice icon="translate" title={`No ready topics in ${languageName(answer.lang)}`}>
          Add your own with words in that language.
        </Notice>
      )}
      {answer && (
        <TopicTable
          answer={answer}
          nameOf={nameOf}
          openApp={openApp}
          openCell={(cell) => setOpen(cell)}
          stars={stars}
        />
      )}
      {adding && <AddTopicDialog close={() => setAdding(false)} />}
      {answer && open && (
        <TopicReviews
          answer={answer}
          open={open}
          filter={filter}
          stars={stars}
          name={nameOf(answer.apps[open.app].app)}
          languageText={languageText}
          close={() => setOpen(null)}
        />
      )}
    </ProductPage>
  );
}

export function TopicTable({
  answer,
  nameOf,
  openApp,
  openCell,
  stars,
}: {
  answer: TopicsAnswer;
  nameOf: (app: AnswerApp) => string;
  openApp: (app: AnswerApp) => void;
  openCell: (cell: OpenCell) => void;
  stars: string;
}) {
  const tone = topicTone(stars);
  const remove = engineMutation<unknown, { id: number }>('topic.delete', {
    refresh: ['topics', 'app.reviews'],
    done: 'Topic deleted',
  });
  return (
    <div className="d-topics-wrap">
      <table className="d-topics" style={{ minWidth: 220 + 190 * answer.apps.length }}>
        <thead>
          <tr>
            <th scope="col">{tone === 'low' ? 'What people complain about' : 'What people write about'}</th>
            {answer.apps.map((a) => (
              <th key={a.app.id} scope="col">
                <div className="d-topic-app">
                  <AppIcon app={a.app} size={30} />
                  <button type="button" className="d-link" onClick={() => openApp(a.app)}>
                    <b>{nameOf(a.app)}</b>
                  </button>
                  <small className="d-muted">
                    {a.read > 0 ? `${formats.n(a.low)} ${tone} of ${formats.n(a.read)}` : 'No written reviews here yet'}
                  </small>
                </div>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {topicOrder(answer).map((t) => {
            const topic = answer.topics[t];
            const best = bestCells(answer, t);
            return (
              <tr key={topic.id}>
                <th scope="row">
                  <div className="d-topic-name">
                    <span>{topic.name}</span>
                    {topic.own && (
                      <IconButton
                        icon="trash"
                        size="sm"
                        label={`Delete the topic ${topic.name}`}
                        onClick={() => remove.run({ id: topicNumber(topic.id) })}
                      />
                    )}
                  </div>
                  <small className="d-muted">{plural(topic.count, 'review')}</small>
                </th>
                {answer.apps.map((a, i) => {
                  const count = a.counts[t] ?? 0;
                  return (
                    <td key={a.app.id} className={best.has(i) ? 'd-topic-best' : undefined}>
                      <button
                        type="button"
                        className="d-topic-cell"
                        disabled={count === 0}
                        onClick={() => openCell({ app: i, topic: t })}
                      >
                        <b>{sharePercent(count, a.low)}</b>
                        <small className="d-muted">{`${formats.n(count)} of ${formats.n(a.low)}`}</small>
                        <Bar value={a.low === 0 ? 0 : count / a.low} height={4} />
                      </button>
                    </td>
                  );
                })}
              </tr>
            );
          })}
        </tbody>
      </table>
      <p className="d-muted d-topics-hint">
        Counted by words, not guessed. Click a number to read its reviews. One review can be about more than one thing.
        The stores share only reviews with text, country by country, so a new app often has few or none.
      </p>
    </div>
  );
}

export function AddTopicDialog({ close }: { close: () => void }) {
  const [name, setName] = useState('');
  const [words, setWords] = useState('');
  const add = engineMutation<unknown, { name: string; words: string }>('topic.add', {
    refresh: ['topics', 'app.reviews'],
    done: 'Topic added',
    onDone: close,
  });
  const ready = name.trim() !== '' && words.trim() !== '';
  return (
    <Dialog
      open
      onClose={close}
      title="Add a topic"
      description="Reviews with any of the words are counted under it."
      width={520}
      footer={
        <>
          <Button onClick={close}>Cancel</Button>
          <Button
            kind="main"
            icon="plus"
            disabled={!ready}
            loading={add.running}
            onClick={() => add.run({ name: name.trim(), words })}
          >
            Add topic
          </Button>
        </>
      }
    >
      <TextField label="Name" value={name} onChange={(e) => setName(e.target.value)} maxLength={60} placeholder="Apple Watch" autoFocus />
      <TextArea
        label="Words"
        value={words}
        onChange={(e) => setWords(e.target.value)}
        maxLength={600}
        placeholder="apple watch, complication, wrist"
        hint="Separate them with commas. A word also finds its endings: “widget” finds “widgets”."
      />
    </Dialog>
  );
}

export function TopicReviews({
  answer,
  open,
  filter,
  stars,
  name,
  languageText,
  close,
}: {
  answer: TopicsAnswer;
  open: OpenCell;
  filter: ReturnType<typeof topicFilter>;
  stars: string;
  name: string;
  languageText: string;
  close: () => void;
}) {
  const toast = useToast();
  const errorToast = useErrorToast();
  const [agreed, setAgreed] = useState(false);
  const side = answer.apps[open.app];
  const topic = answer.topics[open.topic];
  const count = side.counts[open.topic] ?? 0;
  const reviews =
    engineQuery<ReviewAnswer>('app.reviews', {
      app: side.app.id,
      filter: { ...filter, topic: topic.id, sort: 'new', offset: 0, limit: 200 },
    }).data?.rows ?? [];
  const ask = (chat: (typeof aiChats)[number]) => {
    const question = topicQuestion(side.app.name, topic.name, reviews);
    void navigator.clipboard?.writeText(question).catch(() => undefined);
    void ShellCommands.open(chatAddress(chat, chatText(question, reviews.length)));
    toast({ text: 'The reviews are copied too', icon: 'copy' });
  };
  return (
    <Dialog
      open
      side
      width={560}
      onClose={close}
      title={topic.name}
      description={`${name}, ${starsWords(stars)} stars, ${languageText}`}
      footer={
        <>
          <Menu
            label="Ask your AI"
            align="start"
            items={aiChats.map((chat) => ({ label: chat.name, brand: chat.brand, disabled: !agreed, onSelect: () => ask(chat) }))}
            trigger={(props) => (
              <Button {...props} icon="sparkle">
                {`Ask your AI about these ${reviews.length}`}
              </Button>
            )}
          />
          <Button
            icon="export"
            onClick={() =>
              ShellCommands.saveText(exportName(`${name} ${topic.name}.csv`), reviewsCsv(reviews, side.app.name)).catch(
                errorToast,
              )
            }
          >
            Export
          </Button>
          <Checkbox checked={agreed} onChange={setAgreed} label="Public reviews may go to that website" />
        </>
      }
    >
      <div className="d-topic-share">
        <span className="t-heading-h1">{`${Math.round((count / Math.max(1, side.low)) * 100)}%`}</span>
        <span className="d-muted">{`${formats.n(count)} of ${formats.n(side.low)} reviews`}</span>
      </div>
      {reviews.length === 0 ? (
        <p className="d-muted">Nothing to read.</p>
      ) : (
        reviews.map((r) => <ReviewCard key={r.id} review={r} short />)
      )}
    </Dialog>
  );
}

