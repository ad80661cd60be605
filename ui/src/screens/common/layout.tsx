// The page layout and the small components that the screens share.
import { useDeferredValue, useId, useMemo, useState, type ReactNode } from 'react';
import { AppTile, Button, Checkbox, Flag, Icon, IconButton, SearchBox, useToast } from '../../kit';
import { Select } from '../../overlays/Select';
import type { Option } from '../../overlays/OptionList';
import { errorText, pictureUrl, useErrorToast } from '../../engine';
import { countryNames } from '../../state';
import { countryMatches } from './countries';

export function PageLayout({
  title,
  sub,
  icon,
  left,
  right,
  tabs,
  aside,
  asideLabel,
  copy,
  children,
}: {
  title: ReactNode;
  sub?: ReactNode;
  icon?: ReactNode;
  left?: ReactNode;
  right?: ReactNode;
  tabs?: ReactNode;
  aside?: ReactNode;
  asideLabel?: string;
  copy?: { title?: string; sub?: string };
  children?: ReactNode;
}) {
  return (
    <div className="d-layout">
      <header className="d-layout-head" data-drag-region>
        <div className="d-layout-row">
          {icon}
          <div className="d-layout-titles">
            <h1 className="t-heading-h2">{copy?.title ? <CopyText text={copy.title}>{title}</CopyText> : title}</h1>
            {sub !== undefined && (
              <div className="d-layout-sub">{copy?.sub ? <CopyText text={copy.sub}>{sub}</CopyText> : sub}</div>
            )}
          </div>
          {left}
          <div className="d-layout-right">{right}</div>
        </div>
        {tabs}
      </header>
      <div className="d-layout-body">
        <main className="d-layout-main">{children}</main>
        {aside && (
          <aside className="d-layout-aside" aria-label={asideLabel} tabIndex={0}>
            {aside}
          </aside>
        )}
      </div>
    </div>
  );
}

export function CopyText({ text, children }: { text: string; children?: ReactNode }) {
  const toast = useToast();
  const errorToast = useErrorToast();
  return (
    <button
      type="button"
      className="d-copy"
      title={`Copy “${text}”`}
      onClick={() =>
        void navigator.clipboard.writeText(text).then(() => toast({ text: `Copied “${text}”`, icon: 'copy' }), errorToast)
      }
    >
      {children ?? text}
    </button>
  );
}

export function Section({
  title,
  count,
  right,
  children,
}: {
  title: ReactNode;
  count?: number;
  right?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="d-section">
      <h2 className="d-section-head t-heading-h4">
        {title}
        {count !== undefined && <small className="d-section-count">{count}</small>}
        {right && <span className="d-section-right">{right}</span>}
      </h2>
      {children}
    </section>
  );
}

export function AppIcon({ app, size = 24 }: { app: { name?: string; icon?: string | null }; size?: number }) {
  return <AppTile name={app.name} src={pictureUrl(app.icon, size)} size={size} />;
}

export function CountryName({ code, flag = 14 }: { code: string; flag?: number }) {
  const names = countryNames();
  return (
    <span className="d-country">
      <Flag code={code} height={flag} />
      {/* Its own box, so that a narrow place can cut the name with an ellipsis. */}
      <span className="d-country-name">{names.name(code)}</span>
    </span>
  );
}

export function CountryPicker({
  value,
  onChange,
  tracked = [],
  onAdd,
  footer,
  size,
  block,
  only,
}: {
  value: string;
  onChange: (code: string) => void;
  tracked?: readonly string[];
  onAdd?: (code: string) => void;
  footer?: (close: () => void) => ReactNode;
  size?: 'sm' | 'md' | 'lg';
  block?: boolean;
  only?: boolean;
}) {
  const names = countryNames();
  const options = useMemo(() => {
    const head: Option[] = tracked.map((code) => ({
      value: code,
      label: names.name(code),
      flag: code,
      group: only ? undefined : 'Tracking',
    }));
    if (only) return head;
    const rest: Option[] = names.all
      .filter((c) => !tracked.includes(c.code))
      .map((c) => ({
        value: c.code,
        label: c.name,
        flag: c.code,
        group: tracked.length ? 'Not tracked' : undefined,
        add: !!onAdd,
      }));
    return [...head, ...rest];
  }, [names, tracked, only, onAdd]);
  return (
    <Select
      label="Country"
      value={value}
      options={options}
      search="Search countries"
      align="end"
      width={300}
      emptyHint="Apple has no store there, or it is written differently."
      footer={footer}
      size={size}
      block={block}
      onChange={(code) => (onAdd && !tracked.includes(code) ? onAdd(code) : onChange(code))}
    />
  );
}

export function CountryChooser({
  chosen,
  onChange,
  suggested = [],
}: {
  chosen: readonly string[];
  onChange: (codes: string[]) => void;
  suggested?: readonly string[];
}) {
  const names = countryNames();
  const [search, setSearch] = useState('');
  // The list follows the search without holding up the typing.
  const query = useDeferredValue(search);
  const toggle = (code: string) =>
    onChange(chosen.includes(code) ? chosen.filter((c) => c !== code) : [...chosen, code]);
  const matching = names.all.filter((c) => countryMatches(c, query));
  // The suggestions keep the order they are given in; the rest follows the list's.
  const suggestedRows = suggested.flatMap((code) => matching.filter((c) => c.code === code));
  const otherRows = matching.filter((c) => !suggested.includes(c.code));
  const row = (c: { code: string; name: string }) => (
    <li key={c.code} className="d-chooser-row">
      <Checkbox checked={chosen.includes(c.code)} onChange={() => toggle(c.code)} label={c.name} hideLabel />
      <button type="button" className="d-chooser-name" onClick={() => toggle(c.code)}>
        <Flag code={c.code} height={16} />
        {c.name}
      </button>
    </li>
  );
  return (
    <div className="d-chooser">
      <SearchBox
        size="lg"
        value={search}
        onChange={setSearch}
        placeholder={`Search ${names.all.length} countries`}
        label="Search countries"
      />
      {chosen.length > 0 && (
        <div className="d-chooser-chips">
          {chosen.map((code) => (
            <span key={code} className="a-tag">
              <Flag code={code} height={13} />
              {names.name(code)}
              <IconButton
                label={`Remove ${names.name(code)}`}
                icon="x"
                size="sm"
                className="a-tag-remove"
                onClick={() => toggle(code)}
              />
            </span>
          ))}
        </div>
      )}
      {matching.length === 0 ? (
        <p className="d-chooser-none">
          <b>No country called “{query}”</b> The App Store is in {names.all.length} countries. Try its English name.
        </p>
      ) : (
        <ul className="d-chooser-list">
          {suggestedRows.length > 0 && <li className="d-chooser-group t-label">Suggested</li>}
          {suggestedRows.map(row)}
          {otherRows.length > 0 && <li className="d-chooser-group t-label">All countries</li>}
          {otherRows.map(row)}
        </ul>
      )}
    </div>
  );
}

export function Stars({ value, size = 13 }: { value: number; size?: number }) {
  const filled = Math.round(value);
  return (
    <span className="d-stars" role="img" aria-label={`${value} of 5 stars`}>
      {[0, 1, 2, 3, 4].map((i) => (
        <Icon key={i} name={i < filled ? 'star-fill' : 'star'} size={size} />
      ))}
    </span>
  );
}

const waitWidths = [34, 22, 41, 27, 36, 19, 30, 25, 38];

export function TableWait({ rows = 9, label }: { rows?: number; label: string }) {
  return (
    <div className="d-wait" role="status" aria-label={label}>
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="d-wait-row">
          <span className="d-wait-box" />
          <span className="d-wait-bar" style={{ width: `${waitWidths[i % waitWidths.length]}%` }} />
          <span className="d-wait-gap" />
          <span className="d-wait-bar" style={{ width: 76, height: 5 }} />
          <span className="d-wait-bar" style={{ width: 120, height: 5 }} />
          <span className="d-wait-bar" style={{ width: 48, height: 10 }} />
        </div>
      ))}
    </div>
  );
}

export function LoadError({ error, again }: { error: unknown; again?: () => void }) {
  return (
    <div className="d-load-error" role="alert">
      <Icon name="warning-circle" size={28} />
      <h3 className="t-heading-h5">{errorText(error)}</h3>
      {again && (
        <Button icon="arrows-clockwise" onClick={again}>
          Try again
        </Button>
      )}
    </div>
  );
}

export function Metric({ value, label, sub }: { value: ReactNode; label: ReactNode; sub?: ReactNode }) {
  const id = useId();
  return (
    <div className="d-metric" aria-labelledby={id}>
      <div className="t-metric">{value}</div>
      <div id={id} className="t-label">
        {label}
      </div>
      {sub}
    </div>
  );
}

export function Chip({
  on,
  onClick,
  children,
  icon = true,
  disabled,
}: {
  on: boolean;
  onClick: () => void;
  children: ReactNode;
  icon?: boolean;
  disabled?: boolean;
}) {
  return (
    <button type="button" className="d-chip" aria-pressed={on} disabled={disabled} onClick={onClick}>
      {icon && <Icon name={on ? 'check' : 'plus'} size={13} />}
      {children}
    </button>
  );
}
