// The first-start steps: goal, app, countries, first keywords and how checking works. They
// hand over to the application by setting "onboarded", which refreshes the boot answer.
import { useEffect, useState, type ReactNode } from 'react';
import { callEngine, engineQuery, errorText, queryCache, refreshMethods } from '../engine';
import { Button, Icon, Logo, TextField, Toggle } from '../kit';
import { AppIcon, Chip, CountryChooser, CountryName, WordsInput } from '../screens/common';
import { AppFinder } from '../screens/finder/AppFinder';
import { titleParts, togglePick, type FindResult } from '../screens/finder/finder';
import { currentSettings, navigate, shortName, type Library } from '../state';
import {
  countriesHint,
  existingProduct,
  progressKey,
  readProgress,
  starterGroups,
  suggestedCountries,
  tileRows,
  wordsHint,
  type Goal,
  type Progress,
  type Starter,
  type Step,
} from './firstSteps';

const goals: { id: Goal; icon: string; title: string; text: string }[] = [
  { id: 'app', icon: 'device-mobile', title: 'I have an app', text: 'Follow its rank, find new keywords, watch your competitors.' },
  { id: 'rival', icon: 'binoculars', title: 'I am researching a competitor', text: 'See which keywords an app ranks for and what changed.' },
  { id: 'idea', icon: 'lightbulb', title: 'I only have an idea', text: 'Check demand and difficulty before you build anything.' },
];

function StepMark({ n }: { n: number }) {
  const cells = [
    [0, 2],
    [1, 2],
    [1, 1],
    [2, 1],
    [2, 0],
  ];
  return (
    <svg width={34} height={34} viewBox="0 0 34 34" role="img" aria-label={`Step ${n} of 5`}>
      {cells.map(([x, y], i) => (
        <rect
          key={i}
          x={x * 12}
          y={y * 12}
          width={10}
          height={10}
          rx={2.5}
          className={i >= n ? 'd-mark-track' : i === 4 ? 'd-mark-brand' : 'd-mark-ink'}
        />
      ))}
    </svg>
  );
}

function TilesArt() {
  return (
    <svg viewBox="0 0 572 352" className="d-steps-tiles" role="img" aria-label="Keyword ranks as tiles">
      {tileRows.flatMap((row, y) =>
        [...row].map((c, x) =>
          c === '.' ? null : (
            <rect
              key={`${x}-${y}`}
              x={x * 44}
              y={y * 44}
              width={39}
              height={39}
              rx={9}
              className={c === 'o' ? 'd-mark-track' : c === '*' ? 'd-mark-brand' : 'd-mark-ink'}
              style={{ animationDelay: `${((x * 7 + y * 13) % 23) * 180}ms` }}
            />
          ),
        ),
      )}
    </svg>
  );
}

export function FirstSteps() {
  const settings = currentSettings();
  const country = settings.country ?? 'us';
  const [progress, setProgress] = useState<Progress>(() => readProgress(localStorage.getItem(progressKey), country));
  const [share, setShare] = useState(settings.sharedResults === true);
  const [text, setText] = useState('');
  const [picks, setPicks] = useState<FindResult[]>([]);
  const [name, setName] = useState('');
  const [about, setAbout] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const library = engineQuery<Library>('library');
  const products = library.data?.products ?? [];
  const product = products.find((p) => p.id === progress.product) as
    | (Library['products'][number] & { ios?: { id: number; icon?: string | null } | null; play?: { id: number } | null })
    | undefined;

  const change = (patch: Partial<Progress>) =>
    setProgress((p) => {
      const next = { ...p, ...patch };
      localStorage.setItem(progressKey, JSON.stringify(next));
      return next;
    });
  const go = (step: Step) => {
    setError(null);
    change({ step });
  };
  const busyRun = async (run: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await run();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const freshLibrary = async () => {
    await refreshMethods('library');
    return queryCache.getQueryData<Library>(['library', {}]);
  };

  const usePicked = () =>
    busyRun(async () => {
      const ios = picks.find((p) => p.app.store === 'ios')?.app;
      const play = picks.find((p) => p.app.store === 'play')?.app;
      const ids = [ios?.id, play?.id].filter((x): x is number => x !== undefined);
      const known = existingProduct(products as never[], ids) as { id: number; countries: string[] } | undefined;
      if (known) {
        change({ product: known.id, step: 'countries', countries: known.countries });
        return;
      }
      const title = (ios ?? play)?.name ?? '';
      const made = await callEngine<{ id: number }>('product.add', {
        ios: ios?.id ?? null,
        play: play?.id ?? null,
        ...titleParts(title),
        countries: progress.countries,
      });
      const fresh = await freshLibrary();
      const p = fresh?.products.find((x) => x.id === made.id);
      change({ product: made.id, step: 'countries', countries: p?.countries ?? progress.countries });
    });

  const makeProduct = () =>
    busyRun(async () => {
      const idea = progress.goal === 'idea';
      const made = await callEngine<{ id: number }>('product.add', {
        kind: idea ? 'idea' : 'unreleased',
        name: name.trim(),
        [idea ? 'note' : 'tagline']: about.trim(),
        countries: progress.countries,
      });
      await freshLibrary();
      change({ product: made.id, step: 'countries' });
    });

  const applyCountries = () =>
    busyRun(async () => {
      if (product) {
        const add = progress.countries.filter((c) => !product.countries.includes(c));
        if (add.length > 0) await callEngine('product.countries', { id: product.id, add });
        for (const c of product.countries.filter((c) => !progress.countries.includes(c))) {
          await callEngine('product.removeCountry', { id: product.id, country: c });
        }
        await freshLibrary();
      }
      go('words');
    });

  const finish = () =>
    busyRun(async () => {
      if (product && progress.words.length > 0) {
        await callEngine('keywords.add', {
          product: product.id,
          text: progress.words.join(','),
          countries: progress.countries,
        });
      }
      await callEngine('settings.set', { onboarded: true, sharedResults: share });
      localStorage.removeItem(progressKey);
      navigate(
        product ? (product.kind === 'idea' ? `/ideas/${product.id}` : `/app/${product.id}/keywords`) : '/overview',
        true,
      );
      await queryCache.invalidateQueries();
    });

  const footer = (o: { label?: string; ready: boolean; run: () => void; back: Step; skip?: () => void }) => (
    <div className="d-steps-foot">
      {error && <p className="d-failure">{error}</p>}
      <div className="a-row">
        <Button kind="main" size="lg" disabled={!o.ready} loading={busy} onClick={o.run}>
          {o.label ?? 'Continue'}
        </Button>
        <Button size="lg" onClick={() => go(o.back)}>
          Back
        </Button>
        {o.skip && (
          <Button kind="ghost" size="lg" onClick={o.skip}>
            Skip for now
          </Button>
        )}
      </div>
    </div>
  );

  let body: ReactNode;
  const head = (n: number, title: string, lead: string) => (
    <>
      <StepMark n={n} />
      <h1 className="t-heading-h2">{title}</h1>
      <p className="d-steps-lead">{lead}</p>
    </>
  );
  switch (progress.step) {
    case 'welcome':
      body = (
        <>
          <Logo size={30} />
          <h1 className="t-heading-h1">Real ranks, straight from the App Store</h1>
          <p className="d-steps-lead">
            Quorvix asks the App Store from your own computer and shows what comes back. No made-up numbers.
          </p>
          <div>
            <Button kind="main" size="lg" onClick={() => go('goal')}>
              Get started
            </Button>
          </div>
          <small className="d-muted">Takes about two minutes. You can change everything later.</small>
        </>
      );
      break;
    case 'goal':
      body = (
        <>
          {head(1, 'What brings you here?', 'This only decides where we start. You can do all three later.')}
          <div role="radiogroup" aria-label="What brings you here?" className="d-steps-goals">
            {goals.map((g) => (
              <button
                key={g.id}
                type="button"
                role="radio"
                aria-checked={progress.goal === g.id}
                className="d-steps-goal"
                onClick={() => change({ goal: g.id })}
              >
                <Icon name={g.icon} size={22} />
                <span>
                  <b>{g.title}</b>
                  <small>{g.text}</small>
                </span>
              </button>
            ))}
          </div>
          {footer({ ready: true, run: () => go(progress.goal === 'idea' ? 'about' : 'app'), back: 'welcome' })}
        </>
      );
      break;
    case 'app':
      body = (
        <>
          {head(
            2,
            progress.goal === 'rival' ? 'Which app do you want to follow?' : 'Add your app',
            'Search by name, or paste an App Store link.',
          )}
          <AppFinder
            text={text}
            onText={setText}
            country={country}
            picks={picks}
            onPick={(r) => setPicks((p) => togglePick(p, r))}
          />
          {progress.goal === 'app' && (
            <button type="button" className="d-steps-link" onClick={() => go('about')}>
              <Icon name="storefront" size={18} />
              <span>My app is not in the store yet</span>
              <Icon name="caret-right" size={14} />
            </button>
          )}
          {footer({ ready: picks.length > 0, run: () => void usePicked(), back: 'goal', skip: () => go('how') })}
        </>
      );
      break;
    case 'about': {
      const idea = progress.goal === 'idea';
      body = (
        <>
          {head(
            2,
            `Tell us about ${idea ? 'your idea' : 'your app'}`,
            idea ? 'It stays on this computer.' : 'Connect it to the store when it is out. Everything you collect stays.',
          )}
          <span className="d-steps-letter" aria-hidden="true">
            {name.trim() ? name.trim()[0].toUpperCase() : '?'}
          </span>
          <form
            className="d-settings-form"
            onSubmit={(e) => {
              e.preventDefault();
              if (name.trim()) void makeProduct();
            }}
          >
            <TextField
              label="Name"
              size="lg"
              maxLength={80}
              placeholder="Any name you will recognise"
              autoFocus
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <TextField
              label="What is it about?"
              maxLength={120}
              placeholder="A virtual pet that breathes with you"
              value={about}
              onChange={(e) => setAbout(e.target.value)}
            />
            <button type="submit" hidden />
          </form>
          {footer({ ready: name.trim() !== '', run: () => void makeProduct(), back: idea ? 'goal' : 'app', skip: () => go('how') })}
        </>
      );
      break;
    }
    case 'countries':
      body = (
        <>
          {head(3, 'Pick your countries', 'Every country has its own ranking for the same keyword.')}
          <CountryChooser
            chosen={progress.countries}
            onChange={(countries) => change({ countries })}
            suggested={suggestedCountries(country)}
          />
          <small className="d-muted">{countriesHint(progress.countries.length)}</small>
          {footer({
            ready: progress.countries.length > 0,
            run: () => void applyCountries(),
            back: product?.ios || product?.play ? 'app' : 'about',
          })}
        </>
      );
      break;
    case 'words':
      body = (
        <>
          {head(4, 'Choose your keywords', 'Start with a few. We keep suggesting more as results come in.')}
          <WordsInput
            words={[]}
            label="Keywords"
            placeholder="Type or paste keywords, separated by commas"
            autoFocus
            onChange={(added) => change({ words: [...new Set([...progress.words, ...added])] })}
          />
          {product && <Starters product={product.id} words={progress.words} onChange={(words) => change({ words })} />}
          <small className="d-muted">{wordsHint(progress.words.length, progress.countries.length)}</small>
          {footer({
            ready: progress.words.length > 0,
            run: () => go('how'),
            back: 'countries',
            skip: () => {
              setError(null);
              change({ words: [], step: 'how' });
            },
          })}
        </>
      );
      break;
    default:
      body = (
        <>
          {head(5, 'How it works', 'Good to know before the first check.')}
          <ul className="d-steps-points">
            <li>
              <Icon name="laptop" size={20} />
              <span>
                <b>Your computer does the searching</b>
                <small>Each keyword is one App Store search in one country, sent from here.</small>
              </span>
            </li>
            <li>
              <Icon name="arrows-clockwise" size={20} />
              <span>
                <b>Ten searches a minute</b>
                <small>Apple slows down anyone who asks too fast, so we keep a queue.</small>
              </span>
            </li>
            <li>
              <Icon name="users-three" size={20} />
              <span>
                <b>Fresh results are shared</b>
                <small>If someone checked the same keyword today, you get it at once.</small>
              </span>
            </li>
          </ul>
          <div className="d-settings-row">
            <div className="d-settings-row-titles">
              <b>Share my results too</b>
              <small>Without your name, device or app list.</small>
            </div>
            <Toggle label="Share my results too" checked={share} onChange={setShare} />
          </div>
          {footer({
            label: progress.words.length > 0 ? 'Start checking' : 'Open Quorvix',
            ready: true,
            run: () => void finish(),
            back: product ? 'words' : 'goal',
          })}
        </>
      );
  }

  return (
    <div className="d-steps" data-drag-region>
      <div className="d-steps-left">{body}</div>
      <div className="d-steps-right" aria-hidden="true">
        {progress.step === 'welcome' ? (
          <TilesArt />
        ) : progress.step === 'how' ? (
          <SharedExample country={progress.countries[0] ?? 'us'} word={progress.words[0]} withApp={!!product?.ios} />
        ) : (
          <Preview
            goal={progress.goal}
            name={product ? shortName(product.name) : picks[0] ? shortName(picks[0].app.name) : name.trim()}
            icon={product?.ios?.icon ?? picks[0]?.app.icon ?? null}
            words={progress.step === 'words' ? progress.words : []}
          />
        )}
      </div>
    </div>
  );
}

function Starters({ product, words, onChange }: { product: number; words: string[]; onChange: (w: string[]) => void }) {
  const [again, setAgain] = useState(0);
  const { data } = engineQuery<Starter[]>('starters', { product }, { retry: false });
  const list = Array.isArray(data) ? data : [];
  // Asked again while the store has not answered any.
  useEffect(() => {
    if (data === undefined || list.length > 0) return;
    const t = setTimeout(() => {
      setAgain((n) => n + 1);
      void refreshMethods('starters');
    }, 4000);
    return () => clearTimeout(t);
  }, [data, list.length, again]);
  return (
    <>
      {starterGroups(list, words).map((g) => (
        <div key={g.title} className="d-steps-chips" aria-label={g.title} role="group">
          <small className="d-muted">{g.title}</small>
          <div className="a-row">
            {g.words.map((w) => (
              <Chip
                key={w}
                on={words.includes(w)}
                onClick={() => onChange(words.includes(w) ? words.filter((x) => x !== w) : [...words, w])}
              >
                {w}
              </Chip>
            ))}
          </div>
        </div>
      ))}
    </>
  );
}

function SharedExample({ country, word, withApp }: { country: string; word?: string; withApp: boolean }) {
  return (
    <div className="d-steps-example">
      <div className="d-settings-box">
        <b>What is shared</b>
        <small className="d-muted">One result, as an example</small>
        <dl>
          <div>
            <dt>Store</dt>
            <dd>App Store, iPhone</dd>
          </div>
          <div>
            <dt>Country</dt>
            <dd>
              <CountryName code={country} />
            </dd>
          </div>
          <div>
            <dt>Keyword</dt>
            <dd>{word ?? 'habit tracker'}</dd>
          </div>
          <div>
            <dt>Checked</dt>
            <dd>The time, not who asked</dd>
          </div>
          <div>
            <dt>Ranking</dt>
            <dd>The public list of apps{withApp ? ', yours like any other' : ''}</dd>
          </div>
        </dl>
      </div>
      <div className="d-settings-box">
        <b>What is never stored with it</b>
        {['Your app list', 'Competitors', 'Notes and tags', 'Drafts', 'Device ID'].map((t) => (
          <span key={t} className="d-settings-chip">
            <Icon name="lock-simple" size={13} />
            {t}
          </span>
        ))}
      </div>
    </div>
  );
}

const barWidths = [76, 54, 88, 64, 70, 94, 58, 80, 84, 72, 62, 90, 66, 54, 78, 86, 70, 60];
const places: [string, string][] = [
  ['house', 'Overview'],
  ['magnifying-glass', 'Research'],
  ['list-numbers', 'Charts'],
  ['lightbulb', 'Ideas'],
  ['bell', 'Alerts'],
];

function Preview({ goal, name, icon, words }: { goal: Goal; name: string; icon: string | null; words: string[] }) {
  return (
    <div className="d-steps-preview">
      <div className="d-steps-preview-side">
        <div className="d-steps-dots">
          <i />
          <i />
          <i />
        </div>
        <div className="d-steps-pill">
          <Icon name="magnifying-glass" size={12} /> Search
        </div>
        {places.map(([i, label]) => (
          <div key={label} className="d-steps-place">
            <Icon name={i} size={14} /> {label}
          </div>
        ))}
        <small className="d-muted">{goal === 'idea' ? 'Ideas' : 'My apps'}</small>
        {name ? (
          <div className="d-steps-place">
            <AppIcon app={{ name, icon }} size={18} /> {name}
          </div>
        ) : (
          <span className="d-steps-bar" style={{ width: '70%' }} />
        )}
      </div>
      <div className="d-steps-preview-main">
        <div className="d-steps-place">
          {name ? <AppIcon app={{ name, icon }} size={38} /> : <span className="d-steps-bar" style={{ width: 38, height: 38 }} />}
          {name ? <b>{name}</b> : <span className="d-steps-bar" style={{ width: '30%' }} />}
        </div>
        <div className="d-steps-cols">
          <span>Keyword</span>
          <span>Popularity</span>
          <span>Difficulty</span>
          <span>Rank</span>
        </div>
        {barWidths.map((w, i) => (
          <div key={i} className="d-steps-line">
            {words[i] ? <span>{words[i]}</span> : <span className="d-steps-bar" style={{ width: `${w}%` }} />}
          </div>
        ))}
      </div>
    </div>
  );
}
