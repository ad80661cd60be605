// The picture of a rank history to post or send, drawn on a canvas from the data it is given.
import { makerSite } from '../../state/sites';
import { charCount, firstChars } from '../../state/common';

export type ShareSize = 'wide' | 'square' | 'tall';
export const shareSizes: Record<ShareSize, { width: number; height: number; label: string }> = {
  wide: { width: 1600, height: 1200, label: 'Wide' },
  square: { width: 1200, height: 1200, label: 'Square' },
  tall: { width: 1080, height: 1620, label: 'Tall' },
};

export const shareColours = ['#FF5A1F', '#696C74', '#17181B', '#FF9363', '#A4A7AF', '#7A260A'];
const dark = '#17181B';
const grey = '#696C74';
const pale = '#EFEFF1';
const family = '"Hanken Grotesk Variable", system-ui, sans-serif';

export interface ShareOptions {
  app: string;
  icon?: string | null;
  keyword: string;
  country: string;
  labels: readonly string[];
  series: readonly { label: string; values: readonly (number | null | undefined)[] }[];
  days: number;
}

export interface ShareShow {
  keyword: boolean;
  country: boolean;
  numbers: boolean;
  others: boolean;
  mark: boolean;
}

type Value = number | null | undefined;
const present = (v: Value): v is number => typeof v === 'number';

// Rank 1 sits at the top; a little room above the best rank unless it is near the top anyway.
export function shareScale(values: readonly number[], labels: number): { lo: number; hi: number; n: number } {
  const smallest = Math.min(...values);
  const largest = Math.max(...values);
  const lo = smallest > 4 ? Math.max(1, smallest - 1) : Math.max(1, smallest);
  return { lo, hi: Math.max(lo + 4, largest), n: Math.max(2, labels) };
}

export function dayLabelIndexes(n: number): number[] {
  return [...new Set([0, Math.round((n - 1) / 3), Math.round((2 * (n - 1)) / 3), n - 1])];
}

export const legendLabel = (label: string) => (charCount(label) > 22 ? `${firstChars(label, 21)}…` : label);

export function rankLine(values: readonly Value[]): string | null {
  const known = values.filter(present);
  if (known.length === 0) return null;
  return known.length > 1 ? `${known[0]} to ${known[known.length - 1]}` : `Number ${known[0]}`;
}

// Shortens the text with "…" until it fits the width.
export function fitText(text: string, max: number, measure: (t: string) => number): string {
  let t = text;
  while (charCount(t) > 2 && measure(t) > max) {
    const kept = t.replace(/…$/, '');
    t = `${firstChars(kept, charCount(kept) - 1)}…`;
  }
  return t;
}

export function shareFileName(app: string, keyword: string, showKeyword: boolean): string {
  return `${app} ${showKeyword ? keyword : 'rank'}.png`.replace(/[/\\:]/g, '-');
}

// The icon, loaded across origins anonymously so that the canvas stays readable; a picture
// the server does not allow that way counts as none.
export function loadIcon(src: string | null | undefined): Promise<HTMLImageElement | null> {
  if (!src) return Promise.resolve(null);
  return new Promise((done) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => done(img);
    img.onerror = () => done(null);
    img.src = src;
  });
}

async function loadFonts() {
  try {
    await Promise.all([document.fonts.load(`620 48px ${family}`), document.fonts.load(`530 30px ${family}`)]);
  } catch {
    // The system font stands in.
  }
}

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

export async function drawShareImage(
  canvas: HTMLCanvasElement,
  options: ShareOptions,
  size: ShareSize,
  show: ShareShow,
  icon: HTMLImageElement | null,
) {
  await loadFonts();
  const { width: W, height: H } = shareSizes[size];
  const off = document.createElement('canvas');
  off.width = W;
  off.height = H;
  const ctx = off.getContext('2d')!;
  const text = (
    t: string,
    x: number,
    y: number,
    px: number,
    weight: number,
    colour: string,
    align: CanvasTextAlign = 'left',
    max?: number,
  ) => {
    ctx.font = `${weight} ${px}px ${family}`;
    ctx.fillStyle = colour;
    ctx.textAlign = align;
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(max === undefined ? t : fitText(t, max, (s) => ctx.measureText(s).width), x, y);
  };

  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, W, H);

  ctx.save();
  roundRect(ctx, 80, 84, 108, 108, 25);
  ctx.clip();
  if (icon) ctx.drawImage(icon, 80, 84, 108, 108);
  else {
    ctx.fillStyle = pale;
    ctx.fillRect(80, 84, 108, 108);
    text((Array.from(options.app.trim())[0] ?? '?').toUpperCase(), 134, 156, 50, 620, grey, 'center');
  }
  ctx.restore();

  const first = options.series[0]?.values ?? [];
  const line = rankLine(first);
  const numbers = show.numbers && line !== null;
  const d = numbers ? 380 : 0;
  text(options.app, 216, 130, 42, 620, dark, 'left', W - 296 - d);
  const second = [show.keyword ? options.keyword : 'Rank in the App Store', ...(show.country ? [options.country] : [])].join(', ');
  text(second, 216, 176, 32, 450, grey, 'left', W - 296 - d);
  if (numbers) {
    text(line, W - 80, 136, 62, 620, dark, 'right');
    text(`in ${options.days} days`, W - 80, 180, 30, 450, grey, 'right');
  }

  const drawn = show.others ? options.series : options.series.slice(0, 1);
  const legend = drawn.length > 1;
  const left = 80;
  const right = W - 156;
  const top = 274;
  const bottom = H - 80 - (show.mark ? 130 : 60) - (legend ? 60 : 0);
  const all = drawn.flatMap((s) => s.values.filter(present));
  const n = Math.max(2, options.labels.length);
  const x = (i: number) => left + (i / (n - 1)) * (right - left);

  if (all.length > 0) {
    const { lo, hi } = shareScale(all, options.labels.length);
    const y = (v: number) => top + ((v - lo) / (hi - lo)) * (bottom - top);
    for (let k = 0; k <= 4; k++) {
      const r = Math.round(lo + ((hi - lo) * k) / 4);
      ctx.fillStyle = pale;
      ctx.fillRect(left, y(r) - 1, right - left, 2);
      if (show.numbers) text(String(r), W - 80, y(r) + 9, 26, 530, grey, 'right');
    }
    for (let s = drawn.length - 1; s >= 0; s--) {
      ctx.strokeStyle = shareColours[s % 6];
      ctx.lineWidth = s === 0 ? 7 : 4;
      ctx.lineJoin = 'round';
      ctx.lineCap = 'round';
      ctx.beginPath();
      let prev: { x: number; y: number } | null = null;
      drawn[s].values.forEach((v, i) => {
        if (!present(v)) {
          prev = null;
          return;
        }
        const p = { x: x(i), y: y(v) };
        if (!prev) ctx.moveTo(p.x, p.y);
        else {
          const mx = (prev.x + p.x) / 2;
          ctx.bezierCurveTo(mx, prev.y, mx, p.y, p.x, p.y);
        }
        prev = p;
      });
      ctx.stroke();
    }
    const lastAt = first.findLastIndex(present);
    if (lastAt >= 0) {
      ctx.beginPath();
      ctx.arc(x(lastAt), y(first[lastAt] as number), 14, 0, Math.PI * 2);
      ctx.fillStyle = '#FF5A1F';
      ctx.fill();
      ctx.lineWidth = 5;
      ctx.strokeStyle = '#fff';
      ctx.stroke();
    }
  }

  const indexes = dayLabelIndexes(n);
  indexes.forEach((i, k) => {
    const align: CanvasTextAlign = k === 0 ? 'left' : k === indexes.length - 1 ? 'right' : 'center';
    text(options.labels[i] ?? '', x(i), bottom + 54, 26, 530, grey, align);
  });

  if (legend) {
    let lx = 80;
    drawn.forEach((s, i) => {
      ctx.fillStyle = shareColours[i % 6];
      roundRect(ctx, lx, bottom + 100, 34, 8, 4);
      ctx.fill();
      const label = legendLabel(s.label);
      text(label, lx + 46, bottom + 114, 26, 530, dark);
      lx += 46 + ctx.measureText(label).width + 40;
    });
  }

  if (show.mark) {
    const squares: [number, number][] = [[0, 2], [1, 2], [1, 1], [2, 1], [2, 0]];
    for (const [c, r] of squares) {
      ctx.fillStyle = r === 0 ? '#FF5A1F' : dark;
      roundRect(ctx, 80 + 16 * c, H - 126 + 16 * r, 13, 13, 4);
      ctx.fill();
    }
    text(makerSite.replace(/^https:\/\//, ''), 144, H - 88, 28, 450, grey);
  }

  // One copy, so the preview never shows a half-drawn picture.
  canvas.width = W;
  canvas.height = H;
  canvas.getContext('2d')!.drawImage(off, 0, 0);
}
