import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { IconButton } from '../kit/Button';
import { classNames } from '../kit/classNames';
import { useDismiss } from './dismiss';

const focusable =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(focusable));
}

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  width?: number;
  side?: boolean;
  locked?: boolean;
}

export function Dialog(props: DialogProps) {
  return props.open ? <OpenDialog {...props} /> : null;
}

function OpenDialog({
  open,
  onClose,
  title,
  description,
  children,
  footer,
  width = 560,
  side,
  locked,
}: DialogProps) {
  const id = useId();
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  // A locked dialog still joins the stack, so Escape never reaches what lies beneath it.
  useDismiss(open, () => !locked && onClose(), () => [panel.current]);

  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const p = panel.current;
    if (p && !p.contains(document.activeElement)) {
      const first =
        p.querySelector<HTMLElement>('[data-autofocus]') ??
        body.current?.querySelector<HTMLElement>('input, textarea') ??
        p;
      first.focus();
    }
    return () => {
      if (before && document.contains(before)) before.focus();
    };
  }, []);

  useEffect(() => {
    document.body.classList.add('a-modal-open');
    return () => document.body.classList.remove('a-modal-open');
  }, []);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== 'Tab' || !panel.current) return;
    const all = focusableIn(panel.current);
    if (!all.length) {
      e.preventDefault();
      return;
    }
    const first = all[0];
    const last = all[all.length - 1];
    const at = document.activeElement;
    if (e.shiftKey && (at === first || at === panel.current)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && at === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return createPortal(
    <div className={classNames('a-overlay', side && 'a-overlay-side')}>
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-t`}
        aria-describedby={description ? `${id}-d` : undefined}
        tabIndex={-1}
        className={classNames('a-dialog', side && 'a-dialog-side')}
        style={side ? undefined : { width }}
        onKeyDown={onKeyDown}
      >
        <div className="a-dialog-head">
          <div>
            <h2 id={`${id}-t`} className="t-heading-h4">
              {title}
            </h2>
            {description && (
              <p id={`${id}-d`} className="a-dialog-desc">
                {description}
              </p>
            )}
          </div>
          {!locked && <IconButton label="Close" icon="x" onClick={onClose} />}
        </div>
        <div ref={body} className="a-dialog-body">
          {children}
        </div>
        {footer && <div className="a-dialog-foot">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
