// Build-time tables of the icon and brand-mark drawings, read from the open icon sets in
// node_modules so that only the named drawings reach the page script.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

const modules = fileURLToPath(new URL('../node_modules/', import.meta.url));
const phosphor = join(modules, '@phosphor-icons/core');
const simple = join(modules, 'simple-icons');

export const iconNames = (
  'apple-logo arrow-counter-clockwise arrow-down arrow-elbow-down-left arrow-left arrow-right ' +
  'arrow-square-out arrow-up arrows-clockwise arrows-down-up arrows-left-right battery-charging ' +
  'battery-full battery-high bell bell-ringing binoculars bookmark-simple calendar-blank ' +
  'caret-down caret-left caret-right caret-up-down chart-line-up chat-circle chat-circle-text ' +
  'chats-circle check clock clock-counter-clockwise cloud cloud-arrow-up cloud-slash columns ' +
  'copy credit-card cursor-click database desktop device-mobile device-tablet ' +
  'dots-six-vertical dots-three download-simple envelope-simple export eye eye-slash ' +
  'eyeglasses file-arrow-up file-csv floppy-disk folder folder-open folder-plus ' +
  'folder-simple-plus funnel funnel-simple gauge gear-six globe-simple hand hash hourglass ' +
  'house identification-card image info key keyboard laptop lifebuoy lightbulb link list ' +
  'list-numbers lock-simple magnifying-glass magnifying-glass-plus monitor moon moon-stars ' +
  'note-pencil paper-plane-tilt paperclip pause pencil-simple play plug plugs-connected plus ' +
  'power prohibit push-pin question receipt rows seal-check share-network shield-check ' +
  'sidebar-simple sign-out sliders-horizontal sparkle speedometer squares-four stack star ' +
  'star-fill storefront sun swap tag telegram-logo terminal-window translate trash trend-down ' +
  'trend-up trophy upload-simple users-three warning-circle wifi-high wifi-slash windows-logo x ' +
  'x-square'
).split(' ');

function pathsOf(file: string): string[] {
  const svg = readFileSync(file, 'utf8');
  return [...svg.matchAll(/<path[^>]*\sd="([^"]+)"/g)].map((m) => m[1]);
}

function iconPath(name: string): string {
  const file = name.endsWith('-fill')
    ? join(phosphor, 'assets/fill', `${name}.svg`)
    : join(phosphor, 'assets/regular', `${name}.svg`);
  const paths = pathsOf(file);
  if (paths.length !== 1) throw new Error(`icon ${name}: expected one path`);
  return paths[0];
}

interface Mark {
  box: string;
  paths: { d: string; fill?: string }[];
  transform?: string;
}

// Marks the open sets lack are drawn here; the others come from simple-icons.
const ownMarks: Record<string, Mark> = {
  openai: {
    box: '0 0 24 24',
    paths: [
      {
        d: 'M12 2.5 20.2 7.25v9.5L12 21.5 3.8 16.75v-9.5L12 2.5Zm0 3.1L6.5 8.78v6.44L12 18.4l5.5-3.18V8.78L12 5.6Zm0 3.4a3 3 0 1 1 0 6 3 3 0 0 1 0-6Z',
      },
    ],
  },
  codex: {
    box: '0 0 24 24',
    paths: [
      {
        d: 'M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2Zm2.2 5.3L6 9.5l2.5 2.5L6 14.5l1.2 1.2 3.7-3.7-3.7-3.7ZM12 14.3v1.7h6v-1.7h-6Z',
      },
    ],
  },
  'sensor-tower': {
    box: '0 0 280 280',
    paths: [
      {
        d: 'M140 20a120 120 0 1 1 0 240 120 120 0 0 1 0-240Zm0 40a80 80 0 1 0 0 160 80 80 0 0 0 0-160Zm0 40a40 40 0 1 1 0 80 40 40 0 0 1 0-80Z',
        fill: '#2A62F4',
      },
    ],
  },
  windows: { box: '0 0 256 256', paths: [] },
};

const fromSimple: Record<string, { slug: string; box?: string; fill?: string }> = {
  'app-store': { slug: 'appstore', box: '0 0 256 256', fill: '#0D96F6' },
  apple: { slug: 'apple' },
  'claude-code': { slug: 'claudecode', fill: '#D97757' },
  claude: { slug: 'claude', fill: '#D97757' },
  cursor: { slug: 'cursor' },
  gemini: { slug: 'googlegemini', fill: '#3186FF' },
  'google-play': { slug: 'googleplay', box: '0 0 256 283', fill: '#01875F' },
  mcp: { slug: 'modelcontextprotocol' },
  meta: { slug: 'meta' },
  tiktok: { slug: 'tiktok' },
};

// simple-icons draws on 24 units; marks with a larger box are scaled into its middle.
function fit(box: string): string | undefined {
  const [, , w, h] = box.split(' ').map(Number);
  const k = Math.min(w, h) / 24;
  if (k === 1) return undefined;
  return `translate(${(w - 24 * k) / 2} ${(h - 24 * k) / 2}) scale(${k})`;
}

function marks(): Record<string, Mark> {
  const out: Record<string, Mark> = {};
  for (const [name, m] of Object.entries(fromSimple)) {
    const box = m.box ?? '0 0 24 24';
    out[name] = {
      box,
      paths: pathsOf(join(simple, 'icons', `${m.slug}.svg`)).map((d) => ({ d, fill: m.fill })),
      transform: fit(box),
    };
  }
  for (const [name, m] of Object.entries(ownMarks)) out[name] = m;
  out.windows = { box: '0 0 256 256', paths: [{ d: iconPath('windows-logo') }] };
  return out;
}

export function marksPlugin(): Plugin {
  const ids = { icons: 'virtual:icons', brands: 'virtual:brands' };
  return {
    name: 'quorvix-marks',
    resolveId(id) {
      return id === ids.icons || id === ids.brands ? `\0${id}` : null;
    },
    load(id) {
      if (id === `\0${ids.icons}`) {
        const table = Object.fromEntries(iconNames.map((n) => [n, iconPath(n)]));
        return `export default ${JSON.stringify(table)};`;
      }
      if (id === `\0${ids.brands}`) return `export default ${JSON.stringify(marks())};`;
      return null;
    },
  };
}
