import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Dialog } from '../src/overlays/Dialog';
import { HoverCard } from '../src/overlays/HoverCard';
import { Menu } from '../src/overlays/Menu';
import { filterOptions, foldForSearch, OptionList, stepOption, type Option } from '../src/overlays/OptionList';
import { placePopover } from '../src/overlays/Popover';
import { Select } from '../src/overlays/Select';
import { ToastHost, useToast } from '../src/overlays/Toast';

const nextFrame = () => act(() => new Promise((r) => requestAnimationFrame(() => r(null))));

describe('popover placement', () => {
  const win = { width: 1000, height: 800 };
  const rect = (top: number, left = 100) => ({ top, bottom: top + 30, left, right: left + 120 });

  it('opens below, flips above when there is more room there, and never drops below 160', () => {
    const cases: [string, ReturnType<typeof placePopover>, Partial<ReturnType<typeof placePopover>>][] = [
      ['fits below', placePopover(rect(100), 200, 300, 6, 'start', win), { above: false, top: 136, maxHeight: 652 }],
      // Near the bottom: 800 - 770 - 18 = 12 below, 700 - 18 = 682 above.
      // Above, it hangs 6 over the anchor's top: 800 - 694 from the window's bottom.
      ['flips', placePopover(rect(700), 200, 300, 6, 'start', win), { above: true, top: 394, bottom: 106, maxHeight: 682 }],
      ['taller than the room above', placePopover(rect(700), 200, 900, 6, 'start', win), { above: true, top: 12, maxHeight: 682 }],
      // Little room either way: stays below with the minimum height.
      ['minimum', placePopover(rect(60), 200, 900, 6, 'start', { width: 1000, height: 170 }), { above: false, maxHeight: 160, top: 96 }],
      ['end aligned', placePopover(rect(100, 500), 200, 100, 6, 'end', win), { left: 420 }],
      ['held inside the window', placePopover(rect(100, 900), 200, 100, 6, 'start', win), { left: 792 }],
      ['held at 8', placePopover(rect(100, 2), 200, 100, 6, 'end', win), { left: 8 }],
    ];
    for (const [name, got, want] of cases) expect(got, name).toMatchObject(want);
  });
});

describe('option search', () => {
  const options: Option[] = [
    { value: 'fr', label: 'École', hint: 'Paris' },
    { value: 'tr', label: 'İstanbul' },
    { value: 'az', label: 'Bakı' },
    { value: 'us', label: 'United States' },
  ];

  it('folds case, accents and the dotless i', () => {
    expect(foldForSearch('École')).toBe('ecole');
    expect(foldForSearch('İSTANBUL')).toBe('istanbul');
    expect(foldForSearch('Bakı')).toBe('baki');
    const cases: [string, string[]][] = [
      ['ecole', ['fr']],
      ['ÉCOLE ', ['fr']],
      ['istanbul', ['tr']],
      ['baki', ['az']],
      ['paris', ['fr']],
      ['US', ['us']],
      ['united', ['us']],
      ['   ', ['fr', 'tr', 'az', 'us']],
      ['zzz', []],
    ];
    for (const [q, want] of cases) expect(filterOptions(options, q).map((o) => o.value), q).toEqual(want);
  });

  it('moves past disabled options and stays put when all are disabled', () => {
    const some = [{ value: 'a', label: 'A' }, { value: 'b', label: 'B', disabled: true }, { value: 'c', label: 'C' }];
    expect(stepOption(some, 0, 1)).toBe(2);
    expect(stepOption(some, 2, 1)).toBe(0);
    expect(stepOption(some, 0, -1)).toBe(2);
    const none = some.map((o) => ({ ...o, disabled: true }));
    expect(stepOption(none, 1, 1)).toBe(1);
  });

  it('shows Nothing found and picks with the keys', async () => {
    const picked: string[] = [];
    render(<OptionList options={options} value="tr" search="Search" label="Places" onPick={(v) => picked.push(v)} />);
    await nextFrame();
    const box = screen.getByRole('textbox', { name: 'Search' });
    expect(document.activeElement).toBe(box);
    fireEvent.keyDown(box, { key: 'Enter' });
    fireEvent.keyDown(box, { key: 'End' });
    fireEvent.keyDown(box, { key: 'Enter' });
    fireEvent.change(box, { target: { value: 'qqq' } });
    expect(screen.getByText('Nothing found')).toBeTruthy();
    expect(screen.getByText('Try another word.')).toBeTruthy();
    expect(picked).toEqual(['tr', 'us']);
  });
});

describe('layers', () => {
  function Host({ locked = false }: { locked?: boolean }) {
    const [open, setOpen] = useState(true);
    const [v, setV] = useState('us');
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Opener
        </button>
        <Dialog open={open} onClose={() => setOpen(false)} title="Add keywords" locked={locked}>
          <Select
            label="Country"
            value={v}
            onChange={setV}
            options={[
              { value: 'us', label: 'United States' },
              { value: 'gb', label: 'United Kingdom' },
            ]}
          />
          <input aria-label="Words" />
          <button type="button">Last</button>
        </Dialog>
      </>
    );
  }

  it('closes the select with Escape and leaves the dialog beneath open', async () => {
    render(<Host />);
    fireEvent.click(screen.getByRole('button', { name: 'Country: United States' }));
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Add keywords' })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes a select with a press outside it, and the dialog on a press on its overlay', () => {
    render(<Host />);
    fireEvent.click(screen.getByRole('button', { name: /^Country/ }));
    fireEvent.pointerDown(screen.getByRole('textbox', { name: 'Words' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.pointerDown(document.querySelector('.a-overlay')!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('picks an option and puts the focus back on the select', () => {
    render(<Host />);
    const button = screen.getByRole('button', { name: /^Country/ });
    fireEvent.keyDown(button, { key: 'ArrowDown' });
    fireEvent.click(screen.getByRole('option', { name: 'United Kingdom' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(button.getAttribute('aria-label')).toBe('Country: United Kingdom');
    expect(document.activeElement).toBe(button);
  });

  it('traps the focus inside the dialog and gives it back on closing', () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    function Trap() {
      const [open, setOpen] = useState(true);
      return (
        <Dialog open={open} onClose={() => setOpen(false)} title="T">
          <input aria-label="First field" />
          <button type="button">Last</button>
        </Dialog>
      );
    }
    render(<Trap />);
    const dialog = screen.getByRole('dialog');
    const close = screen.getByRole('button', { name: 'Close' });
    const field = screen.getByRole('textbox', { name: 'First field' });
    const last = screen.getByRole('button', { name: 'Last' });
    // The first input of the body, not the close button of the header.
    expect(document.activeElement).toBe(field);
    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
    dialog.focus();
    fireEvent.keyDown(dialog, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
    fireEvent.click(close);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it('gives the focus back to its opener when a field of it took the focus as it was drawn', () => {
    function Opening() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Open
          </button>
          <Dialog open={open} onClose={() => setOpen(false)} title="Add a note">
            <textarea aria-label="Text" autoFocus />
          </Dialog>
        </>
      );
    }
    render(<Opening />);
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Text' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('keeps a locked dialog open and without a close button', () => {
    render(<Host locked />);
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.pointerDown(document.querySelector('.a-overlay')!);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('toasts', () => {
  function Shower() {
    const toast = useToast();
    return (
      <>
        <button type="button" onClick={() => toast({ text: `Toast ${++count}` })}>
          Show
        </button>
        <button type="button" onClick={() => toast({ text: 'Deleted', action: { label: 'Undo', run: undo } })}>
          Undoable
        </button>
      </>
    );
  }
  let count = 0;
  const undo = vi.fn();
  const texts = () => Array.from(document.querySelectorAll('.a-toast-text')).map((t) => t.textContent);

  it('shows three toasts at most, the newest last', () => {
    count = 0;
    render(
      <ToastHost>
        <Shower />
      </ToastHost>,
    );
    for (let i = 0; i < 4; i++) fireEvent.click(screen.getByRole('button', { name: 'Show' }));
    expect(texts()).toEqual(['Toast 2', 'Toast 3', 'Toast 4']);
    expect(screen.getByRole('status').getAttribute('aria-live')).toBe('polite');
  });

  it('goes away after its life, longer with an action, and runs the action once', () => {
    vi.useFakeTimers();
    try {
      count = 0;
      render(
        <ToastHost>
          <Shower />
        </ToastHost>,
      );
      fireEvent.click(screen.getByRole('button', { name: 'Show' }));
      fireEvent.click(screen.getByRole('button', { name: 'Undoable' }));
      act(() => vi.advanceTimersByTime(6000));
      expect(texts()).toEqual(['Deleted']);
      fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
      expect(undo).toHaveBeenCalledTimes(1);
      expect(texts()).toEqual([]);
      fireEvent.click(screen.getByRole('button', { name: 'Undoable' }));
      act(() => vi.advanceTimersByTime(9999));
      expect(texts()).toEqual(['Deleted']);
      act(() => vi.advanceTimersByTime(1));
      expect(texts()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('Menu', () => {
  it('focuses the first enabled item, wraps past disabled ones and closes before running the choice', () => {
    const order: string[] = [];
    render(
      <Menu
        label="Actions"
        trigger={(p) => (
          <button type="button" {...p}>
            Actions
          </button>
        )}
        items={[
          { label: 'Off', disabled: true },
          { label: 'Rename', onSelect: () => order.push(`rename ${document.activeElement?.textContent}`) },
          { label: 'Delete', danger: true },
        ]}
      />,
    );
    const trigger = screen.getByRole('button', { name: 'Actions' });
    fireEvent.click(trigger);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    const item = (name: string) => screen.getByRole('menuitem', { name });
    expect(document.activeElement).toBe(item('Rename'));
    fireEvent.keyDown(item('Rename'), { key: 'ArrowDown' });
    expect(document.activeElement).toBe(item('Delete'));
    fireEvent.keyDown(item('Delete'), { key: 'ArrowDown' });
    expect(document.activeElement).toBe(item('Rename'));
    fireEvent.keyDown(item('Rename'), { key: 'ArrowUp' });
    expect(document.activeElement).toBe(item('Delete'));
    fireEvent.click(item('Rename'));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(order).toEqual(['rename Actions']);
  });
});

describe('HoverCard', () => {
  it('opens after the delay, closes after leaving, and lets onOpen take the click', () => {
    vi.useFakeTimers();
    try {
      let takeClick = false;
      render(
        <HoverCard card={() => <p>Card</p>} onOpen={() => takeClick}>
          <button type="button">App</button>
        </HoverCard>,
      );
      const anchor = screen.getByRole('button', { name: 'App' }).parentElement!;
      fireEvent.pointerEnter(anchor);
      act(() => vi.advanceTimersByTime(349));
      expect(screen.queryByText('Card')).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.getByText('Card')).toBeTruthy();
      fireEvent.pointerLeave(anchor);
      act(() => vi.advanceTimersByTime(140));
      expect(screen.queryByText('Card')).toBeNull();
      // A click opens at once, unless onOpen answers true.
      fireEvent.click(screen.getByRole('button', { name: 'App' }));
      expect(screen.getByText('Card')).toBeTruthy();
      takeClick = true;
      fireEvent.click(screen.getByRole('button', { name: 'App' }));
      expect(screen.queryByText('Card')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
