// The checking page: intervals and time, catch-up, battery, shared results, Google Play
// ranks and the searches that failed.
import { useState, type FormEvent } from 'react';
import { engineMutation, engineQuery, type CheckCoverage } from '../../engine';
import { Button, Dialog, Flag, TextField, Toggle, dayText, formats, plural } from '../../kit';
import { Select } from '../../overlays/Select';
import { liveStatus } from '../../state/status';
import { countryNames, timeLeftText, type Settings, type SettingsPatch } from '../../state';
import { SettingsGroup, SettingsPage, SettingsRow, settingsEditor } from '../common/settingsPieces';
import {
  checkHours,
  checkIntervals,
  chooseMode,
  consentPhrase,
  consentPhrases,
  failedRetryLabel,
  playRankModes,
  squareHint,
  squares,
  type ConsentKind,
} from './logic';

export interface Failed {
  queryId: number;
  text: string;
  country: string;
  reason: string;
  hasOld: boolean;
  at: number;
}

const lead = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

function Today() {
  const status = liveStatus();
  const p = status.progress;
  const { data: coverage } = engineQuery<CheckCoverage>('checks.coverage');
  const pause = engineMutation('pause', { refresh: ['status'] });
  const all = engineMutation('check.all', { done: 'Everything will be checked again' });
  const field = squares(p.total, p.done);
  const hint = status.paused
    ? 'Paused'
    : !status.online
      ? 'Waiting for internet'
      : p.total > p.done
        ? `${lead(timeLeftText(status.left))} left`
        : p.finished
          ? `Finished at ${formats.time(p.finished * 1000)}`
          : 'Nothing to check yet';
  return (
    <SettingsGroup title="Today">
      <div className="t-heading-h3">
        {formats.n(p.done)} of {formats.n(p.total)}
      </div>
      <small className="d-muted">{hint}</small>
      {field.count > 0 && (
        <div className="d-settings-squares" aria-hidden="true">
          {Array.from({ length: field.count }, (_, i) => (
            <i key={i} className={i < field.full ? 'd-full' : i === field.next ? 'd-next' : undefined} />
          ))}
        </div>
      )}
      <small className="d-muted">{squareHint(field.step)}</small>
      <div className="a-row">
        <Button
          icon={status.paused ? 'play' : 'pause'}
          loading={pause.running}
          onClick={() => pause.run({ on: !status.paused })}
        >
          {status.paused ? 'Continue' : 'Pause'}
        </Button>
        <Button icon="arrows-clockwise" loading={all.running} onClick={() => all.run({})}>
          Check everything now
        </Button>
      </div>
      {coverage && coverage.searches > 0 && (
        <small className="d-muted">
          A full round is {plural(coverage.searches, 'search', 'searches')},{' '}
          {timeLeftText((coverage.searches / Math.max(1, coverage.perMinute)) * 60)} if none of them is shared.
        </small>
      )}
    </SettingsGroup>
  );
}

function IntervalSelect({ label, value, onChange }: { label: string; value: unknown; onChange: (n: number) => void }) {
  return (
    <Select
      label={label}
      icon="calendar-blank"
      align="end"
      value={value === undefined || value === null ? null : String(value)}
      options={checkIntervals}
      onChange={(v) => onChange(Number(v))}
    />
  );
}

export function CheckingSettings() {
  const [s, save] = settingsEditor();
  const { data: failedAnswer } = engineQuery<Failed[]>('checks.failed');
  const failed = Array.isArray(failedAnswer) ? failedAnswer : [];
  const names = countryNames();
  const retry = engineMutation('check.queries', { done: 'They are back in the queue', refresh: ['checks.failed'] });
  const toggle = (key: string, title: string) => (
    <Toggle label={title} checked={s[key] === true} onChange={(on) => save({ [key]: on })} />
  );
  return (
    <SettingsPage
      title="Checking"
      text="Searches leave from this computer, ten a minute. Apple slows down anyone who asks much faster."
      side={<Today />}
    >
      <SettingsGroup>
        <SettingsRow title="My apps" text="All their keywords, ratings and charts">
          <IntervalSelect label="How often my apps are checked" value={s.appsEvery} onChange={(n) => save({ appsEvery: n })} />
          <Select
            label="At what time"
            icon="clock"
            align="end"
            value={typeof s.checkAt === 'string' ? s.checkAt : null}
            options={checkHours}
            onChange={(checkAt) => save({ checkAt })}
          />
        </SettingsRow>
        <SettingsRow title="Competitors" text="Ratings, versions and store pages">
          <IntervalSelect
            label="How often competitors are checked"
            value={s.rivalsEvery}
            onChange={(n) => save({ rivalsEvery: n })}
          />
        </SettingsRow>
        <SettingsRow title="Ideas" text="Keywords of apps you have not built yet">
          <IntervalSelect label="How often ideas are checked" value={s.ideasEvery} onChange={(n) => save({ ideasEvery: n })} />
        </SettingsRow>
        <SettingsRow title="Catch up after sleep" text={`If the computer was off at ${String(s.checkAt ?? '')}, start when it wakes`}>
          {toggle('catchUp', 'Catch up after sleep')}
        </SettingsRow>
        <SettingsRow title="Check on battery" text="Uses a little power for as long as the check runs">
          {toggle('onBattery', 'Check on battery')}
        </SettingsRow>
        <SettingsRow
          title="Use results others already have"
          text="Skips a search if someone checked the same keyword today, and shares yours the same way"
        >
          {toggle('sharedResults', 'Use results others already have')}
        </SettingsRow>
      </SettingsGroup>
      <PlayRanksSettings s={s} save={save} />
      {failed.length > 0 && (
        <SettingsGroup
          title="Could not be checked"
          right={
            <Button
              size="sm"
              icon="arrows-clockwise"
              loading={retry.running}
              onClick={() => retry.run({ ids: failed.map((f) => f.queryId) })}
            >
              {failedRetryLabel(failed.length)}
            </Button>
          }
        >
          {failed.slice(0, 50).map((f) => (
            <SettingsRow
              key={`${f.queryId}-${f.country}`}
              icon={<Flag code={f.country} height={16} />}
              title={f.text}
              text={`${names.name(f.country)}, ${f.reason}${f.hasOld ? ' Showing the last good result.' : ''}`}
            >
              <small className="d-muted">{dayText(f.at * 1000, Date.now(), true)}</small>
            </SettingsRow>
          ))}
        </SettingsGroup>
      )}
    </SettingsPage>
  );
}

function PlayRanksSettings({ s, save }: { s: Settings; save: (patch: SettingsPatch) => void }) {
  const [consent, setConsent] = useState<{ mode: string; kind: ConsentKind } | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const mode = typeof s.playRanks === 'string' ? s.playRanks : 'off';
  const proxy = typeof s.playProxy === 'string' && s.playProxy !== '' ? s.playProxy : null;
  const choose = (next: string, proxyPresent = proxy !== null) => {
    const step = chooseMode(next, proxyPresent, s.playConsent);
    if (step.kind === 'save') save({ playRanks: step.mode });
    else if (step.kind === 'proxy') setPending(step.mode);
    else setConsent({ mode: step.mode, kind: step.consent });
  };
  const label = playRankModes.find((m) => m.value === mode)?.label ?? mode;
  return (
    <SettingsGroup title="Google Play ranks">
      <SettingsRow
        title="Where the searches go out"
        text={
          mode === 'off'
            ? 'Off. Android apps show ratings, installs and store text, without keyword ranks.'
            : `${label}. About six searches a minute, the first 30 results.`
        }
      >
        <Select label="Google Play ranks" align="end" value={mode} options={playRankModes} onChange={(m) => choose(m)} />
      </SettingsRow>
      <SettingsRow
        title="Your proxy"
        text={
          proxy
            ? `${proxy.replace(/^https?:\/\//, '')}. Your data stays on this computer; the proxy company sees only which word was searched in which country.`
            : 'With your own proxy, Google sees the proxy’s address, not yours.'
        }
      >
        <Button icon="globe-simple" onClick={() => setPending(mode)}>
          {proxy ? 'Change' : 'Add proxy'}
        </Button>
      </SettingsRow>
      {pending !== null && (
        <ProxyDialog
          current={proxy}
          onClose={() => setPending(null)}
          onSaved={(has) => {
            const was = pending;
            setPending(null);
            if (has && was !== 'off' && was !== mode) choose(was, true);
          }}
        />
      )}
      {consent && (
        <ConsentDialog
          kind={consent.kind}
          onClose={() => setConsent(null)}
          onGiven={() => {
            save({ playRanks: consent.mode });
            setConsent(null);
          }}
        />
      )}
    </SettingsGroup>
  );
}

function ConsentDialog({ kind, onClose, onGiven }: { kind: ConsentKind; onClose: () => void; onGiven: () => void }) {
  const give = engineMutation('play.consent', { refresh: ['boot'], quiet: true, onDone: onGiven });
  const phrase = consentPhrase(typeof navigator === 'undefined' ? undefined : navigator.language);
  return (
    <Dialog
      open
      onClose={onClose}
      width={560}
      title={kind === 'own' ? 'Google Play ranks from your own address' : 'Google Play ranks through your proxy'}
    >
      <ol className="d-settings-list">
        <li>
          Google closes Play search to automated visits in its robots.txt. Quorvix would ask it anyway, only for the
          keywords you follow, about six searches a minute, and read the first 30 results.
        </li>
        {kind === 'own' ? (
          <>
            <li>
              The searches leave from <b>your own internet address</b>. Google can slow that address down or block it
              for a while, and opening Google Play in your browser can be affected too.
            </li>
            <li>
              A proxy of your own is safer: then Google sees the proxy’s address. Your data still stays on this
              computer; the proxy company sees only which word was searched in which country.
            </li>
          </>
        ) : (
          <li>
            The searches leave through your proxy, never from your own address; if the proxy does not answer, Play
            ranks wait. The proxy company sees only which word was searched in which country. Your data stays on this
            computer.
          </li>
        )}
        <li>
          With Shared results on, a list another customer got today is used first, so often no search leaves this
          computer at all. Your own lists are shared the same way, without your name.
        </li>
        <li>You can turn it off here at any time.</li>
      </ol>
      <div className="a-row">
        <Button onClick={onClose}>Not now</Button>
        <Button kind="main" loading={give.running} onClick={() => give.run({ kind })}>
          {phrase}
        </Button>
      </div>
      {phrase !== consentPhrases.en && <small className="d-muted">{consentPhrases.en}</small>}
    </Dialog>
  );
}

function ProxyDialog({
  current,
  onClose,
  onSaved,
}: {
  current: string | null;
  onClose: () => void;
  onSaved: (has: boolean) => void;
}) {
  const [address, setAddress] = useState(current ?? '');
  const [password, setPassword] = useState('');
  const change = engineMutation<Settings>('play.proxy', {
    refresh: ['boot'],
    done: (a) => (a.playProxy ? 'The proxy answered and is saved' : 'The proxy is removed'),
    onDone: (a) => onSaved(!!a.playProxy),
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (address.trim()) change.run({ address, password: password === '' ? null : password });
  };
  const addressSent = typeof change.args?.address === 'string' && change.args.address !== '';
  return (
    <Dialog
      open
      onClose={onClose}
      width={500}
      title="Your proxy"
      description="Quorvix asks Google Play through it. The password stays in the keychain of this computer. Your data stays here; the proxy company sees only which word was searched in which country."
    >
      <form className="d-settings-form" onSubmit={submit}>
        <TextField
          label="Address"
          placeholder="http://user@host:8080"
          autoFocus
          value={address}
          onChange={(e) => setAddress(e.target.value)}
          error={change.error ? change.error.message : undefined}
        />
        <TextField
          label="Password"
          type="password"
          placeholder={current ? 'Unchanged' : undefined}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <div className="a-row">
          {current && (
            <Button loading={change.running && !addressSent} onClick={() => change.run({ address: '' })}>
              Remove
            </Button>
          )}
          <Button kind="main" type="submit" disabled={!address.trim()} loading={change.running && addressSent}>
            Check and save
          </Button>
        </div>
      </form>
    </Dialog>
  );
}
