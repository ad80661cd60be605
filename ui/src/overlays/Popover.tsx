import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { classNames } from '../kit/classNames';
import { useLayer, type LayerTab } from './dismiss';

export interface Placement {
  top: number;
  // Above the anchor the panel hangs from this distance to the window's bottom, so that a
  // panel that grows while it fills in grows upwards and never over its anchor.
  bottom: number;
  left: number;
  maxHeight: number;
  above: boolean;
}

interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

// Below the anchor unless the panel does not fit there and there is more room above.
export function placePopover(
  r: Rect,
  width: number,
  height: number,
  gap: number,
  align: 'start' | 'end',
  win: { width: number; height: number },
): Placement {
  const below = win.height - r.bottom - gap - 12;
  const above = r.top - gap - 12;
  const up = height > below && above > below;
  const maxHeight = Math.max(160, up ? above : below);
  const top = up ? Math.max(8, r.top - gap - Math.min(height, maxHeight)) : r.bottom + gap;
  const left0 = align === 'start' ? r.left : r.right - width;
  const left = Math.min(Math.max(8, left0), win.width - width - 8);
  return { top, bottom: win.height - (r.top - gap), left, maxHeight, above: up };
}

export interface PopoverProps {
  anchor: RefObject<HTMLElement | null>;
  open: boolean;
  onClose: () => void;
  children: ReactNode;
  align?: 'start' | 'end';
  width?: number;
  className?: string;
  gap?: number;
  role?: string;
  label?: string;
  panelRef?: RefObject<HTMLDivElement | null>;
  // A popover holds a form unless told: the focus goes in and Tab keeps to it (see LayerTab).
  tab?: LayerTab;
}

export function Popover(props: PopoverProps) {
  return props.open ? <OpenPopover {...props} /> : null;
}

function OpenPopover({
  anchor,
  onClose,
  children,
  align = 'start',
  width,
  className,
  gap = 6,
  role = 'dialog',
  label,
  panelRef,
  tab = 'trap',
}: PopoverProps) {
  const own = useRef<HTMLDivElement>(null);
  const panel = panelRef ?? own;
  const [place, setPlace] = useState<Placement | null>(null);
  const shown = place !== null;
  // The panel is hidden until it is placed, and a hidden field cannot take the focus: it goes
  // in once the panel shows.
  useLayer({
    onClose,
    inside: () => [anchor.current, panel.current],
    panel,
    tab,
    ready: shown,
    opener: anchor,
  });

  useLayoutEffect(() => {
    const update = () => {
      const a = anchor.current;
      const p = panel.current;
      if (!a || !p) return;
      const r = a.getBoundingClientRect();
      const w = p.offsetWidth;
      setPlace(
        placePopover(r, w, p.scrollHeight, gap, align, {
          width: window.innerWidth,
          height: window.innerHeight,
        }),
      );
    };
    update();
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
    if (ro && panel.current) ro.observe(panel.current);
    window.addEventListener('resize', update);
    window.addEventListener('scroll', update, true);
    return () => {
      ro?.disconnect();
      window.removeEventListener('resize', update);
      window.removeEventListener('scroll', update, true);
    };
  }, [anchor, panel, gap, align]);

  return createPortal(
    <div
      ref={panel}
      role={role}
      aria-label={label}
      tabIndex={tab === 'free' ? undefined : -1}
      className={classNames('a-popover', className)}
      style={{
        width,
        top: place?.above ? undefined : (place?.top ?? 0),
        bottom: place?.above ? place.bottom : undefined,
        left: place?.left ?? 0,
        maxHeight: place?.maxHeight,
        visibility: shown ? 'visible' : 'hidden',
      }}
    >
      {children}
    </div>,
    document.body,
  );
}
