import { RouterProvider } from '@tanstack/react-router';
import { useEffect, useState } from 'react';
import { Button, Icon, Loader, LogoMark, formats } from '../kit';
import { RequestError, ShellCommands, errorText, listenEngine, refreshOnEvent, type Backup } from '../engine';
import { bindNavigation, useBootQuery } from '../state';
import { makeRouter } from './routes';

const router = makeRouter();
bindNavigation((to, replace) => void router.navigate({ to, replace }));

// The refresh by events lasts as long as the page, however often the screen is drawn.
let listening = false;
function listenForRefresh() {
  if (listening) return;
  listening = true;
  listenEngine(refreshOnEvent);
}

export function BootScreen({ firstSteps }: { firstSteps?: React.ReactNode }) {
  useEffect(listenForRefresh, []);
  const boot = useBootQuery();
  if (boot.data) {
    if (!boot.data.settings.onboarded && firstSteps) return <>{firstSteps}</>;
    return <RouterProvider router={router} />;
  }
  if (boot.error) {
    if (boot.error instanceof RequestError && boot.error.code === 'DATA_DAMAGED') {
      return <Rescue message={boot.error.message} />;
    }
    return <OpenFailed error={boot.error} retry={() => void boot.refetch()} />;
  }
  return (
    <div className="d-splash" data-drag-region>
      <Loader size={40} label="Opening Quorvix" />
    </div>
  );
}

export function OpenFailed({ error, retry }: { error: unknown; retry: () => void }) {
  return (
    <div className="d-splash">
      <div className="d-start-box">
        <LogoMark size={36} />
        <h1 className="t-heading-h3">Quorvix could not open</h1>
        <p>{errorText(error)}</p>
        <div className="a-row">
          <Button kind="main" icon="arrows-clockwise" onClick={retry}>
            Try again
          </Button>
          <Button icon="folder-open" onClick={() => void ShellCommands.showFolder('data').catch(() => undefined)}>
            Show my data
          </Button>
        </div>
      </div>
    </div>
  );
}

export function Rescue({ message }: { message: string }) {
  const [backups, setBackups] = useState<Backup[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [using, setUsing] = useState<string | null>(null);
  useEffect(() => {
    ShellCommands.rescue().then(setBackups, (e: unknown) => setFailure(errorText(e)));
  }, []);
  const restore = async (path: string) => {
    setUsing(path);
    setFailure(null);
    try {
      await ShellCommands.rescue(path);
      await ShellCommands.restart();
    } catch (e) {
      setFailure(errorText(e));
      setUsing(null);
    }
  };
  return (
    <div className="d-splash">
      <div className="d-start-box d-rescue">
        <Icon name="database" size={32} />
        <h1 className="t-heading-h3">Your data file is damaged</h1>
        <p>{message} Choose a backup to continue with. The damaged file is kept next to it.</p>
        {failure && <p className="d-failure">{failure}</p>}
        {backups && backups.length === 0 && <p>There is no backup on this computer.</p>}
        {backups && backups.length > 0 && (
          <ul className="d-rescue-list">
            {backups.map((b) => (
              <li key={b.path}>
                <Icon name="clock-counter-clockwise" />
                <span>
                  {formats.date(b.at * 1000)}, {formats.time(b.at * 1000)}
                </span>
                <Button size="sm" loading={using === b.path} disabled={using !== null} onClick={() => void restore(b.path)}>
                  Use this one
                </Button>
              </li>
            ))}
          </ul>
        )}
        <Button icon="folder-open" onClick={() => void ShellCommands.showFolder('data').catch(() => undefined)}>
          Show my data
        </Button>
      </div>
    </div>
  );
}
