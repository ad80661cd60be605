// The shell's commands, each with what it does in a plain browser beside the HTTP bridge.
import { useQuery } from '@tanstack/react-query';
import { callEngine, downloadBlob, invokeShell } from './bridge';
import { insideShell } from './shellApi';

export interface Backup {
  path: string;
  at: number;
  size: number;
}

// Tells the frame where a saved file went; a cancelled save (null or empty) tells nothing.
export function announceSaved(path: string | null): string | null {
  if (path) window.dispatchEvent(new CustomEvent('quorvix-saved', { detail: path }));
  return path;
}

const outside = <T>(value: T) => Promise.resolve(value);

export const ShellCommands = {
  updateReady: () => (insideShell ? invokeShell<string | null>('update_ready') : outside(null)),
  updateRefused: () =>
    insideShell ? invokeShell<{ version: string; program: string } | null>('update_refused') : outside(null),
  lookUpdate: () => (insideShell ? invokeShell('look_update') : outside(null)),
  open: (url: string) => {
    if (insideShell) return invokeShell<void>('open_link', { url });
    window.open(url, '_blank', 'noopener,noreferrer');
    return outside(undefined);
  },
  saveText: async (name: string, text: string) => {
    if (insideShell) return announceSaved(await invokeShell<string | null>('save_file', { name, text }));
    // One mark, as the shell writes it: the engine's exports bring their own.
    const marked = text.startsWith('\uFEFF') ? text : `\uFEFF${text}`;
    downloadBlob(name, new Blob([marked], { type: 'text/csv' }));
    return announceSaved(null);
  },
  savePicture: async (name: string, blob: Blob) => {
    if (insideShell) {
      const bytes = [...new Uint8Array(await blob.arrayBuffer())];
      return announceSaved(await invokeShell<string | null>('save_file', { name, bytes }));
    }
    downloadBlob(name, blob);
    return announceSaved(null);
  },
  reveal: (path: string) => (insideShell ? invokeShell<void>('reveal_saved', { path }) : outside(undefined)),
  openCsv: () =>
    insideShell ? invokeShell<{ name: string; text: string } | null>('open_csv') : chooseFile(),
  chooseFolder: () => (insideShell ? invokeShell<string | null>('choose_folder') : outside(null)),
  showFolder: (which: 'data' | 'logs' | 'backups') =>
    insideShell ? invokeShell<void>('show_folder', { which }) : outside(undefined),
  zoom: (to: number) => (insideShell ? invokeShell<void>('zoom', { to }) : outside(undefined)),
  closeWindow: async (keep: boolean) => {
    if (insideShell) return invokeShell<void>('close_window', { keep });
    await callEngine('settings.set', { keepRunning: keep, closeAsked: true });
  },
  restart: () => (insideShell ? invokeShell<void>('restart') : outside(undefined)),
  // Outside the shell this fails, as there is nobody to restore a file.
  rescue: (path: string | null = null) => invokeShell<Backup[]>('rescue', { path }),
  nextPage: () => (insideShell ? invokeShell<{ to: string } | null>('next_page') : outside(null)),
  trayShown: () => (insideShell ? invokeShell<boolean>('tray_shown') : outside(true)),
  askNotifications: () => (insideShell ? invokeShell<boolean>('ask_notifications') : outside(true)),
};

// Whether the program's icon is in a tray, where closing the window leaves it; asked again when
// the shell says a tray came or went ("tray" events). Until the shell answers: none.
export function useTrayShown(): boolean {
  return useQuery({ queryKey: ['tray'], queryFn: () => ShellCommands.trayShown(), staleTime: Infinity }).data === true;
}

function chooseFile(): Promise<{ name: string; text: string } | null> {
  return new Promise((done) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = '.csv,.tsv,.txt';
    input.addEventListener('change', async () => {
      const file = input.files?.[0];
      done(file ? { name: file.name, text: await file.text() } : null);
    });
    input.addEventListener('cancel', () => done(null));
    input.click();
  });
}
