// The data page: where the data lives, backups and their restore, folders, bringing data in,
// taking it out, and deleting everything.
import { useState } from 'react';
import { callEngine, engineMutation, engineQuery, errorText, ShellCommands, type Backup, type ExportFile } from '../../engine';
import { Button, Icon, Toggle, dayText, useToast } from '../../kit';
import { AskBox } from '../common/AskBox';
import { bootData, currentLibrary, dialogState, relativeDay } from '../../state';
import { SettingsGroup, SettingsPage, SettingsRow, settingsEditor } from '../common/settingsPieces';
import { megabytes, shortPath } from './logic';

export interface Backups {
  list: Backup[];
  size: number;
  folder: string;
}

export function DataSettings() {
  const [s, save] = settingsEditor();
  const boot = bootData();
  const library = currentLibrary();
  const toast = useToast();
  const { data } = engineQuery<Backups>('backups');
  const now = engineMutation('backup.now', { done: 'Backup made', refresh: ['backups'] });
  const [restoring, setRestoring] = useState<Backup | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [busy, setBusy] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const danger = (e: unknown) => toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' });

  const exportCsv = (method: string, args: Record<string, unknown>) =>
    callEngine<ExportFile>(method, args)
      .then((file) => ShellCommands.saveText(file.name, file.text))
      .catch(danger);

  const changeFolder = () =>
    ShellCommands.chooseFolder().then((path) => {
      if (path) save({ backupFolder: path });
    }, danger);

  const restore = (backup: Backup) => {
    setBusy(true);
    callEngine('backup.restore', { path: backup.path })
      .then(() => ShellCommands.restart())
      .catch((e: unknown) => {
        setBusy(false);
        setRestoring(null);
        danger(e);
      });
  };

  const deleteAll = () => {
    setBusy(true);
    setDeleteError(null);
    callEngine('data.delete', {})
      .then(() => ShellCommands.restart())
      .catch((e: unknown) => {
        setBusy(false);
        setDeleteError(errorText(e));
      });
  };

  const first = library.products[0];
  const openImport = () => first && dialogState.getState().openDialog({ what: 'import', product: first.id });
  const side = (
    <SettingsGroup
      title="Backups"
      right={
        <Button size="sm" loading={now.running} onClick={() => now.run({})}>
          Back up now
        </Button>
      }
    >
      {data && data.list.length === 0 && <small className="d-muted">The first one is made after the first check.</small>}
      {data?.list.map((b) => (
        <div key={b.path} className="d-settings-backup">
          <Icon name="clock-counter-clockwise" size={16} />
          <span>{dayText(b.at * 1000, Date.now(), true)}</span>
          <small className="d-muted">{megabytes(b.size)}</small>
          <Button size="sm" onClick={() => setRestoring(b)}>
            Restore
          </Button>
        </div>
      ))}
    </SettingsGroup>
  );
  return (
    <SettingsPage
      title="Data and backup"
      text="Your apps, keywords, notes and history live in one file on this computer."
      side={side}
    >
      <SettingsGroup>
        <SettingsRow
          title="Where it is"
          text={`${shortPath(boot.dataPath)}${data ? `, ${megabytes(data.size)}` : ''}`}
        >
          <Button icon="folder-open" onClick={() => void ShellCommands.showFolder('data').catch(danger)}>
            {showInLabel()}
          </Button>
        </SettingsRow>
        <SettingsRow title="Log files" text="The last 7 days, without keywords, emails or your key">
          <Button icon="folder-open" onClick={() => void ShellCommands.showFolder('logs').catch(danger)}>
            Show
          </Button>
        </SettingsRow>
        <SettingsRow title="Back up every day" text="Keeps the last 14">
          <Toggle
            label="Back up every day"
            checked={s.backupDaily === true}
            onChange={(backupDaily) => save({ backupDaily })}
          />
        </SettingsRow>
        <SettingsRow title="Backup folder" text={data ? shortPath(data.folder) : ''}>
          <Button icon="folder-open" onClick={() => void ShellCommands.showFolder('backups').catch(danger)}>
            Show
          </Button>
          <Button icon="folder" onClick={() => void changeFolder()}>
            Change
          </Button>
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="Bring data in">
        <SettingsRow title="From Astro" text="Keywords and countries, from its CSV export">
          <Button icon="file-csv" disabled={!first} onClick={openImport}>
            Choose file
          </Button>
        </SettingsRow>
        <SettingsRow title="From any CSV" text="Only the keyword column is required">
          <Button icon="file-csv" disabled={!first} onClick={openImport}>
            Choose file
          </Button>
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="Take data out">
        {library.products
          .filter((p) => p.keywords > 0)
          .map((p) => (
            <SettingsRow key={p.id} title={`Keywords of ${p.name}`} text="With today’s numbers, tags and notes">
              <Button icon="export" onClick={() => void exportCsv('export.keywords', { product: p.id })}>
                Export CSV
              </Button>
            </SettingsRow>
          ))}
        <SettingsRow title="Full history" text="Every check since the first day">
          <Button icon="export" onClick={() => void exportCsv('export.history', {})}>
            Export CSV
          </Button>
        </SettingsRow>
        <SettingsRow title="Delete everything" text="Makes a last backup first">
          <Button icon="trash" onClick={() => setDeleting(true)}>
            Delete
          </Button>
        </SettingsRow>
      </SettingsGroup>
      {restoring && (
        <AskBox
          icon="clock-counter-clockwise"
          title={`Go back to ${relativeDay(restoring.at * 1000, true)}?`}
          text="Quorvix restarts with that file. What you have now is kept as a backup, so you can come back."
          onClose={() => !busy && setRestoring(null)}
          buttons={
            <>
              <Button size="lg" onClick={() => setRestoring(null)}>
                Cancel
              </Button>
              <Button size="lg" kind="main" loading={busy} onClick={() => restore(restoring)}>
                Restore and restart
              </Button>
            </>
          }
        />
      )}
      {deleting && (
        <AskBox
          icon="trash"
          title="Delete everything?"
          text="Every app, keyword, note and the whole history. A last backup is made first; delete it yourself if nothing should stay."
          onClose={() => !busy && setDeleting(false)}
          foot={deleteError && <span className="d-failure">{deleteError}</span>}
          buttons={
            <>
              <Button size="lg" onClick={() => setDeleting(false)}>
                Cancel
              </Button>
              <Button size="lg" kind="danger" loading={busy} onClick={deleteAll}>
                Delete everything
              </Button>
            </>
          }
        />
      )}
    </SettingsPage>
  );
}

// The file manager by its name on each system; "Files" on Linux.
function showInLabel(): string {
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  if (agent.includes('Mac')) return 'Show in Finder';
  if (agent.includes('Windows')) return 'Show in Explorer';
  return 'Show in Files';
}
