// Serves a built folder on 127.0.0.1 and drives Debian's Chromium with playwright-core.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
};

const repo = fileURLToPath(new URL('../../../', import.meta.url));
export const galleryDir = resolve(repo, 'build/ui-gallery');
export const screensDir = resolve(repo, 'build/ui-screens');

// The page as a person sees it, in the light and the dark look, into build/ui-screens/;
// the page's own look afterwards.
// The engine requests that the page sends, with their arguments.
export function watchCalls(page: Page) {
  const calls: { method: string; args: Record<string, unknown> }[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/engine/call')) calls.push(JSON.parse(r.postData() ?? '{}'));
  });
  return calls;
}

// `looking`, when given, runs in each look once it has settled, before its picture is taken.
export async function shoot(page: Page, name: string, looking?: (theme: string) => Promise<void>) {
  for (const theme of ['light', 'dark']) {
    await page.evaluate(async (t) => {
      document.documentElement.dataset.theme = t;
      await document.fonts.ready;
      // Colours change through transitions and overlays fade in: the picture waits for every
      // finite one to end, so that no button is caught half way between the two themes and no
      // dialog half drawn over the page.
      const changing = document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
      const ended = Promise.all(changing.map((a) => a.finished.catch(() => undefined)));
      await Promise.race([ended, new Promise((ok) => setTimeout(ok, 2000))]);
    }, theme);
    await looking?.(theme);
    await page.screenshot({ path: join(screensDir, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => delete document.documentElement.dataset.theme);
}

export async function serve(dir: string): Promise<{ url: string; close: () => Promise<void> }> {
  const root = resolve(dir);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root) || !existsSync(file)) file = join(root, 'index.html');
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

export function findChromium(): string {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('Chromium is not installed: run scripts/install-deps');
}

// playwright-core makes a fresh profile folder for each launch and adds --no-sandbox itself.
export function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}
