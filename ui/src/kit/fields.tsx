import {
  useId,
  useRef,
  type InputHTMLAttributes,
  type ReactNode,
  type RefObject,
  type TextareaHTMLAttributes,
} from 'react';
import { IconButton } from './Button';
import { classNames } from './classNames';
import { Icon } from './Icon';
import { KeyCap } from './elements';

interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  hideLabel?: boolean;
  className?: string;
  children: (id: string, describedBy: string | undefined) => ReactNode;
}

export function Field({ label, hint, error, hideLabel, className, children }: FieldProps) {
  const id = useId();
  const described = error || hint ? `${id}-d` : undefined;
  return (
    <div className={classNames('a-field', className)}>
      <label htmlFor={id} className={classNames('a-field-label', hideLabel && 'a-hidden')}>
        {label}
      </label>
      {children(id, described)}
      {error ? (
        <div id={described} className="a-field-error" role="alert">
          {error}
        </div>
      ) : hint ? (
        <div id={described} className="a-field-hint">
          {hint}
        </div>
      ) : null}
    </div>
  );
}

type Size = 'sm' | 'md' | 'lg';

export function TextField({
  label,
  hint,
  error,
  icon,
  size = 'md',
  hideLabel,
  after,
  className,
  ...input
}: Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> & {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  icon?: string;
  size?: Size;
  hideLabel?: boolean;
  after?: ReactNode;
}) {
  return (
    <Field label={label} hint={hint} error={error} hideLabel={hideLabel} className={className}>
      {(id, described) => (
        <div
          className={classNames('a-inputbox', `a-inputbox-${size}`, !!error && 'a-invalid')}
          aria-invalid={error ? true : undefined}
        >
          {icon && <Icon name={icon} size={16} className="a-soft" />}
          <input
            id={id}
            aria-describedby={described}
            aria-invalid={error ? true : undefined}
            data-autofocus={input.autoFocus || undefined}
            {...input}
          />
          {after}
        </div>
      )}
    </Field>
  );
}

export function TextArea({
  label,
  hint,
  error,
  hideLabel,
  className,
  ...area
}: TextareaHTMLAttributes<HTMLTextAreaElement> & {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  hideLabel?: boolean;
}) {
  return (
    <Field label={label} hint={hint} error={error} hideLabel={hideLabel} className={className}>
      {(id, described) => (
        <textarea
          id={id}
          className={classNames('a-textarea', !!error && 'a-invalid')}
          aria-describedby={described}
          aria-invalid={error ? true : undefined}
          {...area}
        />
      )}
    </Field>
  );
}

export function SearchBox({
  value,
  onChange,
  placeholder,
  label,
  autoFocus,
  kbd,
  size = 'md',
  className,
  inputRef,
  inputProps,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  label?: string;
  autoFocus?: boolean;
  kbd?: ReactNode;
  size?: Size;
  className?: string;
  inputRef?: RefObject<HTMLInputElement | null>;
  inputProps?: InputHTMLAttributes<HTMLInputElement>;
}) {
  const own = useRef<HTMLInputElement>(null);
  const input = inputRef ?? own;
  return (
    <div className={classNames('a-search', 'a-inputbox', `a-inputbox-${size}`, className)}>
      <Icon name="magnifying-glass" size={15} className="a-soft" />
      <input
        ref={input}
        type="text"
        value={value}
        placeholder={placeholder}
        aria-label={label ?? placeholder ?? 'Search'}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        autoFocus={autoFocus}
        data-autofocus={autoFocus || undefined}
        {...inputProps}
        onChange={(e) => onChange(e.target.value)}
      />
      {value ? (
        <IconButton
          label="Clear"
          icon="x"
          size="sm"
          onClick={() => {
            onChange('');
            input.current?.focus();
          }}
        />
      ) : kbd ? (
        <KeyCap>{kbd}</KeyCap>
      ) : null}
    </div>
  );
}

export function Checkbox({
  checked,
  onChange,
  label,
  hideLabel,
  some,
  disabled,
  radio,
  name,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: ReactNode;
  hideLabel?: boolean;
  some?: boolean;
  disabled?: boolean;
  radio?: boolean;
  name?: string;
}) {
  const mixed = !!some && !checked;
  return (
    <label className={classNames('a-check', radio && 'a-radio', disabled && 'a-disabled')}>
      <input
        type={radio ? 'radio' : 'checkbox'}
        checked={checked}
        name={name}
        disabled={disabled}
        ref={(el) => {
          if (el) el.indeterminate = mixed;
        }}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className={classNames('a-check-box', mixed && 'a-check-some')} aria-hidden>
        {mixed ? <span className="a-check-bar" /> : checked && !radio && <Icon name="check" size={11} />}
      </span>
      <span className={classNames(hideLabel && 'a-hidden')}>{label}</span>
    </label>
  );
}

export function Toggle({
  checked,
  onChange,
  label,
  disabled,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      className={classNames('a-toggle', checked && 'a-toggle-on')}
      onClick={() => onChange(!checked)}
    >
      <span className="a-toggle-knob" />
    </button>
  );
}

export type Range = readonly [number, number];

// The handles never cross: each is held on its own side of the other.
export function moveLow([, high]: Range, next: number): Range {
  return [Math.min(next, high), high];
}
export function moveHigh([low]: Range, next: number): Range {
  return [low, Math.max(next, low)];
}

export function RangeSlider({
  value,
  onChange,
  min = 0,
  max = 100,
  label,
}: {
  value: Range;
  onChange: (value: Range) => void;
  min?: number;
  max?: number;
  label: string;
}) {
  const span = max - min || 1;
  const [low, high] = value;
  return (
    <div className="a-range">
      <div className="a-range-track">
        <div
          className="a-range-fill"
          style={{
            left: `${((low - min) / span) * 100}%`,
            width: `${((high - low) / span) * 100}%`,
          }}
        />
      </div>
      <input
        type="range"
        min={min}
        max={max}
        value={low}
        aria-label={`${label}, lowest`}
        onChange={(e) => onChange(moveLow(value, Number(e.target.value)))}
      />
      <input
        type="range"
        min={min}
        max={max}
        value={high}
        aria-label={`${label}, highest`}
        onChange={(e) => onChange(moveHigh(value, Number(e.target.value)))}
      />
    </div>
  );
}
