// Which changes the user hears about and where: the rules, the rhythm and the channels.
import { useEffect, useState, type FormEvent } from 'react';
import { callEngine, engineMutation, engineQuery, refreshMethods, ShellCommands, useErrorToast } from '../../engine';
import { Button, Checkbox, Dialog, Icon, LogoMark, TextField, useToast } from '../../kit';
import { Select } from '../../overlays/Select';
import { PageLayout } from '../common';
import { settingsEditor } from '../common/settingsPieces';
import { alertChannels, alertRules, channelList, choicesOf, codeDigits, ruleOf, usable, type AlertRule, type Channel } from './alerts';

const rhythm = [
  { id: 'now', title: 'As it happens', text: 'Grouped, so one check never sends more than one message' },
  { id: 'day', title: 'Once a day', text: 'Everything together, at 09:00' },
  { id: 'week', title: 'Once a week', text: 'Every Monday, at 09:00' },
];

export function AlertsScreen() {
  const [s, save] = settingsEditor();
  const toast = useToast();
  const errorToast = useErrorToast();
  const [link, setLink] = useState<string | null>(null);
  const channelsQuery = engineQuery<unknown>('channels', {}, {
    refetchOnWindowFocus: 'always',
    refetchInterval: link ? 3000 : false,
  });
  const channels = channelList(channelsQuery.data);
  const alerts = (s.alerts ?? {}) as { rules?: unknown; when?: string };
  const telegramOn = channels.some((c) => c.kind === 'telegram' && c.confirmed);
  useEffect(() => {
    if (link && telegramOn) {
      setLink(null);
      toast({ text: 'Telegram is connected', icon: 'check' });
    }
  }, [link, telegramOn, toast]);

  const test = () => {
    callEngine('alerts.sample', {}).then(() => toast({ text: 'A test is on its way to this computer' }), errorToast);
    for (const c of channels.filter((c) => c.confirmed)) void callEngine('channel.test', { id: c.id }).catch(() => undefined);
  };

  const table = (title: string, rules: AlertRule[], heads: boolean) => (
    <table className="d-settings-table d-alerts-table" aria-label={title}>
      <thead>
        <tr>
          <th>{title}</th>
          {alertChannels.map((c) => (
            <th key={c.id}>
              {heads && (
                <span className="d-alerts-head">
                  <Icon name={c.icon} size={18} />
                  {c.label}
                </span>
              )}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rules.map((rule) => {
          const stored = ruleOf(alerts.rules, rule.id);
          return (
            <tr key={rule.id}>
              <td>
                <div className="d-alerts-rule">
                  <span>
                    <b>{rule.title}</b>
                    <small>{rule.text}</small>
                  </span>
                  {rule.choices.length > 0 && (
                    <Select
                      label={rule.title}
                      align="end"
                      size="sm"
                      value={String(stored.value)}
                      options={choicesOf(rule, stored.value)}
                      onChange={(v) => save({ alerts: { rules: { [rule.id]: { value: Number(v) } } } })}
                    />
                  )}
                </div>
              </td>
              {alertChannels.map((c) => {
                const can = usable(c.id, channels);
                return (
                  <td key={c.id} title={can ? undefined : `Connect ${c.label} on the right first`}>
                    <Checkbox
                      label={`${rule.title}: ${c.label}`}
                      hideLabel
                      checked={can && stored[c.id]}
                      disabled={!can}
                      onChange={(on) => save({ alerts: { rules: { [rule.id]: { [c.id]: on } } } })}
                    />
                  </td>
                );
              })}
            </tr>
          );
        })}
      </tbody>
    </table>
  );

  return (
    <PageLayout
      title="Alerts"
      sub="Know when something moves, without opening Quorvix"
      right={
        <Button icon="bell" onClick={test}>
          Send a test
        </Button>
      }
      asideLabel="Where we reach you"
      aside={<Reach channels={channels} link={link} setLink={setLink} remote={s.remoteAlerts === true} />}
    >
      <div className="d-alerts">
        {table('Your apps', alertRules.filter((r) => !r.competitor), true)}
        {table('Competitors', alertRules.filter((r) => r.competitor), false)}
        <section className="d-settings-group" aria-label="When">
          <h3 className="d-settings-group-head">When</h3>
          <div role="radiogroup" aria-label="When" className="d-steps-goals">
            {rhythm.map((r) => (
              <button
                key={r.id}
                type="button"
                role="radio"
                aria-checked={(alerts.when ?? 'now') === r.id}
                className="d-steps-goal"
                onClick={() => save({ alerts: { when: r.id } })}
              >
                <span>
                  <b>{r.title}</b>
                  <small>{r.text}</small>
                </span>
              </button>
            ))}
          </div>
          <small className="d-muted">Alerts come after a check, so this computer has to be on. The window can be closed.</small>
        </section>
      </div>
    </PageLayout>
  );
}

function Place({ icon, title, text, children }: { icon: string; title: string; text: string; children?: React.ReactNode }) {
  return (
    <div className="d-alerts-place">
      <span className="d-alerts-tile">
        <Icon name={icon} size={16} />
      </span>
      <span className="d-alerts-place-text">
        <b>{title}</b>
        <small>{text}</small>
      </span>
      {children}
    </div>
  );
}

function ChannelRows({ kind, icon, title, list, onConnect, busy }: {
  kind: string;
  icon: string;
  title: string;
  list: Channel[];
  onConnect: () => void;
  busy: boolean;
}) {
  const remove = engineMutation('channel.remove', { refresh: ['channels'], done: `${title} disconnected` });
  const mine = list.filter((c) => c.kind === kind && c.confirmed);
  if (mine.length === 0) {
    return (
      <Place icon={icon} title={title} text="Not connected">
        <Button size="sm" loading={busy} onClick={onConnect}>
          Connect
        </Button>
      </Place>
    );
  }
  return (
    <>
      {mine.map((c) => (
        <Place key={c.id} icon={icon} title={title} text={c.label}>
          <Button size="sm" loading={remove.running && remove.args?.id === c.id} onClick={() => remove.run({ id: c.id })}>
            Disconnect
          </Button>
        </Place>
      ))}
    </>
  );
}

function Reach({ channels, link, setLink, remote }: {
  channels: Channel[];
  link: string | null;
  setLink: (l: string | null) => void;
  remote: boolean;
}) {
  const [email, setEmail] = useState(false);
  const telegram = engineMutation<{ link?: string | null }>('channel.add', {
    onDone: (a) => {
      const l = a?.link ?? null;
      setLink(l);
      if (l) void ShellCommands.open(l);
    },
  });
  const telegramOn = channels.some((c) => c.kind === 'telegram' && c.confirmed);
  return (
    <div className="d-alerts-side">
      <section className="d-settings-group" aria-label="Where we reach you">
        <h3 className="d-settings-group-head">Where we reach you</h3>
        <Place icon="laptop" title="Computer" text="Notifications of this computer">
          <Button size="sm" onClick={() => void ShellCommands.askNotifications().catch(() => undefined)}>
            Allow
          </Button>
        </Place>
        <ChannelRows kind="email" icon="envelope-simple" title="Email" list={channels} busy={false} onConnect={() => setEmail(true)} />
        <ChannelRows
          kind="telegram"
          icon="telegram-logo"
          title="Telegram"
          list={channels}
          busy={telegram.running}
          onConnect={() => telegram.run({ kind: 'telegram' })}
        />
        {link && !telegramOn && (
          <div className="d-settings-box">
            <small>Press Start in Telegram. This turns on by itself once you have.</small>
            <div className="a-row">
              <Button size="sm" icon="arrows-clockwise" onClick={() => void refreshMethods('channels')}>
                Check now
              </Button>
              <Button size="sm" onClick={() => void ShellCommands.open(link)}>
                Open again
              </Button>
            </div>
          </div>
        )}
        {!remote && <small className="d-muted">Email and Telegram are switched off in Settings, Privacy.</small>}
      </section>
      <section className="d-settings-group" aria-label="How it looks in Telegram">
        <h3 className="d-settings-group-head">How it looks in Telegram</h3>
        <div className="d-settings-box">
          <span className="d-alerts-place">
            <LogoMark size={22} /> <b>Quorvix</b> <small className="d-muted">bot</small>
          </span>
          <b>Your app entered the top 10</b>
          <span>habit tracker</span>
          <small className="d-muted">Germany</small>
          <span className="d-alerts-big">
            11 <Icon name="arrow-right" size={16} /> 7
          </span>
        </div>
      </section>
      <section className="d-settings-group" aria-label="How it looks in email">
        <h3 className="d-settings-group-head">How it looks in email</h3>
        <div className="d-settings-box">
          <span className="d-alerts-place">
            <LogoMark size={22} />
            <span className="d-alerts-place-text">
              <b>Quorvix</b>
              <small>Your app entered the top 10 in Germany</small>
            </span>
          </span>
          <span>
            habit tracker <b>11 to 7</b>
          </span>
          <span>
            mood tracker <b>12 to 9</b>
          </span>
        </div>
      </section>
      {email && <EmailDialog onClose={() => setEmail(false)} />}
    </div>
  );
}

function EmailDialog({ onClose }: { onClose: () => void }) {
  const toast = useToast();
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');
  const [id, setId] = useState<number | string | null>(null);
  const add = engineMutation<{ channel?: Channel } & Partial<Channel>>('channel.add', {
    refresh: ['channels'],
    quiet: true,
    onDone: (a) => {
      const channel = a.channel ?? (a as Channel);
      if (channel.confirmed) onClose();
      else setId(channel.id);
    },
  });
  const confirm = engineMutation('channel.confirm', {
    refresh: ['channels'],
    quiet: true,
    onDone: () => {
      toast({ text: 'Email connected' });
      onClose();
    },
  });
  const digits = codeDigits(code);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (id === null) {
      if (address.includes('@')) add.run({ kind: 'email', email: address.trim() });
    } else if (digits) confirm.run({ id, code: digits });
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title="Alerts by email"
      width={460}
      description={id === null ? 'We send a code first, so nobody else can use your address.' : `We sent a code to ${address.trim()}.`}
    >
      <form className="d-settings-form" onSubmit={submit}>
        {id === null ? (
          <>
            <TextField
              key="email"
              label="Your email"
              type="email"
              size="lg"
              icon="envelope-simple"
              required
              autoFocus
              maxLength={200}
              placeholder="you@example.com"
              value={address}
              onChange={(e) => setAddress(e.target.value)}
              error={add.error?.message}
            />
            <Button kind="main" type="submit" disabled={!address.includes('@')} loading={add.running}>
              Send the code
            </Button>
          </>
        ) : (
          <>
            <TextField
              key="code"
              label="Code"
              size="lg"
              icon="key"
              inputMode="numeric"
              autoComplete="one-time-code"
              autoFocus
              maxLength={9}
              placeholder="123 456"
              value={code}
              onChange={(e) => setCode(e.target.value)}
              error={confirm.error?.message}
            />
            <div className="a-row">
              <Button kind="main" type="submit" disabled={!digits} loading={confirm.running}>
                Connect
              </Button>
              <Button onClick={() => setId(null)}>Another address</Button>
            </div>
          </>
        )}
      </form>
    </Dialog>
  );
}
