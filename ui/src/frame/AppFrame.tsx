import { Outlet, useRouterState } from '@tanstack/react-router';
import { useEffect } from 'react';
import { classNames } from '../kit';
import { useToast } from '../overlays/Toast';
import {
  ShellCommands,
  callEngine,
  errorText,
  insideShell,
  listenEngine,
  onMac,
  queryCache,
  type EngineEvent,
} from '../engine';
import { dialogState, navigate, uiState } from '../state';
import { savedName } from './savedName';
import { Dialogs, SearchPalette, Shortcuts, Sidebar, TopBand } from './slots';

type ShowToast = ReturnType<typeof useToast>;

// What the frame does with the shell's page events; other types are the refresh table's.
export function frameAction(event: EngineEvent, toast: ShowToast) {
  switch (event.type) {
    case 'go': {
      const to = (event.page as { to?: unknown } | undefined)?.to;
      if (typeof to === 'string') navigate(to);
      break;
    }
    case 'menu':
      window.dispatchEvent(new CustomEvent('quorvix-menu', { detail: event.id }));
      break;
    case 'ask-close':
      dialogState.getState().openDialog({ what: 'close' });
      break;
    case 'toast':
      toast({ text: String(event.text ?? ''), tone: event.kind === 'danger' ? 'danger' : undefined });
      break;
    case 'update':
      void queryCache.invalidateQueries({ queryKey: ['update'] });
      break;
    case 'tray':
      void queryCache.invalidateQueries({ queryKey: ['tray'] });
      break;
    case 'ai-change': {
      const undo = event.undo;
      toast({
        text: String(event.text ?? ''),
        icon: 'plugs-connected',
        action:
          undo === null || undo === undefined
            ? undefined
            : {
                label: 'Undo',
                run: () =>
                  void callEngine('undo', { id: undo }).catch((e: unknown) =>
                    toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' }),
                  ),
              },
      });
      break;
    }
    case 'notify':
      // Inside the shell a desktop notice says it instead.
      if (!insideShell) toast({ text: `${String(event.title ?? '')}. ${String(event.body ?? '')}`, icon: 'bell' });
      break;
  }
}

export function AppFrame() {
  const toast = useToast();
  const path = useRouterState({ select: (s) => s.location.pathname });
  const narrow = uiState((s) => s.narrow);
  const searching = dialogState((s) => s.open?.what === 'search');

  useEffect(() => listenEngine((event) => frameAction(event, toast)), [toast]);

  useEffect(() => {
    const saved = (e: Event) => {
      const full = String((e as CustomEvent).detail ?? '');
      toast({
        text: `Saved to ${savedName(full)}`,
        icon: 'check',
        action: {
          label: onMac ? 'Show in Finder' : 'Show in folder',
          run: () => void ShellCommands.reveal(full).catch(() => undefined),
        },
      });
    };
    window.addEventListener('quorvix-saved', saved);
    return () => window.removeEventListener('quorvix-saved', saved);
  }, [toast]);

  useEffect(() => {
    if (!insideShell) return;
    const focused = () =>
      void ShellCommands.nextPage()
        .then((next) => next?.to && navigate(next.to))
        .catch(() => undefined);
    window.addEventListener('focus', focused);
    return () => window.removeEventListener('focus', focused);
  }, []);

  useEffect(() => {
    const id = /^\/app\/(\d+)\//.exec(path)?.[1];
    if (id !== undefined && uiState.getState().lastApp !== Number(id)) uiState.getState().set({ lastApp: Number(id) });
  }, [path]);

  return (
    <div className={classNames('d-frame', narrow && 'd-frame-narrow')}>
      <a className="d-skip" href="#page">
        Go to the page
      </a>
      <Sidebar path={path} narrow={narrow} />
      <div id="page" className="d-content" tabIndex={-1}>
        <TopBand />
        <Outlet />
      </div>
      <Dialogs />
      {searching && <SearchPalette />}
      <Shortcuts />
    </div>
  );
}
