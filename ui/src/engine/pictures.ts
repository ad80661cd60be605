import { pictureBase } from './shellApi';

const sizes = [64, 128, 200, 300, 460, 900, 1290];
const appleHost = /(^|\.)mzstatic\.com$/;
const playHost = 'play-lh.googleusercontent.com';
const appleSize = /\/(\d+)x(\d+)([a-z]*)(-\d+)?\.([A-Za-z0-9]+)$/;

// Asks the store's image service for a picture just large enough for `size` CSS pixels.
export function sizedPictureUrl(url: string, size: number, ratio = devicePixelRatio()): string {
  const wanted = size * Math.min(2, ratio || 1);
  const n = sizes.find((s) => s >= wanted) ?? 1290;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  if (appleHost.test(parsed.hostname)) {
    return url.replace(appleSize, (_all, w: string, h: string, letters: string, digits: string | undefined, ext: string) => {
      const height = Math.round((n * Number(h)) / Number(w));
      return `/${n}x${height > 0 && Number.isFinite(height) ? height : n}${letters || 'bb'}${digits ?? ''}.${ext}`;
    });
  }
  if (parsed.hostname === playHost) {
    return `${url.replace(/=[^/]*$/, '')}=w${n}`;
  }
  return url;
}

// The address under which the page shows a store picture; none for an empty address.
export function pictureUrl(url: string | null | undefined, size?: number): string | undefined {
  if (!url) return undefined;
  const address = size === undefined ? url : sizedPictureUrl(url, size);
  return `${pictureBase}?u=${encodeURIComponent(address)}`;
}

function devicePixelRatio(): number {
  return typeof window === 'undefined' ? 1 : window.devicePixelRatio || 1;
}
