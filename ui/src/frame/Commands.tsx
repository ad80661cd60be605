// The page's commands as the keyboard, the shell's menu and the search palette run them.
import { keepPreviousData } from '@tanstack/react-query';
import { useParams } from '@tanstack/react-router';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { callEngine, engineQuery, errorText, onMac, refreshMethods, ShellCommands } from '../engine';
import { AppTile, Icon, KeyCap, useLayer, useToast } from '../kit';
import { currentLibrary, countryNames, debounced, dialogState, navigate, rankOf, uiState, type Product } from '../state';
import { pictureUrl } from '../engine';
import {
  hitGroups,
  hitPath,
  keyCommand,
  menuRuns,
  neighbour,
  placeRoutes,
  recentPlaces,
  rememberPlace,
  storedZoom,
  zoomAfter,
  zoomKey,
  type Hit,
} from './commands';

export function setZoom(factor: number) {
  localStorage.setItem(zoomKey, String(factor));
  void ShellCommands.zoom(factor).catch(() => undefined);
}

const open = (request: Parameters<ReturnType<typeof dialogState.getState>['openDialog']>[0]) =>
  dialogState.getState().openDialog(request);

export function commandRunner(): { product: Product | undefined; run: (command: string) => void } {
  const library = currentLibrary();
  const { id } = useParams({ strict: false }) as { id?: string };
  const lastApp = uiState((s) => s.lastApp);
  const toast = useToast();
  const apps = library.products.filter((p) => p.kind !== 'idea');
  const product =
    apps.find((p) => id !== undefined && p.id === Number(id)) ?? apps.find((p) => p.id === lastApp) ?? apps[0];
  const danger = (e: unknown) => toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' });
  const checkAll = () =>
    callEngine('check.all', {}).then(() => toast({ text: 'Everything will be checked again' }), danger);

  const run = (command: string) => {
    switch (command) {
      case 'search':
        return open({ what: 'search' });
      case 'add-app':
        return open({ what: 'add-app' });
      case 'add-keywords':
        return open(product ? { what: 'add-keywords', product: product.id } : { what: 'add-app' });
      case 'import':
        return open(product ? { what: 'import', product: product.id } : { what: 'add-app' });
      case 'refresh':
        if (id !== undefined && product) {
          void callEngine('check.product', { product: product.id }).then(
            () => toast({ text: `${product.name} will be checked now` }),
            danger,
          );
          return;
        }
        return void checkAll();
      case 'check-all':
        return void checkAll();
      case 'settings':
        return navigate('/settings/general');
      case 'support':
        return navigate('/support/new');
      case 'countries': {
        const right = document.querySelector('.d-layout-right');
        const selects = [...(right?.querySelectorAll<HTMLButtonElement>('.a-select') ?? [])];
        const country = selects.find((s) => (s.getAttribute('aria-label') ?? '').startsWith('Country')) ?? selects[0];
        return country?.click();
      }
      case 'export':
        return void window.dispatchEvent(new CustomEvent('quorvix-export'));
      case 'undo':
        return void callEngine<{ id: number }[]>('changes', {}).then((list) => {
          const latest = Array.isArray(list) ? list[0] : undefined;
          if (!latest) return;
          return callEngine('undo', { id: latest.id }).then(() => {
            toast({ text: 'Undone' });
            void refreshMethods('library', 'keywords');
          });
        }, danger).catch(danger);
      case 'next':
      case 'previous': {
        if (!product) return;
        const to = neighbour(
          library.products.filter((p) => p.kind !== 'idea').map((p) => p.id),
          product.id,
          command === 'next' ? 1 : -1,
        );
        if (to !== undefined) navigate(`/app/${to}/keywords`);
        return;
      }
      default:
        if (placeRoutes.includes(command)) navigate(command);
    }
  };
  return { product, run };
}

const inField = (target: EventTarget | null) => {
  const el = target as HTMLElement | null;
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
};

export function Shortcuts() {
  const { run } = commandRunner();
  const latest = useRef(run);
  latest.current = run;
  const last = useRef({ name: '', at: 0 });

  useEffect(() => {
    const zoom = storedZoom(localStorage.getItem(zoomKey));
    if (zoom !== 1) void ShellCommands.zoom(zoom).catch(() => undefined);
  }, []);

  useEffect(() => {
    const dialogOpen = () => dialogState.getState().open !== null && dialogState.getState().open !== undefined;
    const onKey = (e: KeyboardEvent) => {
      const history = onMac ? e.metaKey && !e.altKey : e.altKey && !e.ctrlKey && !e.metaKey;
      if (history && !e.shiftKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
        if (inField(e.target) || dialogOpen()) return;
        e.preventDefault();
        if (e.key === 'ArrowLeft') window.history.back();
        else window.history.forward();
        return;
      }
      const command = keyCommand(e, onMac, inField(e.target));
      if (!command) return;
      e.preventDefault();
      if (command === 'zoom') {
        setZoom(zoomAfter(e.key.toLowerCase(), storedZoom(localStorage.getItem(zoomKey))));
        return;
      }
      last.current = { name: command, at: Date.now() };
      if (!dialogOpen()) latest.current(command);
    };
    const onMenu = (e: Event) => {
      const id = String((e as CustomEvent).detail ?? '');
      if (menuRuns(id, last.current, Date.now())) latest.current(id);
    };
    const onMouse = (e: MouseEvent) => {
      if (e.button !== 3 && e.button !== 4) return;
      e.preventDefault();
      if (e.type !== 'mouseup' || dialogOpen()) return;
      if (e.button === 3) window.history.back();
      else window.history.forward();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('quorvix-menu', onMenu);
    window.addEventListener('mousedown', onMouse);
    window.addEventListener('mouseup', onMouse);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('quorvix-menu', onMenu);
      window.removeEventListener('mousedown', onMouse);
      window.removeEventListener('mouseup', onMouse);
    };
  }, []);
  return null;
}

export function KeyHint({ keys }: { keys: string[] }) {
  return (
    <span className="d-keyhint">
      <KeyCap>{onMac ? '⌘' : 'Ctrl'}</KeyCap>
      {keys.map((k) => (
        <KeyCap key={k}>{k}</KeyCap>
      ))}
    </span>
  );
}

interface Row {
  key: string;
  icon: ReactNode;
  title: string;
  detail?: string;
  right?: ReactNode;
  // Rows that open another dialog replace the palette instead of closing it first.
  dialog?: boolean;
  run: () => void;
}

const iconOf = (name: string) => <Icon name={name} size={18} />;

export function SearchPalette() {
  const [text, setText] = useState('');
  const query = debounced(text.trim(), 90);
  const { product, run } = commandRunner();
  const names = countryNames();
  const toast = useToast();
  const found = engineQuery<Hit[]>(
    'search',
    { text: query, limit: 6 },
    { enabled: query !== '', staleTime: 0, placeholderData: keepPreviousData },
  );
  const close = () => dialogState.getState().closeDialog();
  const [selected, setSelected] = useState(0);
  const list = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useLayer({ onClose: close, inside: () => [box.current], panel: box, tab: 'trap', modal: true });

  const groups = useMemo(() => {
    const go = (to: string, remember?: { title: string; detail: string; icon: string }) => () => {
      if (remember) rememberPlace({ to, ...remember });
      navigate(to);
    };
    const out: [string, Row[]][] = [];
    if (query) {
      const hits = Array.isArray(found.data) ? found.data : [];
      for (const [title, kinds] of hitGroups) {
        const rows = hits
          .filter((h) => kinds.includes(h.kind))
          .map((h): Row => {
            const to = hitPath(h, query);
            const icon =
              h.kind === 'keyword'
                ? 'magnifying-glass'
                : h.kind === 'idea'
                  ? 'lightbulb'
                  : h.kind === 'note'
                    ? 'note-pencil'
                    : h.kind === 'review'
                      ? 'star'
                      : 'storefront';
            const detail = h.kind === 'keyword' ? `${h.detail}, ${names.name(h.country ?? 'us')}` : h.detail;
            const withApp = (h.kind === 'app' || h.kind === 'rival') && h.app;
            return {
              key: `${h.kind}-${h.id}-${h.productId}`,
              icon: withApp ? <AppTile src={pictureUrl(h.app?.icon, 26)} name={h.title} size={26} /> : iconOf(icon),
              title: h.title,
              detail,
              right: h.rank !== undefined && h.rank !== null ? <b>{rankOf(h.rank) ?? '–'}</b> : undefined,
              run: go(to, { title: h.title, detail, icon }),
            };
          });
        if (rows.length) out.push([title, rows]);
      }
      out.push([
        'Not in your lists',
        [
          {
            key: 'look-up',
            icon: iconOf('chart-line-up'),
            title: `Look up “${query}”`,
            detail: 'Popularity, difficulty and the top apps',
            run: go(`/research?q=${encodeURIComponent(query)}`),
          },
          {
            key: 'find-apps',
            icon: iconOf('storefront'),
            title: `Find apps called “${query}”`,
            detail: 'In the App Store',
            dialog: true,
            run: () => run('add-app'),
          },
          {
            key: 'idea',
            icon: iconOf('lightbulb'),
            title: `Start an idea called “${query}”`,
            run: () =>
              void callEngine<{ id: number }>('product.add', { kind: 'idea', name: query }).then(
                async (made) => {
                  toast({ text: 'Idea saved' });
                  await refreshMethods('library');
                  navigate(`/ideas/${made.id}`);
                },
                (e: unknown) => toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' }),
              ),
          },
        ],
      ]);
    } else {
      const recent = recentPlaces().slice(0, 4);
      if (recent.length) {
        out.push([
          'Recent',
          recent.map((p) => ({ key: `recent-${p.to}`, icon: iconOf(p.icon), title: p.title, detail: p.detail, run: go(p.to) })),
        ]);
      }
      const doing: Row[] = [
        {
          key: 'add-keywords',
          icon: iconOf('plus'),
          title: 'Add keywords',
          detail: product ? `to ${product.name}` : undefined,
          right: <KeyHint keys={['N']} />,
          dialog: true,
          run: () => run('add-keywords'),
        },
        { key: 'check-all', icon: iconOf('arrows-clockwise'), title: 'Check everything now', right: <KeyHint keys={['R']} />, run: () => run('check-all') },
        { key: 'add-app', icon: iconOf('storefront'), title: 'Add an app', right: <KeyHint keys={['⇧', 'N']} />, dialog: true, run: () => run('add-app') },
      ];
      if (product?.ios && product?.play) {
        doing.push({
          key: 'both',
          icon: iconOf('columns'),
          title: 'Compare App Store and Google Play',
          detail: product.name,
          run: () => {
            const state = uiState.getState();
            state.set({ stores: { ...state.stores, [product.id]: ['ios', 'play'] } });
            navigate(`/app/${product.id}/keywords`);
          },
        });
      }
      if (product) {
        doing.push(
          { key: 'export', icon: iconOf('export'), title: 'Export this page', right: <KeyHint keys={['E']} />, run: () => run('export') },
          { key: 'import', icon: iconOf('file-csv'), title: 'Import a CSV file', dialog: true, run: () => run('import') },
        );
      }
      out.push(['Do something', doing]);
      out.push([
        'Go to',
        [
          { key: 'overview', icon: iconOf('house'), title: 'Overview', right: <KeyHint keys={['1']} />, run: go('/overview') },
          { key: 'research', icon: iconOf('magnifying-glass'), title: 'Research', right: <KeyHint keys={['2']} />, run: go('/research') },
          { key: 'charts', icon: iconOf('list-numbers'), title: 'Charts', right: <KeyHint keys={['3']} />, run: go('/charts') },
          { key: 'settings', icon: iconOf('gear-six'), title: 'Settings', right: <KeyHint keys={[',']} />, run: go('/settings/general') },
        ],
      ]);
    }
    return out;
  }, [query, found.data, product, names, run, toast]);

  const rows = groups.flatMap(([, r]) => r);
  useEffect(() => setSelected(0), [query]);
  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  const start = (row: Row) => {
    if (!row.dialog) close();
    row.run();
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setSelected((s) => (rows.length ? (s + step + rows.length) % rows.length : 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const row = rows[selected];
      if (row) start(row);
    }
  };

  let index = 0;
  return createPortal(
    <div className="a-overlay d-palette-back">
      <div ref={box} className="d-palette" role="dialog" aria-modal="true" aria-label="Search" tabIndex={-1}>
        <div className="d-palette-input">
          <Icon name="magnifying-glass" size={18} />
          <input
            autoFocus
            maxLength={100}
            aria-label="Search"
            placeholder="Search, or type what you want to do"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKey}
          />
        </div>
        <div className="d-palette-list" ref={list} role="listbox" aria-label="Results">
          {groups.map(([title, groupRows]) => (
            <div key={title} role="group" aria-label={title}>
              <div className="d-palette-group">{title}</div>
              {groupRows.map((row) => {
                const i = index++;
                return (
                  <div
                    key={row.key}
                    role="option"
                    aria-selected={i === selected}
                    className="d-palette-row"
                    onMouseMove={() => i !== selected && setSelected(i)}
                    onClick={() => start(row)}
                  >
                    {row.icon}
                    <span className="d-palette-titles">
                      <b>{row.title}</b>
                      {row.detail && <small>{row.detail}</small>}
                    </span>
                    {row.right}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
        <div className="d-palette-foot">
          Enter opens, Esc closes.{query ? ' Searching your own lists works without internet.' : ''}
        </div>
      </div>
    </div>,
    document.body,
  );
}
