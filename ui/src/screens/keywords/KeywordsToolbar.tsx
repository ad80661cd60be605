// The toolbar over the keywords table: the counts, the check, the device, and the filter, columns
// and tags buttons.
import { useRef, useState, type ReactNode } from 'react';
import { engineMutation, engineQuery } from '../../engine';
import {
  Badge,
  Button,
  Icon,
  IconButton,
  Popover,
  RangeSlider,
  SearchBox,
  TagChip,
  TextField,
  Toggle,
  agoText,
} from '../../kit';
import { platformLabels, uiState, type Platform, type Product } from '../../state';
import { Chip } from '../common';
import {
  applyView,
  columnIds,
  emptyFilter,
  keywordCount,
  readViews,
  saveView,
  viewsKey,
  type Brand,
  type Change,
  type Filter,
  type KeywordRow,
  type KeywordTable,
  type Look,
  type SavedView,
  type Tag,
} from './logic';

const columnLabels: Record<string, string> = {
  popularity: 'Popularity',
  suggested: 'Suggested at',
  difficulty: 'Difficulty',
  rank: 'Rank and change',
  total: 'Results',
  trend: '30 days',
  top: 'Top apps',
  checked: 'Last checked',
  best: 'Best in 30 days',
  note: 'Note',
};

export function Toolbar({
  product,
  list,
  counts,
  last,
  rows,
  children,
}: {
  product: Product;
  list: KeywordTable;
  counts: string[];
  last: number | undefined;
  rows: KeywordRow[];
  children: ReactNode;
}) {
  const status = engineQuery<{ progress?: { running?: boolean } }>('status', {}, { refetchInterval: 15_000 });
  const check = engineMutation('check.product', { done: 'Checking now', refresh: ['status', 'keywords'] });
  const running = !!status.data?.progress?.running && rows.some((r) => r.checking);
  const label = running ? 'Checking now' : last ? `Updated ${agoText(last * 1000)}` : 'Not checked yet';
  return (
    <div className="d-kw-toolbar" role="toolbar" aria-label="Keywords">
      <span className="d-kw-counts">{counts.join(' · ')}</span>
      {/* The buttons keep together on one line: beside the panel they go below the counts. */}
      <span className="d-kw-tools">
        <Button size="sm" icon="arrows-clockwise" title="Check this app now" loading={check.running} onClick={() => check.run({ product: product.id })}>
          {label}
        </Button>
        <DeviceChooser product={product} list={list} />
        {children}
      </span>
    </div>
  );
}

export function DeviceChooser({ product, list }: { product: Product; list?: KeywordTable }) {
  const platform = uiState((s) => s.platform);
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const tracked = new Set(product.platforms ?? list?.rows.map((r) => r.platform) ?? []);
  const icon = (p: string) => (p === 'mac' ? 'laptop' : p === 'ipad' ? 'device-tablet' : 'device-mobile');
  return (
    <>
      <Button ref={anchor} size="sm" icon={icon(platform)} iconRight="caret-down" onClick={() => setOpen(!open)} aria-expanded={open} aria-label={`Device: ${platformLabels[platform]}`}>
        {platformLabels[platform]}
      </Button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={300} label="Device">
        <div className="d-pop">
          <h3 className="t-label">Ranks on</h3>
          {(['iphone', 'ipad', 'mac'] as Platform[]).map((p) => (
            <button
              key={p}
              type="button"
              className="a-option"
              aria-pressed={p === platform}
              onClick={() => {
                uiState.getState().set({ platform: p });
                setOpen(false);
              }}
            >
              <Icon name={icon(p)} />
              <span>
                {platformLabels[p]}
                <small className="d-muted">{tracked.has(p) ? ' You track keywords here' : ' No keywords yet'}</small>
              </span>
              {p === platform && <Icon name="check" />}
            </button>
          ))}
          <p className="d-muted">Each one has its own search results, so each is checked separately.</p>
        </div>
      </Popover>
    </>
  );
}

const changeChips: [Change, string][] = [['up', 'Up'], ['down', 'Down'], ['new', 'New'], ['left', 'Left']];
const brandChips: [Brand, string][] = [['mine', 'Your name'], ['rival', "Competitors' names"], ['none', 'No name']];
export const toggled = <T,>(list: T[], value: T) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

export function FilterButton({
  product,
  tags,
  filter,
  setFilter,
  shown,
  all,
  count,
}: {
  product: Product;
  tags: Tag[];
  filter: Filter;
  setFilter: (f: Filter) => void;
  shown: number;
  all: number;
  count: number;
}) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const key = viewsKey(product.id);
  const [views, setViews] = useState<SavedView[]>(() => readViews(localStorage.getItem(key)));
  const [naming, setNaming] = useState<string | null>(null);
  const store = (next: SavedView[]) => {
    localStorage.setItem(key, JSON.stringify(next));
    setViews(next);
  };
  const range = (label: string, id: 'popularity' | 'difficulty' | 'rank', min: number, max: number) => (
    <div className="d-pop-range">
      <span className="t-label">
        {label} <span className="d-muted">{`${filter[id][0]} to ${filter[id][1]}`}</span>
      </span>
      <RangeSlider label={label} min={min} max={max} value={filter[id]} onChange={(v) => setFilter({ ...filter, [id]: v })} />
    </div>
  );
  return (
    <>
      <Button ref={anchor} size="sm" icon="funnel" onClick={() => setOpen(!open)} aria-expanded={open}>
        Filter {count > 0 && <Badge>{count}</Badge>}
      </Button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={300} label="Filter">
        <div className="d-pop">
          <div className="d-pop-head">
            <h3 className="t-label">Filter</h3>
            <Button size="sm" kind="ghost" onClick={() => setFilter(emptyFilter)}>
              Clear all
            </Button>
          </div>
          {views.length > 0 && (
            <div className="d-chooser-chips">
              {views.map((v) => (
                <span key={v.name} className="d-view">
                  <Chip on={false} icon={false} onClick={() => setFilter(applyView(v))}>
                    {v.name}
                  </Chip>
                  <IconButton size="sm" icon="x" label={`Delete the view ${v.name}`} onClick={() => store(views.filter((x) => x !== v))} />
                </span>
              ))}
            </div>
          )}
          <SearchBox value={filter.text} onChange={(text: string) => setFilter({ ...filter, text })} placeholder="Word contains" label="Word contains" />
          {range('Popularity', 'popularity', 0, 100)}
          {range('Difficulty', 'difficulty', 0, 100)}
          {range('Rank', 'rank', 1, 200)}
          <span className="t-label">Change</span>
          <div className="d-chooser-chips">
            {changeChips.map(([v, label]) => (
              <Chip key={v} on={filter.change.includes(v)} onClick={() => setFilter({ ...filter, change: toggled(filter.change, v) })}>
                {label}
              </Chip>
            ))}
          </div>
          <span className="t-label">Brand</span>
          <div className="d-chooser-chips">
            {brandChips.map(([v, label]) => (
              <Chip key={v} on={filter.brand.includes(v)} onClick={() => setFilter({ ...filter, brand: toggled(filter.brand, v) })}>
                {label}
              </Chip>
            ))}
          </div>
          <p className="d-muted">A Brand tag marks a word by hand, a Not brand tag takes it away.</p>
          {tags.length > 0 && (
            <>
              <span className="t-label">Tags</span>
              <div className="d-chooser-chips">
                {tags.map((t) => (
                  <Chip key={t.id} on={filter.tags.includes(t.id)} onClick={() => setFilter({ ...filter, tags: toggled(filter.tags, t.id) })}>
                    {t.name}
                  </Chip>
                ))}
              </div>
            </>
          )}
          <div className="d-pop-foot">
            <span>{`${shown.toLocaleString('en-US')} of ${keywordCount(all)}`}</span>
            {naming === null ? (
              <Button size="sm" disabled={count === 0} onClick={() => setNaming('')}>
                Save as a view
              </Button>
            ) : (
              <form
                className="a-row"
                onSubmit={(e) => {
                  e.preventDefault();
                  if (!naming.trim()) return;
                  store(saveView(views, naming, filter));
                  setNaming(null);
                }}
              >
                <TextField label="Name of the view" hideLabel value={naming} onChange={(e) => setNaming(e.target.value)} placeholder="Name of the view" autoFocus />
                <Button size="sm" type="submit" kind="main">
                  Save
                </Button>
              </form>
            )}
          </div>
        </div>
      </Popover>
    </>
  );
}

export function ColumnsButton({ look, setLook }: { look: Look; setLook: (p: Partial<Look>) => void }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const dragged = useRef<string | null>(null);
  const move = (id: string, to: number) => {
    const order = look.order.filter((x) => x !== id);
    order.splice(Math.max(0, Math.min(order.length, to)), 0, id);
    setLook({ order });
  };
  return (
    <>
      <Button ref={anchor} size="sm" icon="columns" onClick={() => setOpen(!open)} aria-expanded={open}>
        Columns
      </Button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={300} label="Columns">
        <div className="d-pop">
          <h3 className="t-label">Columns</h3>
          {look.order.filter((id) => columnIds.includes(id)).map((id, i) => (
            <div
              key={id}
              className="d-col-line"
              draggable
              onDragStart={() => (dragged.current = id)}
              onDragOver={(e) => e.preventDefault()}
              onDrop={() => dragged.current && dragged.current !== id && move(dragged.current, look.order.filter((x) => x !== dragged.current).indexOf(id))}
            >
              <button
                type="button"
                className="a-btn a-btn-sm a-btn-ghost"
                aria-label={`Move ${columnLabels[id]}, with the arrow keys`}
                onKeyDown={(e) => {
                  if (e.key === 'ArrowUp') move(id, i - 1);
                  if (e.key === 'ArrowDown') move(id, i + 1);
                }}
              >
                <Icon name="dots-six-vertical" />
              </button>
              <span>{columnLabels[id]}</span>
              <Toggle
                label={columnLabels[id]}
                checked={!look.hidden.includes(id)}
                onChange={(on: boolean) => setLook({ hidden: on ? look.hidden.filter((h) => h !== id) : [...look.hidden, id] })}
              />
            </div>
          ))}
          <div className="d-pop-foot">
            <span className="t-label">Row height</span>
            {(['compact', 'normal', 'roomy'] as const).map((h) => (
              <Button key={h} size="sm" pressed={look.height === h} onClick={() => setLook({ height: h })}>
                {h[0].toUpperCase() + h.slice(1)}
              </Button>
            ))}
          </div>
        </div>
      </Popover>
    </>
  );
}

export function TagsButton({ product }: { product: Product }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const tags = engineQuery<Tag[]>('tags', { product: product.id }, { enabled: open });
  const [form, setForm] = useState<{ id?: number; name: string } | null>(null);
  const refresh = ['tags', 'keywords'];
  const add = engineMutation('tag.add', { refresh, onDone: () => setForm(null) });
  const rename = engineMutation('tag.rename', { refresh, onDone: () => setForm(null) });
  const remove = engineMutation('tag.delete', { refresh, done: 'Tag deleted' });
  return (
    <>
      <Button ref={anchor} size="sm" icon="tag" onClick={() => setOpen(!open)} aria-expanded={open}>
        Tags
      </Button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={380} label="Tags">
        <div className="d-pop">
          <div className="d-pop-head">
            <h3 className="t-label">Tags</h3>
            <span className="d-muted">{`${product.name}, all countries`}</span>
            <IconButton size="sm" icon="x" label="Close" onClick={() => setOpen(false)} />
          </div>
          {(tags.data ?? []).map((t) => (
            <div key={t.id} className="d-col-line">
              <TagChip>{t.name}</TagChip>
              <span className="d-muted">{keywordCount(t.count ?? 0)}</span>
              <IconButton size="sm" icon="pencil-simple" label={`Rename ${t.name}`} onClick={() => setForm({ id: t.id, name: t.name })} />
              <IconButton size="sm" icon="trash" label={`Delete ${t.name}`} onClick={() => remove.run({ id: t.id })} />
            </div>
          ))}
          {form ? (
            <form
              className="a-row"
              onSubmit={(e) => {
                e.preventDefault();
                const name = form.name.trim();
                if (!name) return;
                if (form.id !== undefined) rename.run({ id: form.id, name });
                else add.run({ product: product.id, name });
              }}
            >
              <TextField label="Tag name" value={form.name} maxLength={40} onChange={(e) => setForm({ ...form, name: e.target.value })} autoFocus />
              <Button size="sm" onClick={() => setForm(null)}>
                Cancel
              </Button>
              <Button size="sm" kind="main" type="submit">
                Save
              </Button>
            </form>
          ) : (
            <Button size="sm" icon="plus" onClick={() => setForm({ name: '' })}>
              New tag
            </Button>
          )}
          <p className="d-muted">Deleting a tag keeps its keywords.</p>
        </div>
      </Popover>
    </>
  );
}
