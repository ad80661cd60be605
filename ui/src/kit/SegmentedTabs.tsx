import { useRef } from 'react';
import { classNames } from './classNames';
import { Icon } from './Icon';

export interface Tab {
  id: string;
  label: string;
  icon?: string;
  count?: number;
  disabled?: boolean;
}

// The index of the next tab in `dir` that is not disabled, wrapping around; `from` when none.
export function stepTab(items: readonly Tab[], from: number, dir: 1 | -1): number {
  const n = items.length;
  for (let k = 1; k <= n; k++) {
    const i = (((from + dir * k) % n) + n) % n;
    if (!items[i].disabled) return i;
  }
  return from;
}

export function SegmentedTabs({
  items,
  value,
  onChange,
  label,
  size = 'md',
}: {
  items: readonly Tab[];
  value: string;
  onChange: (id: string) => void;
  label: string;
  size?: 'sm' | 'md';
}) {
  const list = useRef<HTMLDivElement>(null);
  const current = items.findIndex((t) => t.id === value);
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    e.preventDefault();
    const next = stepTab(items, current, e.key === 'ArrowRight' ? 1 : -1);
    if (next === current || next < 0) return;
    onChange(items[next].id);
    requestAnimationFrame(() => {
      list.current?.querySelectorAll<HTMLButtonElement>('[role="tab"]')[next]?.focus();
    });
  };
  return (
    <div
      ref={list}
      role="tablist"
      aria-label={label}
      className={classNames('a-tabs', `a-tabs-${size}`)}
      onKeyDown={onKeyDown}
    >
      {items.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={t.id === value}
          tabIndex={t.id === value ? 0 : -1}
          disabled={t.disabled}
          className={classNames('a-tab', t.id === value && 'a-tab-on')}
          onClick={() => onChange(t.id)}
        >
          {t.icon && <Icon name={t.icon} size={15} />}
          <span>{t.label}</span>
          {t.count !== undefined && <span className="a-tab-count">{t.count}</span>}
        </button>
      ))}
    </div>
  );
}
