import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { classNames } from '../kit/classNames';
import { Flag } from '../kit/elements';
import { SearchBox } from '../kit/fields';
import { Icon } from '../kit/Icon';

export interface Option {
  value: string;
  label: string;
  hint?: string;
  group?: string;
  icon?: string;
  flag?: string;
  lead?: ReactNode;
  disabled?: boolean;
  add?: boolean;
}

// Lower case, accents dropped and the dotless i made plain, so "ecole" finds "École" and a
// plain i finds both "İ" and "ı".
export function foldForSearch(text: string): string {
  return text
    .toLocaleLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/ı/g, 'i');
}

export function filterOptions(options: readonly Option[], search: string): Option[] {
  const q = foldForSearch(search.trim());
  if (!q) return [...options];
  return options.filter(
    (o) =>
      foldForSearch(o.label).includes(q) ||
      o.value.toLowerCase() === q ||
      (o.hint !== undefined && foldForSearch(o.hint).includes(q)),
  );
}

// One step in `dir`, wrapping and skipping disabled options; unchanged after a full round.
export function stepOption(options: readonly Option[], from: number, dir: 1 | -1): number {
  const n = options.length;
  for (let k = 1; k <= n; k++) {
    const i = (((from + dir * k) % n) + n) % n;
    if (!options[i].disabled) return i;
  }
  return from;
}

export function optionLead(o: Option, fallbackIcon?: string): ReactNode {
  if (o.lead) return o.lead;
  if (o.flag) return <Flag code={o.flag} height={16} />;
  const icon = o.icon ?? fallbackIcon;
  return icon ? <Icon name={icon} size={17} /> : null;
}

export interface OptionListProps {
  options: readonly Option[];
  value?: string | readonly string[] | null;
  onPick: (value: string) => void;
  search?: string;
  label?: string;
  multi?: boolean;
  emptyHint?: ReactNode;
}

export function OptionList({
  options,
  value,
  onPick,
  search,
  label,
  multi,
  emptyHint = 'Try another word.',
}: OptionListProps) {
  const id = useId();
  const [query, setQuery] = useState('');
  const shown = useMemo(() => filterOptions(options, query), [options, query]);
  const chosen = (v: string) =>
    Array.isArray(value) ? value.includes(v) : value !== null && value === v;
  const [active, setActive] = useState(() => Math.max(0, options.findIndex((o) => chosen(o.value))));
  const list = useRef<HTMLUListElement>(null);

  useEffect(() => {
    list.current
      ?.querySelector(`[data-index="${active}"]`)
      ?.scrollIntoView?.({ block: 'nearest' });
  }, [active]);

  const pick = (o: Option | undefined) => {
    if (o && !o.disabled) onPick(o.value);
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    const n = shown.length;
    if (!n) return;
    const moves: Record<string, () => number> = {
      ArrowDown: () => stepOption(shown, active, 1),
      ArrowUp: () => stepOption(shown, active, -1),
      Home: () => 0,
      End: () => n - 1,
    };
    if (moves[e.key]) {
      e.preventDefault();
      setActive(moves[e.key]());
    } else if (e.key === 'Enter' || (e.key === ' ' && search === undefined)) {
      e.preventDefault();
      pick(shown[active]);
    }
  };

  return (
    <div className="a-options" onKeyDown={onKeyDown}>
      {search !== undefined && (
        <SearchBox
          className="a-options-search"
          size="sm"
          value={query}
          placeholder={search}
          label={search || 'Search'}
          autoFocus
          inputProps={{
            'aria-controls': id,
            'aria-activedescendant': shown[active] ? `${id}-${active}` : undefined,
          }}
          onChange={(text) => {
            setQuery(text);
            setActive(0);
          }}
        />
      )}
      {shown.length === 0 ? (
        <div className="a-options-empty">
          <b>Nothing found</b>
          <div>{emptyHint}</div>
        </div>
      ) : (
        <ul
          ref={list}
          id={id}
          role="listbox"
          aria-label={label}
          aria-multiselectable={multi || undefined}
          aria-activedescendant={search === undefined ? `${id}-${active}` : undefined}
          tabIndex={-1}
          data-autofocus={search === undefined || undefined}
          className="a-options-list"
        >
          {shown.map((o, i) => {
            const heading = o.group && o.group !== shown[i - 1]?.group;
            return (
              <li key={o.value} role="presentation">
                {heading && (
                  <div className="a-options-group" role="presentation">
                    {o.group}
                  </div>
                )}
                <div
                  id={`${id}-${i}`}
                  data-index={i}
                  role="option"
                  aria-selected={chosen(o.value)}
                  aria-disabled={o.disabled || undefined}
                  className={classNames(
                    'a-option',
                    i === active && 'a-option-active',
                    o.disabled && 'a-disabled',
                  )}
                  onPointerMove={() => i !== active && setActive(i)}
                  onClick={() => pick(o)}
                >
                  {optionLead(o)}
                  <span className="a-option-label">{o.label}</span>
                  {o.hint && <span className="a-option-hint">{o.hint}</span>}
                  {chosen(o.value) ? (
                    <Icon name="check" size={14} />
                  ) : o.add ? (
                    <Icon name="plus" size={14} />
                  ) : null}
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
