// Starts the HTTP bridge over a real engine on a temporary data folder, with the stores
// played by the fake store server, and speaks to it from the test as its own page would.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repo = fileURLToPath(new URL('../../../', import.meta.url));
export const distDir = resolve(repo, 'ui/dist');
export const probeDir = resolve(repo, 'build/ui-probe');

// `make test` names the bridge it built; by hand the development build is used.
export function bridgePath(): string {
  const path = process.env.QUORVIX_BRIDGE ?? resolve(repo, 'build/dev/apps/bridge/quorvix-bridge');
  if (!existsSync(path)) throw new Error(`No bridge at ${path}: run make build`);
  return path;
}

export interface Bridge {
  url: string;
  data: string;
  call: <T = unknown>(method: string, args?: Record<string, unknown>) => Promise<T>;
  // Moves the engine's clock this many days from now (negative: into the past).
  moveDays: (days: number) => Promise<void>;
  stop: () => Promise<void>;
}

export async function startBridge(
  options: {
    page?: string;
    prepare?: (data: string) => void;
    data?: string;
    // A product "Sleep Well" with this many keywords and days of answers, made by the bridge.
    make?: { keywords: number; days: number };
  } = {},
): Promise<Bridge> {
  const root = mkdtempSync(join(tmpdir(), 'quorvix-page-'));
  const data = options.data ?? join(root, 'data');
  options.prepare?.(data);
  const child: ChildProcess = spawn(
    bridgePath(),
    [
      ...['--data', data, '--fake-store', '--port', '0', '--page', options.page ?? distDir],
      ...(options.make ? ['--make-keywords', String(options.make.keywords), '--make-days', String(options.make.days)] : []),
    ],
    { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' } },
  );
  const lines = createInterface({ input: child.stdout! });
  const url = await new Promise<string>((ok, fail) => {
    child.once('exit', (code) => fail(new Error(`the bridge ended with ${code}`)));
    // The engine may log a line of its own before the bridge names its address.
    const named = (line: string) => {
      if (!line.startsWith('http://')) return;
      lines.off('line', named);
      ok(line);
    };
    lines.on('line', named);
  });
  // The token comes with the page's document, as it does for the browser.
  const doc = await fetch(url);
  const cookie = (doc.headers.get('set-cookie') ?? '').split(';')[0];
  const call = async <T,>(method: string, args: Record<string, unknown> = {}) => {
    const res = await fetch(`${url}engine/call`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', cookie },
      body: JSON.stringify({ method, args }),
    });
    const body = (await res.json()) as T;
    if (!res.ok) throw new Error(`${method}: ${JSON.stringify(body)}`);
    return body;
  };
  const moveDays = (days: number) =>
    new Promise<void>((ok) => {
      const said = `days ${days}`;
      const heard = (line: string) => {
        if (line !== said) return;
        lines.off('line', heard);
        ok();
      };
      lines.on('line', heard);
      child.stdin!.write(`${said}\n`);
    });
  const stop = async () => {
    if (child.exitCode === null) {
      const ended = new Promise((ok) => child.once('exit', ok));
      child.kill('SIGTERM');
      await ended;
    }
    rmSync(root, { recursive: true, force: true });
  };
  return { url, data, call, moveDays, stop };
}
