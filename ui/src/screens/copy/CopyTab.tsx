// The copy tab: the store listing per store and language, saved as a draft while typing,
// measured against the store's limits and checked against the tracked keywords.
import { useQueries } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { BrandIcon, Button, Icon, Meter, SegmentedTabs, TextArea, TextField, classNames, formats, plural, useToast } from '../../kit';
import { Select } from '../../overlays/Select';
import { engineMutation, engineQuery, engineQueryOptions, errorText, useErrorToast, type SavedDraft, type KeywordRow } from '../../engine';
import { debounced, navigate, productView, relativeDay, type Product, type Store } from '../../state';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import { WordSuggestions, appIdOf } from '../common';
import {
  aiQuestion,
  charCount,
  copyAllText,
  coverOrder,
  coverWords,
  createAutosave,
  fieldsFromPage,
  lengthOf,
  listingFields,
  listingWords,
  measureCountry,
  missingText,
  repeatsIn,
  shownRows,
  storeLanguages,
  storeNames,
  theirWords,
  type Fields,
  type ListingField,
  type Report,
  type StoredPage,
} from './logic';
import './copy.css';

interface Version {
  id: number;
  at: number;
  by: string;
  state: 'saved' | 'suggested' | 'used';
  reason: string;
  fields: Fields;
}
export interface DraftAnswer {
  draft: { fields: Fields; savedAt: number | null };
  versions: Version[];
}

const brands: Record<Store, string> = { ios: 'app-store', play: 'google-play' };

interface Registered {
  save: () => void;
  all: () => Fields;
}

export function CopyTab({ product }: { product: PageProduct }) {
  const view = productView(product as unknown as Product);
  const toast = useToast();
  const errorToast = useErrorToast();
  const hasApp = appIdOf(product.ios) !== null || appIdOf(product.play) !== null;
  const [lang, setLang] = useState('en-US');
  const [chosenStore, setChosenStore] = useState<Store>('ios');
  const stores: Store[] = hasApp ? view.stores : [chosenStore];
  const both = stores.length === 2;
  const registered = useRef(new Map<Store, Registered>());
  const languageOptions = useMemo(
    () => storeLanguages.map((l) => ({ value: l.code, label: l.label, flag: l.flag })),
    [],
  );
  const copyAll = () => {
    const text = copyAllText(stores, (s) => registered.current.get(s)?.all() ?? {});
    navigator.clipboard.writeText(text).then(() => toast({ text: 'All fields copied', icon: 'copy' }), errorToast);
  };
  return (
    <ProductPage
      product={product}
      tab="copy"
      noCountry
      right={
        <>
          {!hasApp && (
            <Select
              label="Store"
              value={chosenStore}
              options={[
                { value: 'ios', label: 'App Store' },
                { value: 'play', label: 'Google Play' },
              ]}
              onChange={(v) => setChosenStore(v as Store)}
            />
          )}
          <Select label="Language" value={lang} options={languageOptions} search="Search languages" width={280} align="end" onChange={setLang} />
          <Button icon="copy" onClick={copyAll}>
            Copy all
          </Button>
          <Button kind="main" icon="floppy-disk" onClick={() => stores.forEach((s) => registered.current.get(s)?.save())}>
            Save
          </Button>
        </>
      }
    >
      <div className={classNames('d-copy-stores', both && 'd-copy-both')}>
        {stores.map((store) => (
          <CopyStore
            key={`${store}-${lang}`}
            product={product}
            store={store}
            lang={lang}
            both={both}
            register={(r) => (r ? registered.current.set(store, r) : registered.current.delete(store))}
          />
        ))}
      </div>
    </ProductPage>
  );
}

export function CopyStore({
  product,
  store,
  lang,
  both,
  register,
}: {
  product: PageProduct;
  store: Store;
  lang: string;
  both: boolean;
  register: (r: Registered | null) => void;
}) {
  const toast = useToast();
  const country = measureCountry(lang, product.countries);
  const app = product[store];
  const draft = engineQuery<DraftAnswer>('draft', { product: product.id, store, lang }, { staleTime: 0 });
  const page = engineQuery<{ info: StoredPage } | null>('page', { app: appIdOf(app) ?? 0, country }, { enabled: appIdOf(app) !== null });
  const [edited, setEdited] = useState<Fields | null>(null);
  const [savedAt, setSavedAt] = useState<number | null>(null);
  const [focused, setFocused] = useState(store === 'ios' ? 'subtitle' : 'short');
  const starting = useMemo<Fields>(() => {
    const fields = draft.data?.draft.fields ?? {};
    return Object.keys(fields).length > 0 ? fields : fieldsFromPage(store, page.data?.info);
  }, [draft.data, page.data, store]);
  const shown = edited ?? starting;
  const fail = (e: unknown) => toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' });
  const save = engineMutation<SavedDraft, { product: number; store: Store; lang: string; fields: Fields; keep?: boolean }>(
    'draft.save',
    { refresh: ['draft'], quiet: true, onDone: (a) => a?.savedAt && setSavedAt(a.savedAt) },
  );
  const autosave = useRef(
    createAutosave((fields) =>
      save.runAsync({ product: product.id, store, lang, fields }).catch(fail),
    ),
  );
  useEffect(() => () => autosave.current.cancel(), []);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    register({
      save: () => {
        autosave.current.cancel();
        save
          .runAsync({ product: product.id, store, lang, fields: shownRef.current, keep: true })
          .catch(fail);
      },
      all: () => shownRef.current,
    });
    return () => register(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store, lang]);

  const edit = (id: string, text: string) => {
    const next = { ...shownRef.current, [id]: text };
    setEdited(next);
    autosave.current.edit(next);
  };
  const put = (fields: Fields) => {
    const next = { ...shownRef.current, ...fields };
    setEdited(next);
    autosave.current.edit(next);
  };

  const keywords = engineQuery<{ rows: KeywordRow[] }>('keywords', { product: product.id, country });
  const rows = keywords.data?.rows ?? [];
  const tracked = useMemo(() => [...new Set(rows.map((r) => r.text))], [rows]);
  const settled = debounced(shown, 200);
  const check = engineQuery<Report>(
    'copy.check',
    { store, fields: settled, tracked },
    { placeholderData: (previous) => previous, enabled: keywords.data !== undefined },
  );
  const report = check.data;
  const versions = draft.data?.versions ?? [];
  const fields = listingFields[store];
  const at = savedAt ?? draft.data?.draft.savedAt ?? null;
  const line = `${at ? `Saved ${relativeDay(at * 1000, true)}. ` : app ? 'Starts with the text in the store. ' : ''}Nothing is sent to the store.`;
  const focusField = fields.find((f) => f.id === focused) ?? fields[0];

  const inputs = (
    <div className="d-copy-fields">
      {fields.map((f) => {
        const text = shown[f.id] ?? '';
        const length = lengthOf(report, f.id, text);
        const over = length > f.limit;
        const twice = store === 'ios' && ['name', 'subtitle', 'keywords'].includes(f.id) ? repeatsIn(report, f.id) : [];
        const label = (
          <span className="d-copy-label">
            {f.label}
            <small className={classNames(over && 'd-copy-over')}>
              {formats.n(length)} of {formats.n(f.limit)}
            </small>
          </span>
        );
        const common = {
          label,
          value: text,
          spellCheck: true,
          lang,
          onFocus: () => setFocused(f.id),
          'aria-invalid': over || undefined,
          hint: twice.length ? `Twice: ${twice.join(', ')}. Apple counts a word once.` : undefined,
        };
        return (
          <div key={f.id} className={classNames('d-copy-field', f.half && !both && 'd-copy-half', over && 'd-copy-field-over')}>
            {f.rows ? (
              <TextArea {...common} rows={shownRows(f, both)} onChange={(e) => edit(f.id, e.target.value)} />
            ) : (
              <TextField {...common} onChange={(e) => edit(f.id, e.target.value)} />
            )}
          </div>
        );
      })}
      {store === 'play' && <p className="t-small d-copy-note">Google Play has no keyword field, so your words go into these.</p>}
    </div>
  );

  return (
    <section className="d-copy-store" aria-label={storeNames[store]}>
      <p className="t-small d-copy-line">
        {both && (
          <span className="d-copy-storename">
            <BrandIcon name={brands[store]} size={14} />
            {storeNames[store]}{' '}
          </span>
        )}
        {line}
      </p>
      {both ? (
        <>
          {inputs}
          {report && <CoverSummary report={report} rows={rows} />}
        </>
      ) : (
        <div className="d-copy-main">
          {inputs}
          <CopySide
            product={product}
            store={store}
            country={country}
            field={focusField}
            fields={shown}
            versions={versions}
            report={report}
            rows={rows}
            put={put}
          />
        </div>
      )}
    </section>
  );
}

function popularityOf(rows: readonly KeywordRow[], text: string): number {
  const row = rows.find((r) => r.text === text);
  return row?.popularity.state === 'known' ? (row.popularity.value ?? -1) : -1;
}

export function CoverSummary({ report, rows }: { report: Report; rows: readonly KeywordRow[] }) {
  const all = report.covered.length + report.missing.length;
  return (
    <div className="d-copy-cover">
      <b>
        {report.covered.length} of {plural(all, 'keyword')} covered
      </b>
      {report.missing.length > 0 && (
        <>
          <span className="t-label">Not covered yet</span>
          <ul>
            {report.missing.map((m) => {
              const p = popularityOf(rows, m);
              return (
                <li key={m}>
                  {m} {p >= 0 && <small>{p}</small>}
                </li>
              );
            })}
          </ul>
        </>
      )}
    </div>
  );
}

function CopySide(props: {
  product: PageProduct;
  store: Store;
  country: string;
  field: ListingField;
  fields: Fields;
  versions: Version[];
  report: Report | undefined;
  rows: KeywordRow[];
  put: (fields: Fields) => void;
}) {
  const [tab, setTab] = useState('help');
  const items = [
    { id: 'help', label: props.field.label },
    ...(props.report ? [{ id: 'covered', label: 'Keywords covered' }] : []),
    { id: 'versions', label: `Versions ${props.versions.length}` },
  ];
  const current = items.some((i) => i.id === tab) ? tab : 'help';
  return (
    <div className="d-copy-side">
      <SegmentedTabs label="Help" items={items} value={current} onChange={setTab} />
      {current === 'help' && <FieldHelp {...props} />}
      {current === 'covered' && props.report && (
        <CoveredList report={props.report} rows={props.rows} store={props.store} fields={props.fields} />
      )}
      {current === 'versions' && <VersionsList versions={props.versions} put={props.put} store={props.store} />}
    </div>
  );
}

export function CoveredList({ report, rows, store, fields }: { report: Report; rows: readonly KeywordRow[]; store: Store; fields: Fields }) {
  const words = coverWords(store, fields);
  const list = coverOrder(report, (t) => popularityOf(rows, t));
  const covered = report.covered.length;
  if (list.length === 0) return <p className="d-copy-empty">Add keywords to this app and they are compared with your text here.</p>;
  return (
    <div className="d-copy-covered">
      <div className="d-copy-covered-head">
        <b>
          {covered} of {list.length} keywords covered
        </b>
        <span className="t-label">Popularity</span>
        <span className="t-label">Rank now</span>
      </div>
      <p className="t-small">
        {store === 'ios' ? 'By the words in your name, subtitle and keyword field' : 'By the words in your three texts'}
      </p>
      <ul>
        {list.map((r) => {
          const row = rows.find((k) => k.text === r.text);
          const rank = row?.rank.state === 'ranked' ? row.rank.rank : row?.rank.state === 'failed' ? row.rank.last : undefined;
          return (
            <li key={r.text} className="d-copy-covered-row">
              <Icon name={r.covered ? 'check' : 'x'} size={14} label={r.covered ? 'Covered' : 'Not covered'} />
              <span>
                {r.text}
                {!r.covered && <small className="d-copy-missing">{missingText(r.text, words)}</small>}
              </span>
              {r.popularity >= 0 ? <Meter value={r.popularity} /> : <span>–</span>}
              <span>{rank ?? '–'}</span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

// The same field on the competitors' stored pages.
const pageField: Record<string, keyof StoredPage> = {
  name: 'name',
  title: 'name',
  subtitle: 'subtitle',
  short: 'subtitle',
  description: 'description',
  full: 'description',
  whats_new: 'whatsNew',
};

function FieldHelp({
  product,
  store,
  country,
  field,
  fields,
  versions,
  put,
}: {
  product: PageProduct;
  store: Store;
  country: string;
  field: ListingField;
  fields: Fields;
  versions: Version[];
  put: (fields: Fields) => void;
}) {
  const toast = useToast();
  const errorToast = useErrorToast();
  const mark = engineMutation('draft.mark', { refresh: ['draft'] });
  const rivals = ((product as unknown as { rivals?: { id: number; name: string; ios: { id: number; name?: string; icon?: string | null } | null; play: { id: number; name?: string; icon?: string | null } | null }[] }).rivals ?? [])
    .map((r) => ({ rival: r, app: r[store] }))
    .filter((r) => r.app);
  const pages = useQueries({
    queries: rivals.map((r) => ({ ...engineQueryOptions<{ info: StoredPage } | null>('page', { app: appIdOf(r.app)!, country }) })),
  });
  const suggestions = versions.filter((v) => v.state !== 'saved' && v.fields[field.id]);
  const key = pageField[field.id];
  const theirs = rivals
    .map((r, i) => ({ ...r, text: key ? (pages[i]?.data?.info[key] ?? '') : '' }))
    .filter((r) => r.text);
  const ours = new Set(Object.values(fields).flatMap(listingWords));
  const words = theirWords(
    rivals.map((_, i) => listingWords(pages[i]?.data?.info.name ?? '')),
    ours,
  );
  return (
    <div className="d-copy-help">
      <h3 className="t-heading-h5">
        From your AI
        <Button
          size="sm"
          icon="copy"
          onClick={() =>
            void navigator.clipboard
              .writeText(aiQuestion(store, product.name, field))
              .then(() => toast({ text: 'Question copied. Paste it to your AI.', icon: 'copy' }), errorToast)
          }
        >
          Copy a question
        </Button>
      </h3>
      {suggestions.length === 0 ? (
        <div className="d-copy-empty">
          Quorvix writes nothing itself. Connect the AI you already use and its suggestions come here.
          <Button size="sm" onClick={() => navigate('/settings/ai')}>
            Connect your AI
          </Button>
        </div>
      ) : (
        <ul className="d-copy-suggestions">
          {suggestions.map((v) => {
            const text = v.fields[field.id];
            const used = fields[field.id] === text;
            return (
              <li key={v.id}>
                <p>{text}</p>
                <small>{v.reason}</small>
                <small>
                  {formats.n(charCount(text))} of {formats.n(field.limit)}, {v.by}
                </small>
                <Button
                  size="sm"
                  icon={used ? 'check' : undefined}
                  onClick={() => {
                    put({ [field.id]: text });
                    mark.run({ id: v.id, state: 'used' });
                  }}
                >
                  {used ? 'Used' : 'Use'}
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      {store === 'ios' && (field.id === 'name' || field.id === 'subtitle') && (
        <WordSuggestions text={fields[field.id] ?? ''} country={country} />
      )}
      {theirs.length > 0 && (
        <>
          <h3 className="t-heading-h5">What competitors wrote</h3>
          <ul className="d-copy-theirs">
            {theirs.map((t) => (
              <li key={t.rival.id}>
                <p>{t.text}</p>
                <small>
                  {t.rival.name || t.app!.name}, {formats.n(charCount(t.text))} of {formats.n(field.limit)}
                </small>
              </li>
            ))}
          </ul>
        </>
      )}
      {words.length > 0 && (
        <>
          <h3 className="t-heading-h5">Words they use and you do not</h3>
          <p className="d-copy-words">
            {words.map((w) => (
              <span key={w.word} className="a-tag">
                {w.word} <small>{w.count}</small>
              </span>
            ))}
          </p>
        </>
      )}
    </div>
  );
}

export function VersionsList({ versions, put, store }: { versions: Version[]; put: (fields: Fields) => void; store: Store }) {
  if (versions.length === 0)
    return (
      <div className="d-copy-empty">
        <b>No versions yet</b>
        <p>Save keeps the text as it is now. Suggestions of your AI show here too.</p>
      </div>
    );
  return (
    <ul className="d-copy-versions">
      {versions.map((v) => (
        <li key={v.id}>
          <div>
            <b>{relativeDay(v.at * 1000, true)}</b>{' '}
            <small>{v.state === 'saved' ? 'Saved by you' : `From ${v.by}${v.state === 'used' ? ', used' : ''}`}</small>
            <Button size="sm" onClick={() => put(v.fields)}>
              Use this
            </Button>
          </div>
          {listingFields[store]
            .filter((f) => v.fields[f.id])
            .slice(0, 3)
            .map((f) => (
              <p key={f.id}>
                <span className="t-label">{f.label}</span> {v.fields[f.id]}
              </p>
            ))}
        </li>
      ))}
    </ul>
  );
}

