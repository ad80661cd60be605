import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Popover } from './Popover';

export function HoverCard({
  card,
  children,
  width = 300,
  delay = 350,
  onOpen,
}: {
  card: () => ReactNode;
  children: ReactNode;
  width?: number;
  delay?: number;
  onOpen?: () => boolean | void;
}) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  // Each new schedule cancels the one before.
  const schedule = (next: boolean, ms: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpen(next), ms);
  };
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <span
      ref={anchor}
      className="a-hovercard-anchor"
      onPointerEnter={() => schedule(true, delay)}
      onPointerLeave={() => schedule(false, 140)}
      onFocus={() => schedule(true, delay)}
      onBlur={() => schedule(false, 140)}
      onClickCapture={(e) => {
        if (panel.current?.contains(e.target as Node)) return;
        clearTimeout(timer.current);
        if (onOpen?.() === true) {
          e.stopPropagation();
          e.preventDefault();
          setOpen(false);
        } else setOpen(true);
      }}
    >
      {children}
      <Popover
        anchor={anchor}
        open={open}
        onClose={() => setOpen(false)}
        width={width}
        label="App"
        panelRef={panel}
        tab="free"
      >
        <div
          onPointerEnter={() => schedule(true, 0)}
          onPointerLeave={() => schedule(false, 140)}
        >
          {card()}
        </div>
      </Popover>
    </span>
  );
}
