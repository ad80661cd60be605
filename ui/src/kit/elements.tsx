import type { CSSProperties, ReactNode } from 'react';
import { classNames } from './classNames';
import { useBitmap } from './bitmaps';
import { flagUrls } from './flags';
import { Icon } from './Icon';
import { fitsItsCell } from '../table/fits';

export function Badge({ children }: { children: ReactNode }) {
  return <span className="a-badge">{children}</span>;
}

export function TagChip({ children, onRemove }: { children: ReactNode; onRemove?: () => void }) {
  return (
    <span className="a-tag">
      <span>{children}</span>
      {onRemove && (
        <button
          type="button"
          className="a-tag-remove"
          aria-label={`Remove ${typeof children === 'string' ? children : ''}`.trimEnd()}
          onClick={onRemove}
        >
          <Icon name="x" size={10} />
        </button>
      )}
    </span>
  );
}

export function KeyCap({ children }: { children: ReactNode }) {
  return <kbd className="a-keycap">{children}</kbd>;
}

export const Change = fitsItsCell(function Change({ value }: { value?: number | null }) {
  if (!value) return <span className="a-change a-change-none">–</span>;
  const up = value > 0;
  return (
    <span className={classNames('a-change', up ? 'a-change-up' : 'a-change-down')}>
      <Icon name={up ? 'arrow-up' : 'arrow-down'} size={12} />
      <span className="a-hidden">{up ? 'Up ' : 'Down '}</span>
      {Math.abs(value)}
    </span>
  );
});

export function Bar({
  value,
  width,
  height = 4,
  brand,
  label,
}: {
  value: number;
  width?: number | string;
  height?: number;
  brand?: boolean;
  label?: string;
}) {
  const share = Math.min(1, Math.max(0, value || 0));
  return (
    <span
      className="a-bar"
      style={{ width: width ?? '100%', height, borderRadius: height }}
      {...(label ? { role: 'img', 'aria-label': label } : {})}
    >
      <span
        className={classNames('a-bar-fill', brand && 'a-bar-brand')}
        style={{ width: `${share * 100}%` }}
      />
    </span>
  );
}

export const Meter = fitsItsCell(function Meter({ value, width = 52 }: { value: number; width?: number }) {
  return (
    <span className="a-meter">
      <b>{value}</b>
      <Bar value={value / 100} width={width} />
    </span>
  );
});

export function Skeleton({
  width = '100%',
  height = 10,
  radius = 4,
  style,
}: {
  width?: number | string;
  height?: number | string;
  radius?: number;
  style?: CSSProperties;
}) {
  return (
    <span
      className="a-skeleton"
      aria-hidden
      style={{ width, height, borderRadius: radius, ...style }}
    />
  );
}

// The first character (a whole code point) of the trimmed name, upper-cased.
export function tileLetter(name: string | undefined): string {
  const first = Array.from((name ?? '').trim())[0];
  return first ? first.toUpperCase() : '?';
}

export function AppTile({
  src,
  name,
  size = 24,
  className,
}: {
  src?: string | null;
  name?: string;
  size?: number;
  className?: string;
}) {
  const style = { width: size, height: size, borderRadius: size * 0.23 };
  if (src)
    return (
      <img
        className={classNames('a-apptile', className)}
        src={src}
        alt=""
        loading="lazy"
        decoding="async"
        style={style}
      />
    );
  return (
    <span
      className={classNames('a-apptile', 'a-apptile-letter', className)}
      style={{ ...style, fontSize: size * 0.46 }}
    >
      {tileLetter(name)}
    </span>
  );
}

export function flagUrl(code: string | undefined | null): string | undefined {
  return code ? flagUrls[code.toLowerCase()] : undefined;
}

export function Flag({ code, height = 14 }: { code?: string | null; height?: number }) {
  const width = Math.round(height * 1.4);
  const url = useBitmap(flagUrl(code), width, height);
  const style = { width, height, borderRadius: Math.max(2, 0.2 * height) };
  if (!url) return <span className="a-flag a-flag-none" style={style} />;
  return <img className="a-flag" src={url} alt="" loading="lazy" style={style} />;
}

export function EmptyState({
  icon,
  title,
  children,
  actions,
}: {
  icon?: string;
  title: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <div className="a-empty">
      {icon && <Icon name={icon} size={28} />}
      <h2 className="t-heading-h4">{title}</h2>
      {children && <p>{children}</p>}
      {actions && <div className="a-row">{actions}</div>}
    </div>
  );
}

export function Notice({
  icon = 'info',
  tone = 'plain',
  title,
  children,
  actions,
}: {
  icon?: string;
  tone?: 'plain' | 'brand' | 'danger';
  title?: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <div className={classNames('a-notice', `a-notice-${tone}`)} role="status">
      <Icon name={icon} size={18} />
      <div className="a-notice-body">
        {title && <b>{title}</b>} {children}
      </div>
      {actions && <div className="a-row">{actions}</div>}
    </div>
  );
}
