import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button, IconButton } from '../kit/Button';
import { classNames } from '../kit/classNames';
import { Icon } from '../kit/Icon';

export interface Toast {
  text: ReactNode;
  icon?: string;
  tone?: string;
  action?: { label: string; run: () => void };
}
interface Shown extends Toast {
  id: number;
}

// Keeps the two newest shown toasts beside the new one: at most three are on screen.
export function addToast(list: readonly Shown[], toast: Shown): Shown[] {
  return [...list.slice(-2), toast];
}

const ToastContext = createContext<(toast: Toast) => void>(() => {});

export function useToast() {
  return useContext(ToastContext);
}

export function ToastHost({ children, life = 6000 }: { children: ReactNode; life?: number }) {
  const [toasts, setToasts] = useState<Shown[]>([]);
  const counter = useRef(0);
  const show = useCallback((toast: Toast) => {
    counter.current += 1;
    const shown = { ...toast, id: counter.current };
    setToasts((list) => addToast(list, shown));
  }, []);
  const remove = useCallback((id: number) => setToasts((l) => l.filter((t) => t.id !== id)), []);
  return (
    <ToastContext.Provider value={show}>
      {children}
      {createPortal(
        <div className="a-toasts" role="status" aria-live="polite">
          {toasts.map((t) => (
            <ToastView key={t.id} toast={t} life={t.action ? 10_000 : life} onDone={remove} />
          ))}
        </div>,
        document.body,
      )}
    </ToastContext.Provider>
  );
}

function ToastView({
  toast,
  life,
  onDone,
}: {
  toast: Shown;
  life: number;
  onDone: (id: number) => void;
}) {
  useEffect(() => {
    const t = setTimeout(() => onDone(toast.id), life);
    return () => clearTimeout(t);
  }, [toast.id, life, onDone]);
  return (
    <div className={classNames('a-toast', toast.tone && 'a-toast-danger')}>
      {toast.icon && <Icon name={toast.icon} size={16} />}
      <span className="a-toast-text">{toast.text}</span>
      {toast.action && (
        <Button
          size="sm"
          kind="ghost"
          onClick={() => {
            toast.action?.run();
            onDone(toast.id);
          }}
        >
          {toast.action.label}
        </Button>
      )}
      <IconButton label="Close" icon="x" size="sm" onClick={() => onDone(toast.id)} />
    </div>
  );
}
