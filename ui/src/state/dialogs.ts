// The one open dialog; not kept across page loads.
import { create } from 'zustand';

export type DialogRequest =
  | { what: 'add-app'; kind?: 'idea' | 'unreleased' }
  | { what: 'add-rival'; product: number; link?: number }
  | { what: 'link-app'; product: number; store: 'ios' | 'play' }
  | { what: 'rename'; product: number }
  | { what: 'add-keywords'; product: number; countries?: string[] }
  | { what: 'import'; product: number }
  // keyword: the id of the keyword a new note may be written on (not its tracked row).
  | { what: 'note'; product: number; keyword?: number; id?: number; day?: string; text?: string }
  | { what: 'close' }
  | { what: 'search' };

interface DialogState {
  open: DialogRequest | null;
  openDialog: (request: DialogRequest) => void;
  closeDialog: () => void;
}

export const dialogState = create<DialogState>()((set) => ({
  open: null,
  openDialog: (request) => set({ open: request }),
  closeDialog: () => set({ open: null }),
}));
