import { useState } from 'react';
import { callEngine, engineMutation, engineQuery, refreshMethods, ShellCommands, useErrorToast, type AddedKeywords, type Hints, type ImportDone, type StartWord } from '../../engine';
import { Button, Checkbox, Dialog, Icon, Select, Skeleton, TextArea, TextField } from '../../kit';
import {
  countryNames,
  currentLibrary,
  dialogState,
  productChoices,
  today,
  uiState,
  type Product,
} from '../../state';
import { Chip, WordsInput } from '../common';
import {
  addHint,
  addedToast,
  assignRole,
  columnName,
  importHint,
  importLine,
  roleOf,
  shownBadRows,
  skipLabel,
  suggestionList,
  type BadRow,
  type Columns,
  type Role,
} from './dialogs';
import { keywordCount, type Tag } from './logic';

const close = () => dialogState.getState().closeDialog();
const pillWidths = [92, 120, 76, 140, 104, 84, 130, 96];

export function AddKeywordsDialog({ product, countries }: { product: Product; countries?: string[] }) {
  const names = countryNames();
  const ui = uiState();
  const fallback = productChoices(product, ui).country;
  const [words, setWords] = useState<string[]>([]);
  const [chosen, setChosen] = useState<string[]>(countries?.length ? countries : [fallback]);
  const [tag, setTag] = useState('none');
  const errorToast = useErrorToast();
  const [tagName, setTagName] = useState('');
  const tags = engineQuery<Tag[]>('tags', { product: product.id });
  const starters = engineQuery<StartWord[]>('starters', { product: product.id });
  const last = words[words.length - 1];
  const hints = engineQuery<Hints>('hints', { text: last ?? '', country: chosen[0] ?? fallback }, { enabled: !!last });
  const suggestions = suggestionList(
    (last ? hints.data : undefined) ?? [],
    (starters.data ?? []).map((s) => s.text),
    words,
  );
  const loading = suggestions.length === 0 && (starters.isLoading || (!!last && hints.isLoading));
  const addCountry = engineMutation('product.countries', { refresh: ['library'] });
  const [line1, line2] = addHint(words.length, chosen.length);
  const searches = words.length * chosen.length;
  // The keywords are in by now; a tag that fails says so, as any failed change does.
  const tagAdded = async (tracked: number[]) => {
    let id: number | undefined;
    if (tag === 'new' && tagName.trim()) {
      const made = await callEngine<number | { id: number }>('tag.add', { product: product.id, name: tagName.trim() });
      id = typeof made === 'number' ? made : made.id;
    } else if (tag !== 'none' && tag !== 'new') id = Number(tag);
    if (id === undefined) return;
    await callEngine('tag.set', { tag: id, ids: tracked, on: true });
    await refreshMethods('keywords', 'tags');
  };
  const add = engineMutation<AddedKeywords>('keywords.add', {
    refresh: ['keywords', 'library', 'tags'],
    done: (a) => addedToast(a),
    onDone: (answer) => {
      close();
      if (answer.tracked.length > 0) tagAdded(answer.tracked).catch(errorToast);
    },
  });
  const all = product.countries;
  return (
    <Dialog
      open
      onClose={close}
      title="Add keywords"
      description={product.name}
      width={720}
      footer={
        <>
          <div className="d-dialog-hint">
            <b>{line1}</b>
            <span>{line2}</span>
          </div>
          <Button kind="ghost" icon="file-csv" onClick={() => dialogState.getState().openDialog({ what: 'import', product: product.id })}>
            From a file
          </Button>
          <Button onClick={close}>Cancel</Button>
          <Button
            kind="main"
            icon="plus"
            disabled={searches === 0}
            loading={add.running}
            onClick={() => add.run({ product: product.id, text: words.join(','), countries: chosen, platform: ui.platform })}
          >
            Add keywords
          </Button>
        </>
      }
    >
      <WordsInput label="Keywords" words={words} onChange={setWords} placeholder="Type or paste, separated by commas" autoFocus />
      <span className="t-label">Suggestions</span>
      {loading ? (
        <div className="d-chooser-chips" role="status" aria-label="Looking for suggestions">
          {pillWidths.map((w, i) => (
            <Skeleton key={i} width={w} height={30} radius={15} />
          ))}
        </div>
      ) : (
        <div className="d-chooser-chips">
          {suggestions.map((s) => (
            <Chip key={s} on={false} onClick={() => setWords([...words, s])}>
              {s}
            </Chip>
          ))}
        </div>
      )}
      <div className="d-pop-head">
        <span className="t-label">Countries</span>
        {all.length > 1 &&
          (all.every((c) => chosen.includes(c)) ? (
            <Button size="sm" kind="ghost" onClick={() => setChosen([fallback])}>
              {`Only ${names.name(fallback)}`}
            </Button>
          ) : (
            <Button size="sm" kind="ghost" onClick={() => setChosen([...all])}>
              {`Choose all ${all.length}`}
            </Button>
          ))}
      </div>
      <div className="d-chooser-chips">
        {[...new Set([...all, ...chosen])].map((c) => (
          <Chip key={c} icon={false} on={chosen.includes(c)} onClick={() => setChosen(chosen.includes(c) ? chosen.filter((x) => x !== c) : [...chosen, c])}>
            {names.name(c)}
          </Chip>
        ))}
        <Select
          size="sm"
          width={260}
          label="Add a country"
          search="Search countries"
          placeholder="Another country"
          value={null}
          options={names.all.filter((c) => !all.includes(c.code)).map((c) => ({ value: c.code, label: c.name, flag: c.code }))}
          onChange={(code) => {
            addCountry.run({ id: product.id, add: [code] });
            setChosen((list) => (list.includes(code) ? list : [...list, code]));
          }}
        />
      </div>
      <Select
        label="Tag"
        icon="tag"
        value={tag}
        onChange={setTag}
        options={[
          { value: 'none', label: 'No tag' },
          ...(tags.data ?? []).map((t) => ({ value: String(t.id), label: t.name })),
          { value: 'new', label: 'New tag', icon: 'plus' },
        ]}
      />
      {tag === 'new' && (
        <TextField label="Name of the tag" value={tagName} onChange={(e) => setTagName(e.target.value)} autoFocus />
      )}
    </Dialog>
  );
}

export function NoteDialog({
  product,
  request,
}: {
  product: Product;
  request: { keyword?: number; id?: number; day?: string; text?: string };
}) {
  const editing = request.id !== undefined;
  const [text, setText] = useState(request.text ?? '');
  const [day, setDay] = useState(request.day ?? today());
  const [everywhere, setEverywhere] = useState(request.keyword === undefined);
  const options = { refresh: ['keyword.history', 'happenings'], onDone: close };
  const edit = engineMutation('note.edit', { ...options, done: 'Note saved' });
  const add = engineMutation('note.add', { ...options, done: 'Note added' });
  const blank = !text.trim() || !day;
  return (
    <Dialog
      open
      onClose={close}
      title={editing ? 'Edit the note' : 'Add a note'}
      description="It shows on the chart on its day, so you can see what changed after it."
      width={520}
      footer={
        <>
          <Button onClick={close}>Cancel</Button>
          <Button
            kind="main"
            disabled={blank}
            loading={edit.running || add.running}
            onClick={() =>
              editing
                ? edit.run({ id: request.id!, day, text })
                : add.run({ product: product.id, keyword: everywhere ? null : (request.keyword ?? null), day, text })
            }
          >
            Save note
          </Button>
        </>
      }
    >
      <TextArea
        label="What did you change?"
        maxLength={300}
        autoFocus
        placeholder="Moved “habit” into the subtitle"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <TextField label="Day" type="date" max={today()} value={day} onChange={(e) => setDay(e.target.value)} />
      {request.keyword !== undefined && !editing && (
        <Checkbox label={`Show it on every keyword of ${product.name}`} checked={everywhere} onChange={setEverywhere} />
      )}
    </Dialog>
  );
}

export interface Preview {
  columns: Columns;
  header: string[];
  sample: string[][];
  rows: number;
  good: number;
  repeated: number;
  bad: BadRow[];
}

const roleLabels: [Role | 'skip', string][] = [
  ['skip', 'Skip'],
  ['keyword', 'Keyword'],
  ['country', 'Country'],
  ['tags', 'Tags'],
  ['note', 'Note'],
];

export function ImportDialog({ product, onClose }: { product: Product; onClose: () => void }) {
  const library = currentLibrary();
  const ui = uiState();
  const [file, setFile] = useState<{ name: string; text: string } | null>(null);
  const [mapping, setMapping] = useState<Columns | null>(null);
  const [targetId, setTargetId] = useState(product.id);
  const [fileError, setFileError] = useState<string | null>(null);
  const target = library.products.find((p) => p.id === targetId) ?? product;
  const country = productChoices(target, ui).country;
  const preview = engineQuery<Preview>(
    'import.preview',
    { product: target.id, text: file?.text ?? '', columns: mapping, country },
    { enabled: !!file, placeholderData: (prev) => prev },
  );
  const p = preview.data;
  const inForce = mapping ?? p?.columns ?? null;
  const run = engineMutation<ImportDone>('import.run', {
    refresh: ['keywords', 'library', 'tags'],
    done: (a) => (a.added > 0 ? `${keywordCount(a.added)} added` : 'Everything in the file was already in your list'),
    onDone: onClose,
  });
  const choose = () =>
    ShellCommands.openCsv().then(
      (chosen) => {
        if (!chosen) return;
        setFile(chosen);
        setMapping(null);
        setFileError(null);
      },
      (e: unknown) => setFileError(e instanceof Error ? e.message : String(e)),
    );
  const good = p?.good;
  return (
    <Dialog
      open
      onClose={onClose}
      title="Bring keywords in"
      width={720}
      footer={
        <>
          <span className="d-dialog-hint">{importHint(good)}</span>
          <Button onClick={onClose}>Cancel</Button>
          <Button
            kind="main"
            icon="plus"
            disabled={!good || !inForce}
            loading={run.running}
            onClick={() =>
              run.run({ product: target.id, text: file!.text, columns: inForce, country, platform: ui.platform })
            }
          >
            {good ? `Add ${keywordCount(good)}` : 'Add keywords'}
          </Button>
        </>
      }
    >
      {!file ? (
        <>
          <button type="button" className="d-import-choose" onClick={() => void choose()}>
            <Icon name="file-csv" size={28} />
            <b>Choose a CSV file</b>
            <span>Only keywords, countries, tags and notes are read. Numbers are asked from the stores again.</span>
          </button>
          {fileError && <p className="a-field-error">{fileError}</p>}
        </>
      ) : (
        <>
          <div className="d-import-file">
            <Icon name="file-csv" size={24} />
            <b>{file.name}</b>
            <span className="d-muted">{p ? `${p.rows.toLocaleString('en-US')} ${p.rows === 1 ? 'row' : 'rows'}` : 'Reading'}</span>
            <Button size="sm" onClick={() => void choose()}>
              Other file
            </Button>
          </div>
          {preview.error && <p className="a-field-error">{preview.error.message}</p>}
          {p && (
            <table className="d-import-table">
              <caption>Match the columns</caption>
              <thead>
                <tr>
                  <th>In the file</th>
                  <th>First row</th>
                  <th>In Quorvix</th>
                </tr>
              </thead>
              <tbody>
                {p.header.map((h, i) => {
                  const name = columnName(h, i);
                  return (
                    <tr key={i}>
                      <td>{name}</td>
                      <td>{p.sample[0]?.[i] ?? ''}</td>
                      <td>
                        <Select
                          size="sm"
                          width={220}
                          label={`What ${name} is`}
                          value={roleOf(inForce, i)}
                          options={roleLabels.map(([value, label]) => ({ value, label: value === 'skip' ? skipLabel(h) : label }))}
                          onChange={(role) => setMapping(assignRole(inForce, i, role as Role | 'skip'))}
                        />
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
          <span className="t-label">Add them to</span>
          <Select
            label="App"
            value={String(target.id)}
            options={[...library.products]
              .sort((a, b) => a.name.localeCompare(b.name))
              .map((x) => ({ value: String(x.id), label: x.name }))}
            onChange={(v) => setTargetId(Number(v))}
          />
          {p && (
            <>
              <div className="d-import-sums">
                <div>
                  <b className="t-heading-h3">{p.good.toLocaleString('en-US')}</b> new keywords
                </div>
                <div>
                  <b className="t-heading-h3">{p.repeated.toLocaleString('en-US')}</b> already here, skipped
                </div>
              </div>
              <p>{importLine(inForce ?? { keyword: null, country: null, tags: null, note: null }, country)}</p>
              {p.bad.length > 0 && (
                <details>
                  <summary>{`${p.bad.length.toLocaleString('en-US')} ${p.bad.length === 1 ? 'row' : 'rows'} can not be used`}</summary>
                  <ul className="d-import-bad">
                    {shownBadRows(p.bad).map((b) => (
                      <li key={b.line}>
                        {`Row ${b.line} `}
                        <b>{b.text || 'empty'}</b> {b.why}
                      </li>
                    ))}
                  </ul>
                </details>
              )}
            </>
          )}
        </>
      )}
    </Dialog>
  );
}
