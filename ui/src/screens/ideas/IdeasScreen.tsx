// The ideas screen: products that do not exist yet, with the demand for their keywords, the
// apps they would meet and free notes.
import { useParams } from '@tanstack/react-router';
import { useEffect, useState, type FormEvent } from 'react';
import { Button, EmptyState, Icon, IconButton, Meter, TextArea, TextField, classNames, formats, plural } from '../../kit';
import { Menu } from '../../overlays/Menu';
import { engineMutation, engineQuery, type Popularity } from '../../engine';
import { countryNames, currentLibrary, dialogState, navigate, productView, type Product } from '../../state';
import { AppHoverCard, AppIcon, CountryPicker, LoadError, PageLayout, Section } from '../common';
import { PopularityCell } from '../common/PopularityCell';
import { ideaLine, ideasOf, notesArgs, renameArgs, shownIdea } from './logic';
import './ideas.css';

interface IdeaApp {
  id: number;
  name?: string;
  icon?: string | null;
  developer?: string;
}
export interface IdeaAnswer {
  rows: {
    trackedId: number;
    text: string;
    popularity: Popularity;
    difficulty: number | { value: number } | null;
    checking: boolean;
    total: number | null;
    median: number | null;
    top: IdeaApp[];
  }[];
  meet: { app: IdeaApp; keywords: number; ratings: number | null }[];
}

export function NewIdeaButton() {
  return (
    <Button kind="main" icon="plus" onClick={() => dialogState.getState().openDialog({ what: 'add-app', kind: 'idea' })}>
      New idea
    </Button>
  );
}

export function IdeasScreen() {
  const library = currentLibrary();
  const names = countryNames();
  const { id } = useParams({ strict: false }) as { id?: string };
  const ideas = ideasOf(library.products);
  const shown = shownIdea(ideas, id);
  return (
    <PageLayout title="Ideas" sub="Check demand before you build" right={<NewIdeaButton />}>
      {!shown ? (
        <EmptyState icon="lightbulb" title="No ideas yet" actions={<NewIdeaButton />}>
          Write down what you want to build and the words people might search. You see who is there before you write a
          line of code.
        </EmptyState>
      ) : (
        <div className="d-ideas">
          <nav className="d-ideas-list" aria-label="Ideas">
            {ideas.map((idea) => (
              <button
                key={idea.id}
                type="button"
                className={classNames('d-ideas-item', idea.id === shown.id && 'd-ideas-current')}
                aria-current={idea.id === shown.id ? 'page' : undefined}
                onClick={() => navigate(`/ideas/${idea.id}`)}
              >
                <b>{idea.name}</b>
                <small>{ideaLine(idea, names.name)}</small>
              </button>
            ))}
          </nav>
          <IdeaPage key={shown.id} idea={shown} />
        </div>
      )}
    </PageLayout>
  );
}

const difficultyValue = (d: IdeaAnswer['rows'][number]['difficulty']) =>
  d === null || d === undefined ? null : typeof d === 'number' ? d : d.value;

export function IdeaPage({ idea }: { idea: Product }) {
  const view = productView(idea);
  const country = view.country;
  const [added, setAdded] = useState<string | null>(null);
  const answer = engineQuery<IdeaAnswer>('idea', { id: idea.id, country }, { placeholderData: (p) => p });
  // The added country becomes the view country once the library knows it.
  useEffect(() => {
    if (added && idea.countries.includes(added)) {
      view.setCountry(added);
      setAdded(null);
    }
  }, [added, idea.countries, view]);
  const addCountry = engineMutation<unknown, { id: number; add: string[] }>('product.countries', {
    refresh: ['library'],
    onDone: (_, a) => setAdded(a.add[0]),
  });
  const toApp = engineMutation<unknown, { id: number }>('idea.toApp', {
    refresh: ['library'],
    done: `${idea.name} is in My apps now`,
    onDone: () => navigate(`/app/${idea.id}/keywords`),
  });
  const remove = engineMutation<unknown, { id: number }>('product.delete', {
    refresh: ['library'],
    done: 'Idea deleted',
    onDone: () => navigate('/ideas'),
  });
  const removeKeyword = engineMutation<unknown, { ids: number[] }>('keywords.delete', {
    refresh: ['idea', 'library'],
    done: 'Keyword deleted',
  });
  const addKeywords = () =>
    dialogState.getState().openDialog({ what: 'add-keywords', product: idea.id, countries: [country] });
  const rows = answer.data?.rows ?? [];
  const meet = answer.data?.meet ?? [];
  const body = answer.error ? (
    <LoadError error={answer.error} again={() => void answer.refetch()} />
  ) : !answer.data ? null : rows.length === 0 ? (
    <EmptyState
      icon="magnifying-glass"
      title="Which words would people search?"
      actions={
        <Button kind="main" icon="plus" onClick={addKeywords}>
          Add keywords
        </Button>
      }
    >
      Five to ten are enough to see how crowded it is.
    </EmptyState>
  ) : (
    <table className="d-idea-table">
      <thead>
        <tr>
          {['Keyword', 'Popularity', 'Difficulty', 'Results', 'Median ratings', 'Top apps', 'Number 1', ''].map((h) => (
            <th key={h} scope="col">
              {h}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((r) => {
          const d = difficultyValue(r.difficulty);
          return (
            <tr key={r.trackedId}>
              <td>
                <button type="button" className="d-idea-word" onClick={() => navigate(`/research?q=${encodeURIComponent(r.text)}`)}>
                  <b>{r.text}</b>
                </button>
              </td>
              <td>
                <PopularityCell popularity={r.popularity} />
              </td>
              <td>{d !== null ? <Meter value={d} /> : r.checking ? <small className="d-idea-hint">Waiting</small> : '–'}</td>
              <td>{r.total ?? '–'}</td>
              <td>{r.median !== null && r.median !== undefined ? formats.n(r.median) : '–'}</td>
              <td>
                <span className="d-idea-icons">
                  {r.top.slice(0, 5).map((a) => (
                    <AppHoverCard key={a.id} app={a}>
                      <AppIcon app={a} size={22} />
                    </AppHoverCard>
                  ))}
                </span>
              </td>
              <td className="d-idea-first">
                <span title={r.top[0]?.name}>{r.top[0]?.name ?? ''}</span>
              </td>
              <td>
                <IconButton
                  size="sm"
                  kind="ghost"
                  icon="trash"
                  label={`Delete ${r.text}`}
                  onClick={() => removeKeyword.run({ ids: [r.trackedId] })}
                />
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
  return (
    <div className="d-idea">
      <div className="d-idea-head">
        <IdeaName idea={idea} />
        <div className="d-idea-actions">
          <CountryPicker
            value={country}
            tracked={idea.countries}
            onChange={view.setCountry}
            onAdd={(code) => addCountry.run({ id: idea.id, add: [code] })}
          />
          <Button icon="plus" onClick={addKeywords}>
            Add keywords
          </Button>
          <Button icon="storefront" loading={toApp.running} onClick={() => toApp.run({ id: idea.id })}>
            Turn into an app
          </Button>
          <Menu
            label="More"
            trigger={(t) => <IconButton {...t} icon="dots-three" label="More" />}
            items={[{ label: 'Delete idea', icon: 'trash', danger: true, onSelect: () => remove.run({ id: idea.id }) }]}
          />
        </div>
      </div>
      {body}
      {meet.length > 0 && (
        <Section title="Apps you would meet">
          <p className="d-idea-hint">The ones that show up most often in the top 10 of these keywords.</p>
          <ul className="d-idea-meet">
            {meet.slice(0, 10).map((m) => (
              <li key={m.app.id}>
                <AppHoverCard app={m.app}>
                  <span className="d-idea-app">
                    <AppIcon app={m.app} size={36} />
                    <span>
                      <b>{m.app.name}</b>
                      <small>{m.ratings !== null && m.ratings !== undefined ? `${formats.n(m.ratings)} ratings` : m.app.developer}</small>
                    </span>
                  </span>
                </AppHoverCard>
                <small>
                  {m.keywords} of {plural(rows.length, 'keyword')}
                </small>
              </li>
            ))}
          </ul>
        </Section>
      )}
      <IdeaNotes idea={idea} />
    </div>
  );
}

export function IdeaName({ idea }: { idea: Product }) {
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(idea.name);
  const [tagline, setTagline] = useState(idea.tagline);
  const rename = engineMutation('product.rename', { refresh: ['library'], onDone: () => setEditing(false) });
  if (!editing)
    return (
      <button
        type="button"
        className="d-idea-name"
        onClick={() => {
          setName(idea.name);
          setTagline(idea.tagline);
          setEditing(true);
        }}
      >
        <span className="t-heading-h3">
          {idea.name} <Icon name="pencil-simple" size={16} />
        </span>
        {idea.tagline && <small>{idea.tagline}</small>}
      </button>
    );
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const args = renameArgs(idea, name, tagline);
    if (args) rename.run(args);
  };
  return (
    <form className="d-idea-form" onSubmit={submit}>
      <TextField label="Name" hideLabel autoFocus maxLength={80} value={name} onChange={(e) => setName(e.target.value)} />
      <TextField
        label="What is it?"
        hideLabel
        placeholder="What is it?"
        maxLength={120}
        value={tagline}
        onChange={(e) => setTagline(e.target.value)}
      />
      <Button kind="main" type="submit" loading={rename.running}>
        Save
      </Button>
      <Button onClick={() => setEditing(false)}>Cancel</Button>
    </form>
  );
}

export function IdeaNotes({ idea }: { idea: Product }) {
  const [text, setText] = useState(idea.note);
  // A note saved elsewhere replaces the field.
  useEffect(() => setText(idea.note), [idea.note]);
  const save = engineMutation('product.rename', { refresh: ['library'] });
  return (
    <Section title="Notes">
      <TextArea
        label="Notes"
        hideLabel
        rows={5}
        maxLength={4000}
        placeholder="Anything you want to remember about this idea"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          const args = notesArgs(idea, text);
          if (args) save.run(args);
        }}
      />
    </Section>
  );
}
