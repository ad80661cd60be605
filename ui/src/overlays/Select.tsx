import { useRef, useState, type ReactNode } from 'react';
import { classNames } from '../kit/classNames';
import { Icon } from '../kit/Icon';
import { OptionList, optionLead, type Option } from './OptionList';
import { Popover } from './Popover';

export function Select({
  value,
  options,
  onChange,
  search,
  placeholder = 'Choose',
  label,
  icon,
  size = 'md',
  disabled,
  footer,
  width = 260,
  align,
  block,
  emptyHint = 'Try another word.',
}: {
  value: string | null | undefined;
  options: readonly Option[];
  onChange: (value: string) => void;
  search?: string;
  placeholder?: string;
  label: string;
  icon?: string;
  size?: 'sm' | 'md' | 'lg';
  disabled?: boolean;
  footer?: (close: () => void) => ReactNode;
  width?: number;
  align?: 'start' | 'end';
  block?: boolean;
  emptyHint?: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const current = options.find((o) => o.value === value);
  const close = () => setOpen(false);
  return (
    <>
      <button
        ref={button}
        type="button"
        className={classNames('a-select', `a-select-${size}`, block && 'a-btn-block')}
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={`${label}: ${current?.label ?? placeholder}`}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' && !open) {
            e.preventDefault();
            setOpen(true);
          }
        }}
      >
        {current ? optionLead(current, icon) : icon && <Icon name={icon} size={17} />}
        <span className={classNames('a-select-text', !current && 'a-placeholder')}>
          {current?.label ?? placeholder}
        </span>
        <Icon name="caret-up-down" size={14} className="a-soft" />
      </button>
      <Popover anchor={button} open={open} onClose={close} width={width} align={align} label={label} tab="close">
        <OptionList
          options={options}
          value={value}
          search={search}
          label={label}
          emptyHint={emptyHint}
          onPick={(v) => {
            onChange(v);
            close();
            button.current?.focus();
          }}
        />
        {footer?.(close)}
      </Popover>
    </>
  );
}
