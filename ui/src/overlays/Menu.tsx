import { useRef, useState, type ReactNode, type RefObject } from 'react';
import { classNames } from '../kit/classNames';
import { BrandIcon, Icon } from '../kit/Icon';
import { Popover } from './Popover';

export interface MenuItem {
  label: string;
  icon?: string;
  brand?: string;
  hint?: string;
  danger?: boolean;
  disabled?: boolean;
  separator?: boolean;
  onSelect?: () => void;
}

export interface MenuTrigger {
  ref: RefObject<HTMLButtonElement | null>;
  onClick: () => void;
  'aria-expanded': boolean;
  'aria-haspopup': 'menu';
}

export function Menu({
  trigger,
  items,
  align = 'end',
  width = 220,
  label,
}: {
  trigger: (props: MenuTrigger) => ReactNode;
  items: readonly MenuItem[];
  align?: 'start' | 'end';
  width?: number;
  label?: string;
}) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // The popover gives the first enabled item the focus once it shows.
  const first = items.findIndex((item) => !item.disabled);
  const enabled = () =>
    Array.from(list.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not(:disabled)') ?? []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const all = enabled();
    if (!all.length) return;
    const at = all.indexOf(document.activeElement as HTMLButtonElement);
    const n = all.length;
    const next = e.key === 'ArrowDown' ? (at + 1) % n : (at - 1 + n) % n;
    all[at < 0 && e.key === 'ArrowUp' ? n - 1 : next].focus();
  };

  const choose = (item: MenuItem) => {
    setOpen(false);
    button.current?.focus();
    item.onSelect?.();
  };

  return (
    <>
      {trigger({
        ref: button,
        onClick: () => setOpen((o) => !o),
        'aria-expanded': open,
        'aria-haspopup': 'menu',
      })}
      <Popover anchor={button} open={open} onClose={() => setOpen(false)} align={align} width={width} role="presentation" tab="close">
        <div ref={list} role="menu" aria-label={label} className="a-menu" onKeyDown={onKeyDown}>
          {items.map((item, i) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              disabled={item.disabled}
              data-autofocus={i === first || undefined}
              className={classNames(
                'a-menu-item',
                item.danger && 'a-menu-danger',
                item.separator && 'a-menu-sep',
              )}
              onClick={() => choose(item)}
            >
              {item.brand ? (
                <BrandIcon name={item.brand} size={17} />
              ) : item.icon ? (
                <Icon name={item.icon} size={17} />
              ) : null}
              <span className="a-menu-label">{item.label}</span>
              {item.hint && <span className="a-menu-hint">{item.hint}</span>}
            </button>
          ))}
        </div>
      </Popover>
    </>
  );
}
