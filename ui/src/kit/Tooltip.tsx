import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { classNames } from './classNames';

const gap = 6;
const margin = 4;

// Where the shown label stands: above its anchor (below with `below`), centred on it or
// aligned to its end, and always inside the window.
export function placeTooltip(
  anchor: { left: number; right: number; top: number; bottom: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
  below = false,
  end = false,
): { left: number; top: number } {
  const wanted = end ? anchor.right - size.width : (anchor.left + anchor.right - size.width) / 2;
  const left = Math.max(margin, Math.min(wanted, window.width - size.width - margin));
  const above = anchor.top - gap - size.height;
  const under = anchor.bottom + gap;
  // A label with no room on its own side takes the other one.
  const top = below
    ? under + size.height > window.height - margin && above >= margin ? above : under
    : above < margin ? under : above;
  return { left, top };
}

// Shown on hover and keyboard focus, in a layer of its own above everything, so that no
// scrolling box around its anchor cuts it off. The text also stays in place, hidden, as the
// element's tooltip text.
export function Tooltip({
  text,
  below,
  end,
  children,
}: {
  text: ReactNode;
  below?: boolean;
  end?: boolean;
  children: ReactNode;
}) {
  const anchor = useRef<HTMLSpanElement>(null);
  const [shown, setShown] = useState(false);
  const show = useCallback(() => setShown(true), []);
  const hide = useCallback(() => setShown(false), []);
  return (
    <span
      ref={anchor}
      className={classNames('a-tooltip', below && 'a-tooltip-below', end && 'a-tooltip-end')}
      onPointerEnter={show}
      onPointerLeave={hide}
      onFocus={show}
      onBlur={hide}
    >
      {children}
      <span className="a-tooltip-text" role="tooltip">
        {text}
      </span>
      {shown && anchor.current && (
        <TooltipLayer anchor={anchor.current} below={below} end={end} onGone={hide}>
          {text}
        </TooltipLayer>
      )}
    </span>
  );
}

function TooltipLayer({
  anchor,
  below,
  end,
  onGone,
  children,
}: {
  anchor: HTMLElement;
  below?: boolean;
  end?: boolean;
  onGone: () => void;
  children: ReactNode;
}) {
  const layer = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const el = layer.current;
    if (!el) return;
    const at = placeTooltip(
      anchor.getBoundingClientRect(),
      { width: el.offsetWidth, height: el.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
      below,
      end,
    );
    el.style.left = `${at.left}px`;
    el.style.top = `${at.top}px`;
    el.style.visibility = 'visible';
  });
  // A scroll moves the anchor away from the label: the label goes until the next hover.
  useLayoutEffect(() => {
    window.addEventListener('scroll', onGone, { capture: true, passive: true });
    return () => window.removeEventListener('scroll', onGone, { capture: true });
  }, [onGone]);
  return createPortal(
    <span ref={layer} className="a-tooltip-layer" aria-hidden>
      {children}
    </span>,
    document.body,
  );
}
