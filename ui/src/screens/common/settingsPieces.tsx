// The pieces every settings page is built from, and the one editor that changes settings.
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { callEngine, errorText, refreshMethods } from '../../engine';
import { useToast } from '../../kit';
import { currentSettings, type Settings, type SettingsPatch } from '../../state';

export function SettingsPage({
  title,
  text,
  side,
  children,
}: {
  title: string;
  text?: ReactNode;
  side?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="d-settings-page">
      <div className="d-settings-content">
        <h2 className="t-heading-h3">{title}</h2>
        {text && <p className="d-settings-text">{text}</p>}
        {children}
      </div>
      {side && <div className="d-settings-side">{side}</div>}
    </div>
  );
}

export function SettingsGroup({ title, right, children }: { title?: string; right?: ReactNode; children?: ReactNode }) {
  return (
    <section className="d-settings-group" aria-label={title}>
      {title && (
        <h3 className="d-settings-group-head">
          {title} {right}
        </h3>
      )}
      {children}
    </section>
  );
}

export function SettingsRow({
  title,
  text,
  icon,
  children,
}: {
  title: ReactNode;
  text?: ReactNode;
  icon?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="d-settings-row">
      {icon && <span className="d-settings-row-icon">{icon}</span>}
      <div className="d-settings-row-titles">
        <b>{title}</b>
        {text && <small>{text}</small>}
      </div>
      <div className="d-settings-row-controls">{children}</div>
    </div>
  );
}

// Patches in flight lie over the stored settings, newest last, so a switch moves at once and
// a second press shows its own value; each leaves once the refreshed boot answer is there, or
// at once when it failed, so the stored value shows again.
// Nested records (the alert rules) are merged key by key, as the engine merges them.
export function layPatches(settings: Settings, pending: readonly SettingsPatch[]): Settings {
  return pending.reduce<Settings>((shown, patch) => merged(shown, patch), settings);
}

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

function merged(base: Record<string, unknown>, patch: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...base };
  for (const [k, v] of Object.entries(patch)) out[k] = isRecord(v) && isRecord(base[k]) ? merged(base[k], v) : v;
  return out;
}

export function settingsEditor(): [Settings, (patch: SettingsPatch) => void] {
  const settings = currentSettings();
  const toast = useToast();
  const [pending, setPending] = useState<{ id: number; patch: SettingsPatch }[]>([]);
  const next = useRef(0);
  const save = useCallback(
    (patch: SettingsPatch) => {
      const id = next.current++;
      setPending((list) => [...list, { id, patch }]);
      const drop = () => setPending((list) => list.filter((p) => p.id !== id));
      callEngine('settings.set', patch)
        .then(() => refreshMethods('boot'))
        .then(drop, (e: unknown) => {
          drop();
          toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' });
        });
    },
    [toast],
  );
  return [layPatches(settings, pending.map((p) => p.patch)), save];
}
