// A question that stops the page until it is answered: an icon, a title, a text and its
// buttons; Escape closes it.
import { useEffect, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Icon, LogoMark } from '../../kit';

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
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return createPortal(
    <div className="a-overlay">
      <div className="a-dialog d-askbox" role="alertdialog" aria-modal="true" aria-label={title}>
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
