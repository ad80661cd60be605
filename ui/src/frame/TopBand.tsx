// The one most important condition, shown above every screen.
import { useQuery } from '@tanstack/react-query';
import { Button, Icon } from '../kit';
import { ShellCommands, refreshMethods } from '../engine';
import { bootData } from '../state';
import { bandFor, liveStatus, type Band, type BandAction } from './status';

function act(action: BandAction) {
  if (action.kind === 'open') void ShellCommands.open(action.url).catch(() => undefined);
  else if (action.kind === 'refresh') void refreshMethods('status');
  else void ShellCommands.restart().catch(() => undefined);
}

export function StatusBand({ band }: { band: Band }) {
  return (
    <div className="d-band" role="status" data-band={band.id}>
      <Icon name={band.icon} size={18} />
      <b className="d-band-title">{band.title}</b>
      <span className="d-band-text">{band.text}</span>
      {band.button && (
        <Button size="sm" icon={band.button.icon} className="d-band-button" onClick={() => act(band.button!.action)}>
          {band.button.label}
        </Button>
      )}
    </div>
  );
}

export function TopBand() {
  const boot = bootData();
  const status = liveStatus();
  const update = useQuery({ queryKey: ['update'], queryFn: () => ShellCommands.updateReady(), staleTime: 60_000 });
  const refused = useQuery({
    queryKey: ['update', 'refused'],
    queryFn: () => ShellCommands.updateRefused(),
    staleTime: 60_000,
  });
  const band = bandFor({
    status,
    version: boot.version,
    config: boot.config,
    update: update.data ?? null,
    refused: refused.data ?? null,
  });
  return <div className="d-topband" data-drag-region>{band && <StatusBand band={band} />}</div>;
}
