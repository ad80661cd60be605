import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { AppTile, Change, Flag } from '../src/kit/elements';
import { moveHigh, moveLow, RangeSlider, type Range } from '../src/kit/fields';
import { SegmentedTabs, stepTab, type Tab } from '../src/kit/SegmentedTabs';
import { classNames } from '../src/kit/classNames';
import { placeTooltip, Tooltip } from '../src/kit/Tooltip';
import { brandNames, iconNames } from '../src/kit/Icon';
import { flagUrls } from '../src/kit/flags';

describe('elements', () => {
  it('Change shows an en dash for nothing and an arrow with the size otherwise', () => {
    const cases: [number | null | undefined, string, string | null][] = [
      [0, '–', null],
      [undefined, '–', null],
      [null, '–', null],
      [-3, 'Down 3', 'a-change-down'],
      [12, 'Up 12', 'a-change-up'],
    ];
    for (const [value, text, cls] of cases) {
      const { container, unmount } = render(<Change value={value} />);
      const el = container.firstElementChild!;
      expect(el.textContent, String(value)).toBe(text);
      expect(el.querySelector('svg') !== null).toBe(cls !== null);
      if (cls) expect(el.classList.contains(cls)).toBe(true);
      unmount();
    }
  });

  it('AppTile without a picture shows the first letter of the trimmed name', () => {
    const cases: [string | undefined, string][] = [
      [' é', 'É'],
      ['  \u00e9clair', 'É'],
      ['habit', 'H'],
      ['', '?'],
      ['   ', '?'],
      [undefined, '?'],
      ['😀 smile', '😀'],
    ];
    for (const [name, letter] of cases) {
      const { container, unmount } = render(<AppTile name={name} size={40} />);
      const el = container.firstElementChild as HTMLElement;
      expect(el.textContent, JSON.stringify(name)).toBe(letter);
      expect(el.style.fontSize).toBe(`${40 * 0.46}px`);
      unmount();
    }
  });

  it('Flag draws the flag of the lower-cased code, or an empty box of the same size', () => {
    const { container } = render(
      <>
        <Flag code="GB" height={20} />
        <Flag code="gb" height={20} />
        <Flag code="GB-WLS" />
        <Flag code="zz" height={20} />
      </>,
    );
    const [upper, lower, wales, unknown] = Array.from(container.children) as HTMLElement[];
    expect(upper.tagName).toBe('IMG');
    expect(upper.getAttribute('src')).toBeTruthy();
    expect(upper.getAttribute('src')).toBe(lower.getAttribute('src'));
    expect(upper.getAttribute('loading')).toBe('lazy');
    expect(wales.tagName).toBe('IMG');
    expect(unknown.tagName).toBe('SPAN');
    expect(unknown.classList.contains('a-flag-none')).toBe(true);
    for (const el of [upper, unknown]) {
      expect(el.style.width).toBe('28px');
      expect(el.style.height).toBe('20px');
      expect(el.style.borderRadius).toBe('4px');
    }
  });

  it('has every named icon, mark and flag, and joins class names in order', () => {
    expect(iconNames).toHaveLength(128);
    expect(iconNames).toContain('star-fill');
    expect(brandNames.sort()).toEqual(
      'app-store apple claude claude-code codex cursor gemini google-play mcp meta openai sensor-tower tiktok windows'.split(' '),
    );
    const flags = Object.keys(flagUrls);
    expect(flags).toHaveLength(256);
    for (const code of ['eu', 'un', 'xk', 'gb-eng', 'gb-nir', 'gb-sct', 'gb-wls', 'aq', 'zw'])
      expect(flags).toContain(code);
    expect(classNames('a', false, undefined, 'b', null, '', 'c')).toBe('a b c');
  });
});

describe('SegmentedTabs', () => {
  const items: Tab[] = [
    { id: 'a', label: 'A' },
    { id: 'b', label: 'B', disabled: true },
    { id: 'c', label: 'C' },
    { id: 'd', label: 'D', disabled: true },
  ];

  it('steps past disabled tabs and wraps around', () => {
    const cases: [number, 1 | -1, number][] = [
      [0, 1, 2],
      [2, 1, 0],
      [0, -1, 2],
      [2, -1, 0],
    ];
    for (const [from, dir, to] of cases) expect(stepTab(items, from, dir), `${from} ${dir}`).toBe(to);
    expect(stepTab([{ id: 'x', label: 'X' }, { id: 'y', label: 'Y', disabled: true }], 0, 1)).toBe(0);
  });

  it('chooses with the arrow keys and keeps only the chosen tab in the tab order', async () => {
    function Host() {
      const [v, setV] = useState('c');
      return <SegmentedTabs label="Tabs" items={items} value={v} onChange={setV} />;
    }
    render(<Host />);
    const tab = (name: string) => screen.getByRole('tab', { name });
    expect(tab('C').tabIndex).toBe(0);
    expect(tab('A').tabIndex).toBe(-1);
    fireEvent.keyDown(tab('C'), { key: 'ArrowRight' });
    expect(tab('A').getAttribute('aria-selected')).toBe('true');
    await act(() => new Promise((r) => requestAnimationFrame(() => r(null))));
    expect(document.activeElement).toBe(tab('A'));
    fireEvent.keyDown(tab('A'), { key: 'ArrowLeft' });
    expect(tab('C').getAttribute('aria-selected')).toBe('true');
  });
});

describe('RangeSlider', () => {
  it('never lets the handles cross', () => {
    const cases: [Range, 'low' | 'high', number, Range][] = [
      [[20, 70], 'low', 30, [30, 70]],
      [[20, 70], 'low', 90, [70, 70]],
      [[20, 70], 'high', 10, [20, 20]],
      [[20, 70], 'high', 80, [20, 80]],
    ];
    for (const [value, handle, next, want] of cases)
      expect(handle === 'low' ? moveLow(value, next) : moveHigh(value, next)).toEqual(want);
  });

  it('names its sliders and reports the held pair', () => {
    const seen: Range[] = [];
    render(<RangeSlider label="Rank" value={[20, 70]} onChange={(v) => seen.push(v)} />);
    fireEvent.change(screen.getByRole('slider', { name: 'Rank, lowest' }), { target: { value: '95' } });
    fireEvent.change(screen.getByRole('slider', { name: 'Rank, highest' }), { target: { value: '5' } });
    expect(seen).toEqual([
      [70, 70],
      [20, 20],
    ]);
  });
});

describe('the tooltip', () => {
  const win = { width: 1180, height: 720 };
  const size = { width: 100, height: 20 };
  it.each([
    ['centred above its anchor', { left: 500, right: 540, top: 300, bottom: 320 }, false, false, { left: 470, top: 274 }],
    ['kept inside the left edge', { left: 2, right: 22, top: 300, bottom: 320 }, false, false, { left: 4, top: 274 }],
    ['kept inside the right edge', { left: 1160, right: 1178, top: 300, bottom: 320 }, false, false, { left: 1076, top: 274 }],
    ['below its anchor at the top edge', { left: 500, right: 540, top: 10, bottom: 30 }, false, false, { left: 470, top: 36 }],
    ['below when asked', { left: 500, right: 540, top: 300, bottom: 320 }, true, false, { left: 470, top: 326 }],
    ['above at the bottom edge though asked below', { left: 500, right: 540, top: 690, bottom: 710 }, true, false, { left: 470, top: 664 }],
    ['aligned to the end', { left: 500, right: 540, top: 300, bottom: 320 }, false, true, { left: 440, top: 274 }],
  ])('stands %s', (_, anchor, below, end, at) => {
    expect(placeTooltip(anchor, size, win, below, end)).toEqual(at);
  });

  it('shows its text in a layer of the page, outside whatever holds its anchor', () => {
    render(
      <div style={{ overflow: 'hidden' }} data-testid="box">
        <Tooltip text="Add an app">
          <button type="button">+</button>
        </Tooltip>
      </div>,
    );
    const layer = () => document.body.querySelector('.a-tooltip-layer');
    expect(layer()).toBeNull();
    fireEvent.pointerEnter(screen.getByRole('button').parentElement!);
    expect(layer()?.textContent).toBe('Add an app');
    expect(screen.getByTestId('box').contains(layer())).toBe(false);
    fireEvent.pointerLeave(screen.getByRole('button').parentElement!);
    expect(layer()).toBeNull();
    // Keyboard focus shows it as well.
    fireEvent.focus(screen.getByRole('button'));
    expect(layer()?.textContent).toBe('Add an app');
  });
});
