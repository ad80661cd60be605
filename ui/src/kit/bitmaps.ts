import { useEffect, useReducer } from 'react';

// Vector pictures drawn again and again at one size (a flag in every row of a table) are
// drawn once into a bitmap of their drawn size: a scrolled table then only copies pixels,
// where the vector would be drawn anew for every row that comes in.
const drawn = new Map<string, string>();
const drawing = new Map<string, Promise<void>>();

const canDraw = () => typeof OffscreenCanvas !== 'undefined' && typeof Image !== 'undefined';

async function draw(url: string, width: number, height: number, key: string) {
  const scale = window.devicePixelRatio || 1;
  const w = Math.round(width * scale);
  const h = Math.round(height * scale);
  const image = new Image();
  image.src = url;
  await image.decode();
  const canvas = new OffscreenCanvas(w, h);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no 2d context');
  // As object-fit: cover places it: filling the box, its middle kept.
  const iw = image.naturalWidth || w;
  const ih = image.naturalHeight || h;
  const fit = Math.max(w / iw, h / ih);
  context.drawImage(image, (w - iw * fit) / 2, (h - ih * fit) / 2, iw * fit, ih * fit);
  const blob = await canvas.convertToBlob({ type: 'image/png' });
  drawn.set(key, URL.createObjectURL(blob));
}

// The bitmap of the picture at this size once it is drawn, the picture itself until then
// (and where the page cannot draw).
export function useBitmap(url: string | undefined, width: number, height: number): string | undefined {
  const key = url && `${width}x${height}@${typeof window === 'undefined' ? 1 : window.devicePixelRatio || 1} ${url}`;
  const ready = key ? drawn.get(key) : undefined;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (!url || !key || ready || !canDraw()) return;
    let live = true;
    let job = drawing.get(key);
    if (!job) {
      // A picture that cannot be drawn stays a vector: it is still right, only slower.
      job = draw(url, width, height, key).catch(() => undefined);
      drawing.set(key, job);
    }
    void job.then(() => live && drawn.has(key) && redraw());
    return () => {
      live = false;
    };
  }, [url, key, ready, width, height]);
  return ready ?? url;
}
