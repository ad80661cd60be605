import { useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { IconButton } from '../kit/Button';
import { classNames } from '../kit/classNames';
import { useLayer } from './dismiss';

export { focusableIn } from './dismiss';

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
  // A locked dialog still joins the stack, so Escape never reaches what lies beneath it.
  useLayer({ onClose: () => !locked && onClose(), inside: () => [panel.current], panel, tab: 'trap', modal: true });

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
        <div className="a-dialog-body">
          {children}
        </div>
        {footer && <div className="a-dialog-foot">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
