// A question that stops the page until it is answered: an icon, a title, a text and its
// buttons. It holds the focus as a dialog does; Escape closes it when it is the top layer.
import { useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Icon, LogoMark, useLayer } from '../../kit';

export function AskBox({
  icon,
  title,
  text,
  foot,
  buttons,
  onClose,
}: {
  icon: string;
  title: string;
  text: ReactNode;
  foot?: ReactNode;
  buttons: ReactNode;
  onClose: () => void;
}) {
  const panel = useRef<HTMLDivElement>(null);
  useLayer({ onClose, inside: () => [panel.current], panel, tab: 'trap', keepOnPress: true, modal: true });
  return createPortal(
    <div className="a-overlay">
      <div ref={panel} className="a-dialog d-askbox" role="alertdialog" aria-modal="true" aria-label={title} tabIndex={-1}>
        {icon === 'mark' ? <LogoMark size={30} /> : <Icon name={icon} size={26} />}
        <h2 className="t-heading-h4">{title}</h2>
        <p>{text}</p>
        <div className="a-row">{buttons}</div>
        {foot && <small className="d-muted">{foot}</small>}
      </div>
    </div>,
    document.body,
  );
}
