import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

// What Tab does in a layer: `trap` walks the layer's own controls (a modal dialog, a popover
// that holds a form); `close` closes it and goes on from the control that opened it (a menu,
// a select); `free` leaves the focus alone (a hover card, which opens on focus).
export type LayerTab = 'trap' | 'close' | 'free';

interface Layer {
  close: () => void;
  inside: () => readonly (Element | null | undefined)[];
  panel: () => HTMLElement | null;
  tab: LayerTab;
  keepOnPress: boolean;
  modal: boolean;
  // Where the focus goes back to, best first.
  back: readonly HTMLElement[];
}

// One stack of open layers for the whole page: only the top one answers Escape, Tab and
// presses outside, so Escape in a select inside a dialog closes the select alone.
const stack: Layer[] = [];
let listening = false;

const focusable =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(focusable));
}

const usable = (el: HTMLElement) => el.isConnected && !el.matches(':disabled') && el !== document.body;

function focusBack(layer: Layer): HTMLElement | null {
  const to = layer.back.find(usable) ?? null;
  to?.focus();
  return to;
}

// Tab on the last control goes to the first, Shift+Tab on the first (or on the panel itself)
// to the last; a focus that got out of the layer is brought back in.
function keepTab(layer: Layer, e: KeyboardEvent) {
  const panel = layer.panel();
  if (!panel) return;
  const all = focusableIn(panel);
  if (!all.length) {
    e.preventDefault();
    panel.focus();
    return;
  }
  const at = document.activeElement;
  const out = !panel.contains(at);
  const first = all[0];
  const last = all[all.length - 1];
  if (e.shiftKey && (out || at === first || at === panel)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (out || at === last)) {
    e.preventDefault();
    first.focus();
  }
}

function onTab(e: KeyboardEvent) {
  const top = stack[stack.length - 1];
  if (e.key !== 'Tab' || e.defaultPrevented || !top || top.tab === 'free') return;
  const panel = top.panel();
  // A popover with nothing to walk holds no form: Tab closes it as it closes a menu.
  const bare = !top.modal && !!panel && !focusableIn(panel).length;
  if (top.tab === 'trap' && !bare) return keepTab(top, e);
  // The focus goes back to the opener at once, so that the key's own move goes on from there,
  // within the layer beneath when there is one.
  focusBack(top);
  top.close();
  const under = stack[stack.length - 2];
  if (under?.tab === 'trap') keepTab(under, e);
}

function listen() {
  if (listening || typeof window === 'undefined') return;
  listening = true;
  // Escape is seen before anything else on the page; Tab after the focused control had its say.
  window.addEventListener(
    'keydown',
    (e) => {
      const top = stack[stack.length - 1];
      if (e.key !== 'Escape' || !top) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      top.close();
    },
    true,
  );
  window.addEventListener('keydown', onTab);
  window.addEventListener(
    'pointerdown',
    (e) => {
      const top = stack[stack.length - 1];
      if (!top || top.keepOnPress) return;
      const target = e.target as Node | null;
      if (target && top.inside().some((el) => el?.contains(target))) return;
      top.close();
    },
    true,
  );
}

export function openLayers(): number {
  return stack.length;
}

export interface LayerOptions {
  onClose: () => void;
  // Presses inside these elements leave the layer open.
  inside: () => readonly (Element | null | undefined)[];
  // The element that takes the focus on opening (unless something in it took it already or
  // the layer is `free`) and that Tab keeps to.
  panel?: RefObject<HTMLElement | null>;
  tab?: LayerTab;
  // The focus goes in once this holds: a popover is hidden, and cannot take it, until placed.
  ready?: boolean;
  // Where the focus goes back when the element that had it before is gone.
  opener?: RefObject<HTMLElement | null>;
  // A question is answered by its buttons: a press beside it does nothing.
  keepOnPress?: boolean;
  // Marks the page as covered while the layer is open.
  modal?: boolean;
}

// The one place for what every floating piece does with the keys and the focus. Called by a
// piece that exists only while it is open: the element that had the focus is read while the
// piece first renders, before any child of it takes the focus for itself.
export function useLayer({ onClose, inside, panel, tab = 'free', ready = true, opener, keepOnPress = false, modal = false }: LayerOptions) {
  // A layer opened from inside another goes back where that one would when its opener went
  // with it (a dialog that took the search palette's place): that one may be gone by the time
  // this one is drawn, so it is looked up here too.
  const [before] = useState(() => {
    const at = typeof document === 'undefined' ? null : (document.activeElement as HTMLElement | null);
    const holder = [...stack].reverse().find((l) => at && l.panel()?.contains(at));
    return [at, ...(holder?.back ?? [])].filter((el): el is HTMLElement => !!el);
  });
  const latest = useRef({ onClose, inside, panel, opener });
  latest.current = { onClose, inside, panel, opener };

  useLayoutEffect(() => {
    listen();
    // The element that had the focus first, then the control the layer hangs from.
    const [had, ...further] = before;
    const back = [had, latest.current.opener?.current, ...further].filter((el): el is HTMLElement => !!el);
    const layer: Layer = {
      close: () => latest.current.onClose(),
      inside: () => latest.current.inside(),
      panel: () => latest.current.panel?.current ?? null,
      tab,
      keepOnPress,
      modal,
      back,
    };
    stack.push(layer);
    document.body.classList.toggle('a-modal-open', stack.some((l) => l.modal));
    return () => {
      const i = stack.indexOf(layer);
      if (i >= 0) stack.splice(i, 1);
      document.body.classList.toggle('a-modal-open', stack.some((l) => l.modal));
      // The focus goes back unless the person moved it on to something else of the page.
      const at = document.activeElement;
      const p = layer.panel();
      if (!at || at === document.body || !at.isConnected || (p && p.contains(at))) focusBack(layer);
    };
  }, []);

  useLayoutEffect(() => {
    const p = panel?.current;
    if (!ready || tab === 'free' || !p || p.contains(document.activeElement)) return;
    const first = p.querySelector<HTMLElement>('[data-autofocus]') ?? p.querySelector<HTMLElement>('input, textarea') ?? p;
    first.focus();
  }, [ready]);
}

// For a piece that stays drawn while closed: it joins the stack while `open`.
export function useDismiss(
  open: boolean,
  onClose: () => void,
  elements: () => readonly (Element | null | undefined)[],
) {
  const latest = useRef({ onClose, elements });
  latest.current = { onClose, elements };
  useEffect(() => {
    if (!open) return;
    listen();
    const layer: Layer = {
      close: () => latest.current.onClose(),
      inside: () => latest.current.elements(),
      panel: () => null,
      tab: 'free',
      keepOnPress: false,
      modal: false,
      back: [],
    };
    stack.push(layer);
    return () => {
      const i = stack.indexOf(layer);
      if (i >= 0) stack.splice(i, 1);
    };
  }, [open]);
}
