// The general and privacy pages of the settings.
import { useState, type FormEvent } from 'react';
import {
  engineMutation,
  engineQuery,
  onMac,
  ShellCommands,
  useTrayShown,
  type DeeplKey,
} from '../../engine';
import { Button, Dialog, Icon, KeyCap, TextField, Toggle } from '../../kit';
import { CountryPicker } from '../common';
import { makerSite } from '../../state/sites';
import { SettingsGroup, SettingsPage, SettingsRow, settingsEditor } from '../common/settingsPieces';

const newsletter = `${makerSite}/newsletter`;

const mod = onMac ? '⌘' : 'Ctrl';
const shortcuts: [string, string[]][] = [
  ['Search', [mod, 'K']],
  ['Add keywords', [mod, 'N']],
  ['Add an app', ['⇧', mod, 'N']],
  ['Check now', [mod, 'R']],
  ['Change country', [mod, 'L']],
  ['Export this page', [mod, 'E']],
  ['Next app', [mod, ']']],
  ['Undo', [mod, 'Z']],
  ['Settings', [mod, ',']],
  ['Larger, smaller', [mod, '+', '-']],
];

function Shortcuts() {
  return (
    <SettingsGroup title="Keyboard shortcuts">
      {shortcuts.map(([name, keys]) => (
        <div key={name} className="d-settings-keys">
          <span>{name}</span>
          <span>
            {keys.map((k) => (
              <KeyCap key={k}>{k}</KeyCap>
            ))}
          </span>
        </div>
      ))}
    </SettingsGroup>
  );
}

function DeeplKeyRow() {
  const { data } = engineQuery<DeeplKey>('deepl');
  const [open, setOpen] = useState(false);
  const [key, setKey] = useState('');
  const change = engineMutation<{ has: boolean }, { key: string }>('deepl.set', {
    refresh: ['deepl'],
    // The dialog shows its refusal under the field; a removal the keychain refused is told
    // where it was asked.
    quiet: open,
    done: (a) => (a.has ? 'DeepL is connected' : 'The key is removed'),
    onDone: () => {
      setOpen(false);
      setKey('');
    },
  });
  const has = data?.has === true;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (key.trim()) change.run({ key });
  };
  return (
    <SettingsRow
      title="DeepL key"
      text={has ? 'Foreign keywords are translated with your key' : 'Use your own key instead'}
    >
      {has ? (
        <Button loading={change.running} onClick={() => change.run({ key: '' })}>
          Remove key
        </Button>
      ) : (
        <Button icon="key" onClick={() => setOpen(true)}>
          Add key
        </Button>
      )}
      <Dialog
        open={open}
        onClose={() => setOpen(false)}
        title="Add your DeepL key"
        width={480}
        description="Keywords from countries that do not search in English go to DeepL. The key stays in the keychain of this computer."
      >
        <form className="d-settings-form" onSubmit={submit}>
          <TextField
            label="Authentication key"
            type="password"
            autoFocus
            value={key}
            onChange={(e) => setKey(e.target.value)}
            error={change.error ? change.error.message : undefined}
          />
          <Button kind="main" type="submit" disabled={!key.trim()} loading={change.running}>
            Check and save
          </Button>
        </form>
      </Dialog>
    </SettingsRow>
  );
}

export function GeneralSettings() {
  const [s, save] = settingsEditor();
  const tray = useTrayShown();
  return (
    <SettingsPage title="General" side={<Shortcuts />}>
      <SettingsGroup>
        <SettingsRow title="Start with the computer" text="So your daily check is never missed">
          <Toggle
            label="Start with the computer"
            checked={s.startWithComputer === true}
            onChange={(on) => save({ startWithComputer: on })}
          />
        </SettingsRow>
        <SettingsRow
          title="Keep running when the window is closed"
          text={
            onMac
              ? 'Lives in the menu bar'
              : tray
                ? 'Lives in the tray, next to the clock'
                : 'This desktop shows no tray, so closing the window quits Quorvix'
          }
        >
          <Toggle
            label="Keep running when the window is closed"
            checked={s.keepRunning === true}
            onChange={(on) => save({ keepRunning: on, closeAsked: true })}
          />
        </SettingsRow>
        <SettingsRow title="Country for new keywords" text="You can change it each time">
          <CountryPicker value={String(s.country ?? 'us')} onChange={(country) => save({ country })} />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="Keyword translation">
        <SettingsRow
          title="Translate with your connected AI"
          text="It may write what a foreign keyword means, next to it"
        >
          <Toggle
            label="Translate with your connected AI"
            checked={s.translateWithAi === true}
            onChange={(on) => save({ translateWithAi: on })}
          />
        </SettingsRow>
        <DeeplKeyRow />
      </SettingsGroup>
      <SettingsGroup title="Updates and news">
        <SettingsRow title="Install updates automatically" text="Quorvix restarts when no check is running">
          <Toggle
            label="Install updates automatically"
            checked={s.autoUpdate === true}
            onChange={(on) => save({ autoUpdate: on })}
          />
        </SettingsRow>
        <SettingsRow title="Store news by email, once a month" text="What changed in the App Store and Google Play">
          <Button icon="envelope-simple" onClick={() => void ShellCommands.open(newsletter)}>
            Subscribe
          </Button>
        </SettingsRow>
      </SettingsGroup>
    </SettingsPage>
  );
}

const leaving: { icon: string; what: string; detail: string; to: string; key?: string }[] = [
  { icon: 'magnifying-glass', what: 'Store searches', detail: 'The keyword and the country', to: 'Apple' },
  { icon: 'storefront', what: 'Store pages', detail: 'The app you look at', to: 'Apple and Google' },
  {
    icon: 'users-three',
    what: 'Shared results',
    detail: 'Keyword, country, time and the public list of apps',
    to: 'Quorvix',
    key: 'sharedResults',
  },
  {
    icon: 'bell',
    what: 'Email and Telegram alerts',
    detail: 'Your address and the text of the alert',
    to: 'Quorvix',
    key: 'remoteAlerts',
  },
  { icon: 'plugs-connected', what: 'AI connection', detail: 'Only what your AI asks for', to: 'The AI you connected', key: 'aiOn' },
  { icon: 'warning-circle', what: 'Crash reports', detail: 'What went wrong, without your data', to: 'Quorvix', key: 'crashReports' },
];

const neverReceived = ['Your app list', 'Notes and tags', 'ASO copy drafts', 'Ideas', 'Rank history'];

const example: [string, string][] = [
  ['Store', 'App Store, iPhone'],
  ['Country', 'United States'],
  ['Keyword', 'habit tracker'],
  ['Checked', '4 Dec 2026, 14:20'],
  ['Apps', '192, in order'],
];

export function PrivacySettings() {
  const [s, save] = settingsEditor();
  const side = (
    <div className="d-settings-box">
      <b>One shared result</b>
      <small className="d-muted">Exactly what we store</small>
      <dl>
        {example.map(([term, value]) => (
          <div key={term}>
            <dt>{term}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
  return (
    <SettingsPage
      title="Privacy"
      text="No account and no tracking. This is everything that leaves your computer."
      side={side}
    >
      <table className="d-settings-table">
        <thead>
          <tr>
            <th />
            <th>What</th>
            <th>Goes to</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {leaving.map((row) => (
            <tr key={row.what}>
              <td>
                <span className="d-settings-row-icon">
                  <Icon name={row.icon} size={17} />
                </span>
              </td>
              <td>
                <b>{row.what}</b>
                <small>{row.detail}</small>
              </td>
              <td>{row.to}</td>
              <td>
                {row.key ? (
                  <Toggle label={row.what} checked={s[row.key] === true} onChange={(on) => save({ [row.key!]: on })} />
                ) : (
                  <small className="d-muted">Always needed</small>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <SettingsGroup title="We never receive">
        <div className="d-settings-chips">
          {neverReceived.map((text) => (
            <span key={text} className="d-settings-chip">
              <Icon name="lock-simple" size={13} />
              {text}
            </span>
          ))}
        </div>
      </SettingsGroup>
    </SettingsPage>
  );
}
