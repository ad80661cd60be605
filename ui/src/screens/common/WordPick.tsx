// Offers to add the words selected inside a keyword text marked with data-pick-words.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { Button, Icon } from '../../kit';
import { pickedWords } from './sharedKeywords';

interface Picked {
  text: string;
  x: number;
  y: number;
}

const pickable = (node: Node | null) =>
  (node instanceof Element ? node : node?.parentElement)?.closest('[data-pick-words]') ?? null;

// The selection's words when both its ends lie in one pickable keyword text.
function readSelection(): Picked | null {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  const at = pickable(selection.anchorNode);
  if (!at || at !== pickable(selection.focusNode)) return null;
  const text = pickedWords(selection.toString());
  if (text.length < 2) return null;
  const box = selection.getRangeAt(0).getBoundingClientRect();
  return { text, x: Math.min(box.left, window.innerWidth - 260), y: box.bottom + 6 };
}

export function WordPick({ known, onAdd }: { known: (text: string) => boolean; onAdd: (text: string) => void }) {
  const [picked, setPicked] = useState<Picked | null>(null);
  useEffect(() => {
    const up = (e: MouseEvent) => {
      if ((e.target as Element | null)?.closest?.('.d-wordpick')) return;
      setTimeout(() => setPicked(readSelection()), 0);
    };
    const close = () => setPicked(null);
    const key = (e: KeyboardEvent) => e.key === 'Escape' && close();
    document.addEventListener('mouseup', up);
    window.addEventListener('scroll', close, true);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mouseup', up);
      window.removeEventListener('scroll', close, true);
      document.removeEventListener('keydown', key);
    };
  }, []);
  if (!picked) return null;
  return createPortal(
    <div
      className="d-wordpick"
      role="dialog"
      aria-label="Add the selected words"
      style={{ position: 'fixed', left: picked.x, top: picked.y }}
      // Pressing here keeps the selection.
      onMouseDown={(e) => e.preventDefault()}
    >
      {known(picked.text) ? (
        <span>
          <Icon name="check" size={14} /> “{picked.text}” is tracked already
        </span>
      ) : (
        <Button
          kind="main"
          size="sm"
          onClick={() => {
            onAdd(picked.text);
            window.getSelection()?.removeAllRanges();
            setPicked(null);
          }}
        >
          Add “{picked.text}”
        </Button>
      )}
    </div>,
    document.body,
  );
}
