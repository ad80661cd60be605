import { useVirtualizer } from '@tanstack/react-virtual';
import {
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type Ref,
} from 'react';
import { classNames } from '../kit/classNames';
import { Checkbox } from '../kit/fields';
import { Icon } from '../kit/Icon';
import { gridTemplate, need, shownColumns, togglePick } from './columns';
import { fits } from './fits';

type Key = string | number;

export interface Column<R> {
  id: string;
  header: ReactNode;
  width: string;
  align?: 'right' | 'center';
  sortable?: boolean;
  cell: (row: R) => ReactNode;
}

export interface Sort {
  id: string;
  dir: 'asc' | 'desc';
}

// What a screen may ask of a drawn table.
export interface VirtualTableHandle {
  // Moves the focus onto the row, scrolled into view; onto the table when it is not there.
  focusRow: (key: Key) => void;
}

export interface VirtualTableProps<R> {
  ref?: Ref<VirtualTableHandle>;
  rows: readonly R[];
  rowKey: (row: R) => Key;
  rowHeight?: number;
  sort?: Sort;
  onSort?: (sort: Sort) => void;
  active?: Key | null;
  onOpen?: (row: R) => void;
  picked?: ReadonlySet<Key>;
  onPick?: (picked: Set<Key>) => void;
  label: string;
  empty?: ReactNode;
  className?: string;
  minWidth?: number;
  rowLabel?: (row: R) => string;
  drop?: readonly string[];
  columns: readonly Column<R>[];
}

const noPicks: ReadonlySet<Key> = new Set();
const noDrops: readonly string[] = [];
const overscan = 12;

export function VirtualTable<R>({
  ref,
  rows,
  rowKey,
  rowHeight = 45,
  sort,
  onSort,
  active,
  onOpen,
  picked = noPicks,
  onPick,
  label,
  empty,
  className,
  minWidth,
  rowLabel,
  drop = noDrops,
  columns,
}: VirtualTableProps<R>) {
  const scroller = useRef<HTMLDivElement>(null);
  const anchor = useRef<number | null>(null);
  const picking = !!onPick;
  const follows = drop.length > 0;
  // Unlimited until the first measure, so nothing is dropped on a guess.
  const [width, setWidth] = useState(Infinity);
  // The rows wait for the first measure of the width and the header, taken before the first
  // paint: drawn before it, every row would be drawn a second time at once.
  const [measured, setMeasured] = useState(false);
  const head = useRef<HTMLDivElement>(null);
  const [headHeight, setHeadHeight] = useState(0);

  useLayoutEffect(() => {
    setHeadHeight(head.current?.offsetHeight ?? 0);
    setMeasured(true);
  }, []);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!follows || !el || typeof ResizeObserver === 'undefined') return;
    setWidth(el.clientWidth);
    const ro = new ResizeObserver(([e]) => setWidth(e.contentRect.width));
    ro.observe(el);
    return () => ro.disconnect();
  }, [follows]);

  const shown = useMemo(
    () => (follows ? shownColumns(columns, drop, width, picking) : columns),
    [follows, columns, drop, width, picking],
  );
  const min = follows ? Math.min(minWidth ?? 0, need(shown, picking)) : minWidth;
  const template = gridTemplate(shown, picking);
  const keys = useMemo(() => rows.map(rowKey), [rows, rowKey]);

  // The rows start below the sticky header; the virtualiser is told so that scrolling a row
  // into view never leaves it under the header.
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan,
    scrollMargin: headHeight,
    scrollPaddingStart: headHeight,
  });
  useEffect(() => virtualizer.measure(), [rowHeight, virtualizer]);

  useImperativeHandle(
    ref,
    () => ({
      focusRow: (key: Key) => {
        const index = keys.indexOf(key);
        if (index >= 0) virtualizer.scrollToIndex(index);
        // The row is drawn once the scroll has been taken in.
        requestAnimationFrame(() => {
          const row =
            index >= 0
              ? scroller.current?.querySelector<HTMLElement>(`[role="row"][aria-rowindex="${index + 1}"]`)
              : null;
          (row ?? scroller.current)?.focus({ preventScroll: true });
        });
      },
    }),
    [keys, virtualizer],
  );

  const toggle = (index: number, range: boolean) => {
    const next = togglePick(picked, keys, index, anchor.current, range);
    anchor.current = index;
    onPick?.(next);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (!onOpen || !rows.length) return;
    const t = e.target as HTMLElement;
    if (t !== e.currentTarget && t.closest('input, button, textarea, select')) return;
    // With no row open, the keys go on from the row that holds the focus.
    const focused = t.getAttribute('role') === 'row' ? Number(t.getAttribute('aria-rowindex')) - 1 : -1;
    const at = active === undefined || active === null ? focused : keys.indexOf(active);
    let next: number | null = null;
    if (e.key === 'ArrowDown' || e.key === 'j') next = at + 1;
    else if (e.key === 'ArrowUp' || e.key === 'k') next = at - 1;
    else if (e.key === 'x' && picking && at >= 0) {
      e.preventDefault();
      toggle(at, false);
      return;
    }
    if (next === null) return;
    e.preventDefault();
    next = Math.min(rows.length - 1, Math.max(0, next));
    onOpen(rows[next]);
    virtualizer.scrollToIndex(next);
  };

  const onRowClick = (e: React.MouseEvent, index: number) => {
    if ((e.target as HTMLElement).closest('button, a, input, label')) return;
    if (picking && (e.ctrlKey || e.metaKey || e.shiftKey)) {
      e.preventDefault();
      toggle(index, e.shiftKey);
    } else onOpen?.(rows[index]);
  };
  // Rows get handlers that never change, so that scrolling draws only the rows that came in.
  const latest = useRef({ toggle, onRowClick });
  latest.current = { toggle, onRowClick };
  const stableToggle = useCallback((i: number) => latest.current.toggle(i, false), []);
  const stableClick = useCallback(
    (e: React.MouseEvent, i: number) => latest.current.onRowClick(e, i),
    [],
  );

  const all = rows.length > 0 && picked.size === rows.length;
  // Drawn rows are keyed by their slot, not by their row: the row that scrolls in takes over
  // the elements of the one that left, so that a fling changes texts instead of building and
  // dropping whole rows. The drawn indices are consecutive, so slots never collide.
  const items = virtualizer.getVirtualItems();
  const slots = useRef(1);
  slots.current = Math.max(slots.current, items.length);
  const slot = (index: number) => index % slots.current;
  // While the table scrolls, the drawn rows also keep their places in the document, in slot
  // order: an element moved in the document is styled and laid out afresh, about a fifth of a
  // fling's frame. At rest they go back into reading order, the order that assistive
  // technology and the Tab key follow.
  const drawn = virtualizer.isScrolling ? items.toSorted((a, b) => slot(a.index) - slot(b.index)) : items;

  return (
    <div
      ref={scroller}
      role="grid"
      aria-label={label}
      aria-rowcount={rows.length}
      aria-multiselectable={picking || undefined}
      tabIndex={onOpen ? 0 : undefined}
      className={classNames('a-vtable', className)}
      onKeyDown={onKeyDown}
    >
      <Head
        headRef={head}
        template={template}
        min={min}
        columns={shown}
        sort={sort}
        onSort={onSort}
        picking={picking}
        all={all}
        some={picked.size > 0}
        keys={keys}
        onPick={onPick}
      />
      {rows.length === 0 ? (
        empty
      ) : (
        <div
          role="rowgroup"
          className="a-vtable-body"
          style={{ height: virtualizer.getTotalSize(), minWidth: min }}
        >
          {measured &&
            drawn.map((item) => {
            const key = keys[item.index];
            return (
              <Row
                key={slot(item.index)}
                id={key}
                row={rows[item.index]}
                index={item.index}
                top={item.start - headHeight}
                height={rowHeight}
                template={template}
                columns={shown}
                label={rowLabel}
                active={active === key}
                picked={picked.has(key)}
                picking={picking}
                clickable={!!onOpen}
                onToggle={stableToggle}
                onClick={stableClick}
              />
            );
          })}
        </div>
      )}
    </div>
  );
}

interface HeadProps<R> {
  headRef: React.RefObject<HTMLDivElement | null>;
  template: string;
  min?: number;
  columns: readonly Column<R>[];
  sort?: Sort;
  onSort?: (sort: Sort) => void;
  picking: boolean;
  all: boolean;
  some: boolean;
  keys: readonly Key[];
  onPick?: (picked: Set<Key>) => void;
}

// Its own component, so that scrolling, which draws the table again, leaves the header be.
function HeadView<R>({ headRef, template, min, columns, sort, onSort, picking, all, some, keys, onPick }: HeadProps<R>) {
  return (
    <div ref={headRef} role="row" className="a-vtable-head" style={{ gridTemplateColumns: template, minWidth: min }}>
      {picking && (
        <div role="columnheader" className="a-vtable-pick">
          <Checkbox
            label="Choose all"
            hideLabel
            checked={all}
            some={some}
            onChange={(on) => onPick?.(new Set(on ? keys : []))}
          />
        </div>
      )}
      {columns.map((c) => {
        const sorted = sort?.id === c.id ? sort.dir : undefined;
        const caret = sorted && (
          <Icon name="caret-down" size={11} className={classNames('a-vtable-caret', sorted === 'desc' && 'a-flip')} />
        );
        return (
          <div
            key={c.id}
            role="columnheader"
            aria-sort={sorted === 'asc' ? 'ascending' : sorted === 'desc' ? 'descending' : undefined}
            className={classNames('a-vtable-th', c.align && `a-${c.align}`)}
          >
            {onSort && c.sortable ? (
              <button
                type="button"
                className="a-vtable-sort"
                onClick={() => onSort({ id: c.id, dir: sort?.id === c.id && sort.dir === 'asc' ? 'desc' : 'asc' })}
              >
                {c.header}
                {caret}
              </button>
            ) : (
              <>
                {c.header}
                {caret}
              </>
            )}
          </div>
        );
      })}
    </div>
  );
}

const Head = memo(HeadView) as typeof HeadView;

interface RowProps<R> {
  id: Key;
  row: R;
  index: number;
  top: number;
  height: number;
  template: string;
  columns: readonly Column<R>[];
  label?: (row: R) => string;
  active: boolean;
  picked: boolean;
  picking: boolean;
  clickable: boolean;
  onToggle: (index: number) => void;
  onClick: (e: React.MouseEvent, index: number) => void;
}

function RowView<R>({
  id,
  row,
  index,
  top,
  height,
  template,
  columns,
  label,
  active,
  picked,
  picking,
  clickable,
  onToggle,
  onClick,
}: RowProps<R>) {
  // Focus never moves over to the row that takes over these elements: the table keeps it.
  const element = useRef<HTMLDivElement>(null);
  const drawn = useRef(id);
  useLayoutEffect(() => {
    if (drawn.current === id) return;
    drawn.current = id;
    const focused = document.activeElement;
    if (!(focused instanceof HTMLElement) || !element.current?.contains(focused)) return;
    const grid = element.current.closest<HTMLElement>('[role="grid"]');
    if (grid && grid.tabIndex >= 0) grid.focus({ preventScroll: true });
    else focused.blur();
  }, [id]);
  return (
    <div
      ref={element}
      role="row"
      aria-rowindex={index + 1}
      aria-label={label?.(row)}
      aria-selected={active}
      tabIndex={clickable ? -1 : undefined}
      className={classNames(
        'a-vtable-row',
        clickable && 'a-vtable-clickable',
        active && 'a-vtable-active',
        picked && 'a-vtable-picked',
      )}
      style={{ gridTemplateColumns: template, height, transform: `translateY(${top}px)` }}
      onClick={(e) => onClick(e, index)}
    >
      {picking && (
        <div role="gridcell" className="a-vtable-pick">
          <Checkbox
            label="Choose this row"
            hideLabel
            checked={picked}
            onChange={() => onToggle(index)}
          />
        </div>
      )}
      {columns.map((c) => {
        const content = c.cell(row);
        return (
          <div
            key={c.id}
            role="gridcell"
            className={classNames('a-vtable-td', c.align && `a-${c.align}`, fits(content) && 'a-vtable-fits')}
            // A plain text may be cut short by its column: hovering shows it whole.
            title={typeof content === 'string' && content !== '' ? content : undefined}
          >
            {content}
          </div>
        );
      })}
    </div>
  );
}

const Row = memo(RowView) as typeof RowView;
