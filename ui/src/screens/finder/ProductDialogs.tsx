// The dialogs that add and link products and competitors, and rename a product; opened
// through the page's dialog requests.
import { useState } from 'react';
import { Button, SegmentedTabs, TextArea, TextField, useToast } from '../../kit';
import { Dialog } from '../../overlays/Dialog';
import { callEngine, engineMutation, engineQuery, errorText, refreshMethods } from '../../engine';
import { currentLibrary, currentSettings, dialogState, navigate, type DialogRequest } from '../../state';
import { AppIcon, CountryPicker } from '../common';
import { AppFinder } from './AppFinder';
import { titleParts, togglePick, type FindResult, type FoundApp } from './finder';

interface LibProduct {
  id: number;
  kind: string;
  name: string;
  tagline: string;
  note: string;
  countries: string[];
  ios: FoundApp | null;
  play: FoundApp | null;
  keywords: number;
  rivals: { id: number; name: string; ios: FoundApp | null; play: FoundApp | null }[];
}

const close = () => dialogState.getState().closeDialog();

function useProducts(): LibProduct[] {
  return currentLibrary().products as unknown as LibProduct[];
}

function AddAppDialog({ kind }: { kind?: 'idea' | 'unreleased' }) {
  const products = useProducts();
  const settings = currentSettings();
  const [mode, setMode] = useState<'store' | 'unreleased' | 'idea'>(kind ?? 'store');
  const [text, setText] = useState('');
  const [picks, setPicks] = useState<FindResult[]>([]);
  const [name, setName] = useState('');
  const [about, setAbout] = useState('');
  const [country, setCountry] = useState(settings.country ?? 'us');
  const add = engineMutation<{ id: number }, Record<string, unknown>>('product.add', {
    refresh: ['library'],
    done: (_, a) => (mode === 'idea' ? 'Idea saved' : `${String(a.name)} added`),
    onDone: (p) => {
      close();
      if (mode === 'idea') navigate(`/ideas/${p.id}`);
      else {
        navigate(`/app/${p.id}/keywords`);
        dialogState.getState().openDialog({ what: 'add-keywords', product: p.id });
      }
    },
  });
  const mine = new Set(products.flatMap((p) => [p.ios?.id, p.play?.id]).filter((x) => x !== undefined));
  const send = () => {
    if (add.running) return;
    if (mode === 'store') {
      const ios = picks.find((p) => p.app.store === 'ios')?.app;
      const play = picks.find((p) => p.app.store === 'play')?.app;
      const title = (ios ?? play)?.name ?? '';
      add.run({ ios: ios?.id ?? null, play: play?.id ?? null, ...titleParts(title), countries: [country] });
    } else {
      add.run({
        kind: mode,
        name: name.trim(),
        [mode === 'idea' ? 'note' : 'tagline']: about.trim(),
        countries: [country],
      });
    }
  };
  const ready = mode === 'store' ? picks.length > 0 : name.trim() !== '';
  const countryField = (label?: string) => <CountryPicker value={country} onChange={setCountry} size="md" block={!!label} />;
  return (
    <Dialog
      open
      onClose={close}
      title={mode === 'idea' ? 'New idea' : 'Add an app'}
      width={720}
      footer={
        <>
          {mode === 'store' && countryField()}
          <span className="a-soft">
            {mode === 'store'
              ? 'More countries can be added later'
              : mode === 'unreleased'
                ? 'Connect it to the store when it is out'
                : 'Ideas stay on this computer'}
          </span>
          <Button onClick={close}>Cancel</Button>
          <Button kind="main" icon={mode === 'idea' ? undefined : 'plus'} disabled={!ready} loading={add.running} onClick={send}>
            {mode === 'idea' ? 'Save the idea' : 'Add app'}
          </Button>
        </>
      }
    >
      {mode !== 'idea' && (
        <SegmentedTabs
          label="Where the app is"
          items={[
            { id: 'store', label: 'On the store' },
            { id: 'unreleased', label: 'Not released yet' },
          ]}
          value={mode}
          onChange={(m) => setMode(m as 'store' | 'unreleased')}
        />
      )}
      {mode === 'store' ? (
        <AppFinder
          text={text}
          onText={setText}
          country={country}
          picks={picks}
          onPick={(r) => setPicks((p) => togglePick(p, r))}
          note={(r) => (mine.has(r.app.id) ? 'In My apps' : undefined)}
        />
      ) : (
        <form
          className="d-dialog-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (ready) send();
          }}
        >
          <TextField
            label="Name"
            size="lg"
            icon="note-pencil"
            maxLength={80}
            autoFocus
            value={name}
            onChange={(e) => setName(e.target.value)}
            placeholder={mode === 'idea' ? 'Any name you will recognise' : 'Calmling'}
          />
          {mode === 'idea' ? (
            <TextArea
              label="What is it about?"
              maxLength={500}
              rows={4}
              value={about}
              onChange={(e) => setAbout(e.target.value)}
              placeholder="Who is it for, and what does it do better?"
            />
          ) : (
            <TextField
              label="What is it about?"
              size="lg"
              icon="lightbulb"
              maxLength={120}
              value={about}
              onChange={(e) => setAbout(e.target.value)}
              placeholder="A virtual pet that breathes with you"
            />
          )}
          <label className="t-label">{mode === 'idea' ? 'Country to look at first' : 'Where will it be released first?'}</label>
          {countryField('Country')}
        </form>
      )}
    </Dialog>
  );
}

function AddRivalDialog({ productId, link }: { productId: number; link?: number }) {
  const product = useProducts().find((p) => p.id === productId);
  const settings = currentSettings();
  const [text, setText] = useState('');
  const [picks, setPicks] = useState<FindResult[]>([]);
  const [failure, setFailure] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const country = product?.countries[0] ?? settings.country ?? 'us';
  const linking = product?.rivals.find((r) => r.id === link);
  const store: 'ios' | 'play' | undefined = linking ? (linking.ios ? 'play' : 'ios') : undefined;
  const known = engineQuery<{ meet?: { app: FoundApp; keywords: number }[] }>(
    'idea',
    { id: productId, country },
    { enabled: !linking && (product?.keywords ?? 0) > 0 },
  );
  if (!product) return null;
  const taken = new Set(product.rivals.flatMap((r) => [r.ios?.id, r.play?.id]));
  const own = new Set([product.ios?.id, product.play?.id].filter((x) => x !== undefined));
  const rivalIos = new Set(product.rivals.map((r) => r.ios?.id));
  const meet = (known.data?.meet ?? [])
    .filter((m) => m.app.id !== product.ios?.id && !rivalIos.has(m.app.id))
    .slice(0, 6);

  // Each pick is sent in turn; a failed one stays picked and the others still go in.
  const send = async () => {
    setSending(true);
    setFailure(null);
    const failed: FindResult[] = [];
    let last: string | null = null;
    for (const pick of picks) {
      try {
        if (linking) await callEngine('rival.link', { id: linking.id, app: pick.app.id });
        else await callEngine('rival.add', { product: product.id, app: pick.app.id });
      } catch (e) {
        failed.push(pick);
        last = errorText(e);
      }
    }
    void refreshMethods('library', 'sides');
    setSending(false);
    if (failed.length === 0) close();
    else {
      setPicks(failed);
      setFailure(last);
    }
  };

  return (
    <Dialog
      open
      onClose={close}
      title={linking ? `Link the other store page of ${linking.name}` : `Add competitors to ${product.name}`}
      width={720}
      footer={
        <>
          <span className={failure ? 'd-failure' : 'a-soft'} role={failure ? 'alert' : undefined}>
            {failure ?? 'Search by name or paste a store link'}
          </span>
          <Button onClick={close}>Cancel</Button>
          <Button kind="main" icon="plus" disabled={picks.length === 0} loading={sending} onClick={() => void send()}>
            {linking ? 'Link' : picks.length > 1 ? `Add ${picks.length} competitors` : 'Add competitor'}
          </Button>
        </>
      }
    >
      <AppFinder
        text={text}
        onText={setText}
        country={country}
        product={product.id}
        store={store}
        filter={store ? (r) => r.app.store === store : undefined}
        picks={picks}
        onPick={(r) =>
          setPicks((p) => (linking ? [r] : p.some((x) => x.app.id === r.app.id) ? p.filter((x) => x.app.id !== r.app.id) : [...p, r]))
        }
        note={(r) => (own.has(r.app.id) ? 'Your app' : taken.has(r.app.id) ? 'Added' : undefined)}
      />
      {!linking && text === '' && meet.length > 0 && (
        <section className="d-finder-known">
          <h3 className="t-label">They rank for the most of your keywords</h3>
          {meet.map((m) => (
            <button key={m.app.id} type="button" className="d-finder-row" onClick={() => setText(m.app.name)}>
              <AppIcon app={m.app} size={32} />
              <span className="d-finder-name">
                <b>{m.app.name}</b>
                <small>
                  {m.app.developer} · In the top 10 for {m.keywords}
                </small>
              </span>
            </button>
          ))}
        </section>
      )}
    </Dialog>
  );
}

function LinkAppDialog({ productId, store }: { productId: number; store: 'ios' | 'play' }) {
  const product = useProducts().find((p) => p.id === productId);
  const toast = useToast();
  const [text, setText] = useState(store === 'ios' ? (product?.name ?? '') : '');
  const [pick, setPick] = useState<FindResult | null>(null);
  const link = engineMutation<unknown, { id: number; app: number }>('product.link', {
    refresh: ['library'],
    onDone: () => {
      toast({ text: `${product?.name ?? ''} is linked to its store page` });
      close();
    },
  });
  if (!product) return null;
  return (
    <Dialog
      open
      onClose={close}
      title={store === 'ios' ? 'Link the App Store page' : 'Link the Google Play page'}
      description={
        store === 'play'
          ? 'Google Play cannot be searched by name, so paste its link or package name.'
          : `Ranks and ratings of ${product.name} start with the next check.`
      }
      width={720}
      footer={
        <>
          <Button onClick={close}>Cancel</Button>
          <Button kind="main" icon="link" disabled={!pick} loading={link.running} onClick={() => pick && link.run({ id: product.id, app: pick.app.id })}>
            Link
          </Button>
        </>
      }
    >
      <AppFinder
        text={text}
        onText={setText}
        country={product.countries[0] ?? 'us'}
        product={product.id}
        store={store}
        filter={(r) => r.app.store === store}
        placeholder={store === 'play' ? 'Paste the Google Play link or the package name' : undefined}
        picks={pick ? [pick] : []}
        onPick={setPick}
      />
    </Dialog>
  );
}

function RenameDialog({ productId }: { productId: number }) {
  const product = useProducts().find((p) => p.id === productId);
  const [name, setName] = useState(product?.name ?? '');
  const [tagline, setTagline] = useState(product?.tagline ?? '');
  const rename = engineMutation('product.rename', { refresh: ['library'], onDone: close });
  if (!product) return null;
  const save = () => rename.run({ id: product.id, name: name.trim(), tagline: tagline.trim(), note: product.note });
  return (
    <Dialog
      open
      onClose={close}
      title={`Rename ${product.name}`}
      description="Only in Quorvix. The store keeps its own name."
      width={480}
      footer={
        <>
          <Button onClick={close}>Cancel</Button>
          <Button kind="main" disabled={name.trim() === ''} loading={rename.running} onClick={save}>
            Save
          </Button>
        </>
      }
    >
      <form
        className="d-dialog-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (name.trim() !== '') save();
        }}
      >
        <TextField label="Name" maxLength={80} autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        <TextField label="Short line under it" maxLength={120} value={tagline} onChange={(e) => setTagline(e.target.value)} />
      </form>
    </Dialog>
  );
}

function dialogFor(open: DialogRequest | null) {
  switch (open?.what) {
    case 'add-app':
      return <AddAppDialog kind={open.kind} />;
    case 'add-rival':
      return <AddRivalDialog productId={open.product} link={open.link} />;
    case 'link-app':
      return <LinkAppDialog productId={open.product} store={open.store} />;
    case 'rename':
      return <RenameDialog productId={open.product} />;
    default:
      return null;
  }
}

export function ProductDialogs() {
  const open = dialogState((s) => s.open);
  return dialogFor(open);
}
