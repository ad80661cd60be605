import { useEffect, useRef } from 'react';

interface Layer {
  close: () => void;
  inside: () => readonly (Element | null | undefined)[];
}

// One stack of open layers for the whole page: only the top one answers Escape and presses
// outside, so Escape in a select inside a dialog closes the select alone.
const stack: Layer[] = [];
let listening = false;

function listen() {
  if (listening || typeof window === 'undefined') return;
  listening = true;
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
  window.addEventListener(
    'pointerdown',
    (e) => {
      const top = stack[stack.length - 1];
      if (!top) return;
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
    };
    stack.push(layer);
    return () => {
      const i = stack.indexOf(layer);
      if (i >= 0) stack.splice(i, 1);
    };
  }, [open]);
}
