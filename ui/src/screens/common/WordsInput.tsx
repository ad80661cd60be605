import { useRef, useState } from 'react';
import { IconButton } from '../../kit';
import { mergeWords, splitWords, wordSeparator } from './words';

export function WordsInput({
  words,
  onChange,
  placeholder,
  label,
  autoFocus,
}: {
  words: readonly string[];
  onChange: (words: string[]) => void;
  placeholder?: string;
  label: string;
  autoFocus?: boolean;
}) {
  const [text, setText] = useState('');
  const input = useRef<HTMLInputElement>(null);
  // Reports a change only when the text gave at least one word; the input is then emptied.
  const add = (added: string) => {
    const pieces = splitWords(added);
    if (pieces.length === 0) return false;
    onChange(mergeWords(words, pieces));
    setText('');
    return true;
  };
  return (
    <div className="a-inputbox a-inputbox-md d-words" onClick={() => input.current?.focus()}>
      {words.map((w, i) => (
        <span key={`${w}-${i}`} className="a-tag">
          {w}
          <IconButton
            label={`Remove ${w}`}
            icon="x"
            size="sm"
            className="a-tag-remove"
            onClick={(e) => {
              e.stopPropagation();
              onChange(words.filter((_, j) => j !== i));
            }}
          />
        </span>
      ))}
      <input
        ref={input}
        value={text}
        aria-label={label}
        placeholder={words.length === 0 ? placeholder : undefined}
        autoFocus={autoFocus}
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => {
          const v = e.target.value;
          if (wordSeparator.test(v)) {
            if (!add(v)) setText('');
          } else setText(v);
        }}
        onPaste={(e) => {
          const pasted = e.clipboardData.getData('text');
          if (!wordSeparator.test(pasted)) return;
          e.preventDefault();
          add(pasted);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && text.trim()) {
            e.preventDefault();
            add(text);
          } else if (e.key === 'Backspace' && text === '' && words.length > 0) {
            onChange(words.slice(0, -1));
          }
        }}
        onBlur={() => {
          if (text.trim()) add(text);
        }}
      />
    </div>
  );
}
