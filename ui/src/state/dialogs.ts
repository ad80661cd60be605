// The one open dialog; not kept across page loads.
import { create } from 'zustand';

export type DialogRequest =
  | { what: 'add-app'; kind?: 'idea' | 'unreleased' }
  | { what: 'add-rival'; product: number; link?: number }
  | { what: 'link-app'; product: number; store: 'ios' | 'play' }
  | { what: 'rename'; product: number }
  | { what: 'add-keywords'; product: number; countries?: string[] }
  | { what: 'import'; product: number }
  | { what: 'note'; product: number; tracked?: number; id?: number; day?: string; text?: string }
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
