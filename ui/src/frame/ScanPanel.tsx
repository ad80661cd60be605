// The status display at the foot of the sidebar and its "Checks" popover.
import { useRef, useState } from 'react';
import { Bar, Button, Flag, Icon, IconButton, classNames, formats, plural } from '../kit';
import { Popover } from '../overlays/Popover';
import { engineMutation, engineQuery, type CountryProgress, type SourceStatus } from '../engine';
import { countryNames, navigate } from '../state';
import { liveStatus, statusLines, type RunnerStatus } from './status';

function ChecksCard({ status }: { status: RunnerStatus }) {
  const names = countryNames();
  const countries = engineQuery<CountryProgress[]>('status.countries', {}, {
    staleTime: 0,
    refetchInterval: 3000,
  });
  const sources = engineQuery<SourceStatus[]>(
    'status.sources',
    {},
    { staleTime: 0, refetchInterval: 3000 },
  );
  const pause = engineMutation('pause', { refresh: ['status'] });
  const again = engineMutation('check.all', {
    refresh: ['status', 'status.countries'],
    done: 'Everything will be checked again',
  });
  const [title, sub] = statusLines(status, Date.now());
  const rows = countries.data ?? [];
  const now = Date.now() / 1000;
  return (
    <div className="d-checks">
      <header className="d-checks-head">
        <b>{title}</b>
        <small>{sub}</small>
      </header>
      <ul className="d-checks-countries">
        {rows.map((r) => (
          <li key={r.country}>
            <Flag code={r.country} height={13} />
            <span className="d-checks-name">{names.name(r.country)}</span>
            {r.done >= r.total ? (
              'Done'
            ) : r.done === 0 ? (
              'Waiting'
            ) : (
              <>
                <Bar value={r.done / r.total} width={64} />
                {`${formats.n(r.done)} of ${formats.n(r.total)}`}
              </>
            )}
          </li>
        ))}
      </ul>
      {countries.data && rows.length === 0 && (
        <p className="d-checks-none">No keywords yet. Add some to an app and they are checked every day.</p>
      )}
      {status.progress.failed > 0 && (
        <Button kind="ghost" icon="warning-circle" onClick={() => navigate('/settings/checking')}>
          {`${plural(status.progress.failed, 'keyword')} came back empty. We try again at the end.`}
        </Button>
      )}
      <section aria-label="Stores" className="d-checks-stores">
        <h3 className="t-label">Stores</h3>
        {(sources.data ?? []).map((s) => {
          const resting = (s.until ?? 0) > now;
          return (
            <div key={s.source} className={classNames('d-checks-source', resting && 'd-checks-resting')}>
              <span>{s.label}</span>
              <span>{s.waiting === 0 ? 'Nothing waiting' : `${formats.n(s.waiting)} waiting`}</span>
              <small>{resting ? `Resting until ${formats.time(s.until! * 1000)}` : `Up to ${s.perMinute} a minute`}</small>
            </div>
          );
        })}
        {status.slowed.length > 0 && <p>A store asked us to slow down. Its turn waits; the others go on.</p>}
      </section>
      <footer className="d-checks-foot">
        <Button
          icon={status.paused ? 'play' : 'pause'}
          loading={pause.running}
          onClick={() => pause.run({ on: !status.paused })}
        >
          {status.paused ? 'Go on' : 'Pause'}
        </Button>
        <Button icon="arrows-clockwise" loading={again.running} onClick={() => again.run({})}>
          Check again now
        </Button>
      </footer>
    </div>
  );
}

export function ScanPanel() {
  const status = liveStatus();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const [title, sub] = statusLines(status, Date.now());
  const p = status.progress;
  const share = p.total === 0 ? 100 : Math.round((p.done / p.total) * 100);
  const turning = p.running && !status.paused && status.online;
  const icon = status.paused ? 'pause' : status.online ? 'arrows-clockwise' : 'wifi-slash';
  return (
    <div className="d-scan">
      <div className="d-scan-row">
        <button
          ref={button}
          type="button"
          className="d-scan-button"
          title={title}
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          <Icon name={icon} size={16} className={classNames(turning && 'd-turning')} />
          <span className="d-scan-lines">
            <b>{title}</b>
            <small>{sub}</small>
          </span>
        </button>
        <IconButton label="Settings" icon="gear-six" kind="ghost" size="sm" onClick={() => navigate('/settings/general')} />
      </div>
      <div className="d-scan-bar" role="progressbar" aria-label={title} aria-valuenow={share} aria-valuemin={0} aria-valuemax={100}>
        <span style={{ width: `${share >= 100 ? 100 : share}%` }} />
      </div>
      <Popover anchor={button} open={open} onClose={() => setOpen(false)} width={340} gap={12} label="Checks">
        {open && <ChecksCard status={status} />}
      </Popover>
    </div>
  );
}
