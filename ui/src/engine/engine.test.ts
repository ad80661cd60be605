import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RequestError, errorText, shellFailure } from './errors';
import { sizedPictureUrl } from './pictures';

type Fetch = typeof fetch;
const answer = (status: number, body: string) => new Response(body, { status });

function mockFetch(impl: (url: string, init?: RequestInit) => Promise<Response>) {
  const spy = vi.fn(impl as unknown as Fetch);
  vi.stubGlobal('fetch', spy);
  return spy;
}

// The bridge module reads the shell's interface once, when it is loaded.
async function loadBridge(shell?: Window['quorvixShell']) {
  vi.resetModules();
  window.quorvixShell = shell;
  const bridge = await import('./bridge');
  const pictures = await import('./pictures');
  const errors = await import('./errors');
  return { ...bridge, ...pictures, RequestError: errors.RequestError };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  delete window.quorvixShell;
});

describe('RequestError', () => {
  it.each([
    [
      'an error answer',
      { code: 'NOT_FOUND', message: 'That is not here any more.', detail: 'id 3', retryAt: 99 },
      ['NOT_FOUND', 'That is not here any more.', 'id 3', 99],
    ],
    ['an answer without detail', { code: 'CONFLICT', message: 'Taken.' }, ['CONFLICT', 'Taken.', undefined, undefined]],
    ['an error answer as JSON text', '{"code":"DISK_FULL","message":"Full."}', ['DISK_FULL', 'Full.', undefined, undefined]],
    ['a plain text failure', 'window not found', ['INTERNAL', 'That did not work.', 'window not found', undefined]],
    ['a thrown error', new Error('boom'), ['INTERNAL', 'That did not work.', 'boom', undefined]],
  ])('maps %s', (_, failure, [code, message, detail, retryAt]) => {
    const e = shellFailure(failure);
    expect(e).toBeInstanceOf(RequestError);
    expect([e.code, e.message, e.detail, e.retryAt]).toEqual([code, message, detail, retryAt]);
    expect(errorText(e)).toBe(message);
  });

  it('writes any other value as text', () => {
    expect(errorText('plain')).toBe('plain');
    expect(errorText({ message: 'from an object' })).toBe('from an object');
    expect(errorText(42)).toBe('42');
  });
});

describe('callEngine outside the shell', () => {
  it('posts the method with args {} when none are given', async () => {
    const { callEngine } = await loadBridge();
    const spy = mockFetch(async () => answer(200, '{"ok":true}'));
    await expect(callEngine('boot')).resolves.toEqual({ ok: true });
    const [url, init] = spy.mock.calls[0];
    expect(url).toBe('/engine/call');
    expect(new Headers(init?.headers).get('content-type')).toBe('application/json');
    expect(JSON.parse(String(init?.body))).toEqual({ method: 'boot', args: {} });
  });

  it.each([
    ['an error status with the error object', 404, '{"code":"NOT_FOUND","message":"Gone."}', 'NOT_FOUND', 'Gone.'],
    ['a body that is not JSON', 200, '<html>', 'INTERNAL', 'The engine does not answer. Start the bridge.'],
    ['an error status that is not JSON', 502, 'Bad gateway', 'INTERNAL', 'The engine does not answer. Start the bridge.'],
  ])('fails with a RequestError for %s', async (_, status, body, code, message) => {
    const fresh = await loadBridge();
    mockFetch(async () => answer(status, body));
    const failure = await fresh.callEngine('library').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(fresh.RequestError);
    expect([(failure as RequestError).code, (failure as RequestError).message]).toEqual([code, message]);
  });
});

describe('callEngine inside the shell', () => {
  it('sends the command "call" and maps its failures', async () => {
    const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
      if ((args as { method: string }).method === 'bad') throw { code: 'VALIDATION_FAILED', message: 'No.' };
      return { command, args };
    });
    const { callEngine } = await loadBridge({ invoke, listen: () => () => undefined });
    await expect(callEngine('boot')).resolves.toEqual({ command: 'call', args: { method: 'boot', args: {} } });
    await expect(callEngine('bad')).rejects.toMatchObject({ code: 'VALIDATION_FAILED', message: 'No.' });
  });

  it('removes a listener that arrives after its subscription ended', async () => {
    const removed = vi.fn();
    let handler: ((payload: unknown) => void) | undefined;
    const { listenEngine } = await loadBridge({
      invoke: async () => null,
      listen: async (_name, fn) => {
        handler = fn;
        return removed;
      },
    });
    const seen: unknown[] = [];
    const stop = listenEngine((e) => seen.push(e));
    stop();
    await Promise.resolve();
    await Promise.resolve();
    expect(removed).toHaveBeenCalledTimes(1);
    handler?.('{"type":"library"}');
    expect(seen).toEqual([]);
  });
});

describe('pictures', () => {
  const apple = 'https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/ab/AppIcon-0-1x_U007emarketing.png';
  it.each([
    ['40 px at ratio 2 asks for 128', `${apple}/512x512bb.png`, 40, 2, `${apple}/128x128bb.png`],
    ['the ratio is capped at 2', `${apple}/512x512bb.png`, 40, 3, `${apple}/128x128bb.png`],
    ['700 wanted asks for 900', `${apple}/512x512bb.png`, 350, 2, `${apple}/900x900bb.png`],
    ['2,000 wanted asks for 1290', `${apple}/512x512bb.png`, 1000, 2, `${apple}/1290x1290bb.png`],
    ['the height follows the shape', `${apple}/512x256bb.png`, 100, 1, `${apple}/128x64bb.png`],
    ['letters default to bb', `${apple}/1024x1024.jpg`, 100, 1, `${apple}/128x128bb.jpg`],
    ['letters and digits are kept', `${apple}/392x696sr-80.webp`, 100, 1, `${apple}/128x227sr-80.webp`],
    ['an unknown ratio counts as 1', `${apple}/512x512bb.png`, 100, 0, `${apple}/128x128bb.png`],
    [
      'a Google Play size is replaced',
      'https://play-lh.googleusercontent.com/abc=w240-h480-rw',
      64,
      1,
      'https://play-lh.googleusercontent.com/abc=w64',
    ],
    ['a Google Play address gets a size', 'https://play-lh.googleusercontent.com/abc', 64, 2, 'https://play-lh.googleusercontent.com/abc=w128'],
    ['another host stays', 'https://example.com/a/512x512bb.png', 40, 1, 'https://example.com/a/512x512bb.png'],
  ])('%s', (_, url, size, ratio, expected) => {
    expect(sizedPictureUrl(url, size, ratio)).toBe(expected);
  });

  it.each([
    ['outside the shell', undefined, '/engine/picture?u='],
    ['inside the shell', { invoke: async () => null, listen: () => () => undefined }, 'picture://localhost/?u='],
  ])('addresses pictures %s', async (_, shell, base) => {
    const { pictureUrl } = await loadBridge(shell);
    expect(pictureUrl('')).toBeUndefined();
    expect(pictureUrl(null)).toBeUndefined();
    const plain = `${apple}/512x512bb.png`;
    expect(pictureUrl(plain)).toBe(`${base}${encodeURIComponent(plain)}`);
  });
});

describe('noteCrash', () => {
  it('sends one crash note per page load and ignores its failure', async () => {
    const { noteCrash } = await loadBridge();
    const spy = mockFetch(async () => answer(500, 'no'));
    const first = new Error('first');
    noteCrash(first);
    noteCrash(new Error('second'));
    noteCrash('third');
    await Promise.resolve();
    expect(spy).toHaveBeenCalledTimes(1);
    expect(JSON.parse(String(spy.mock.calls[0][1]?.body))).toEqual({
      method: 'crash.note',
      args: { message: 'first', stack: first.stack },
    });
  });
});

describe('listenEngine outside the shell', () => {
  beforeEach(() => vi.useFakeTimers());

  it('hands events over in order, retries after 2 s and stops with the subscription', async () => {
    const { listenEngine } = await loadBridge();
    const batches = [
      () => answer(200, '[{"type":"progress","n":1},{"type":"library"}]'),
      () => answer(503, 'down'),
      () => answer(200, '[{"type":"progress","n":2}]'),
    ];
    let signal: AbortSignal | undefined;
    const spy = mockFetch((_url, init) => {
      signal = init?.signal ?? undefined;
      const next = batches.shift();
      if (next) return Promise.resolve(next());
      return new Promise((_ok, fail) => signal?.addEventListener('abort', () => fail(new DOMException('aborted', 'AbortError'))));
    });
    const seen: unknown[] = [];
    const stop = listenEngine((e) => seen.push(e));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([{ type: 'progress', n: 1 }, { type: 'library' }]);
    expect(spy).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1999);
    expect(spy).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(seen).toHaveLength(3);
    expect(spy).toHaveBeenCalledTimes(4);
    stop();
    expect(signal?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(spy).toHaveBeenCalledTimes(4);
    expect(seen).toHaveLength(3);
  });

  it('serves every subscriber from one poll', async () => {
    const { listenEngine } = await loadBridge();
    let release: (r: Response) => void = () => undefined;
    const spy = mockFetch(
      () =>
        new Promise((ok) => {
          release = ok;
        }),
    );
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = listenEngine((e) => a.push(e));
    const stopB = listenEngine((e) => b.push(e));
    expect(spy).toHaveBeenCalledTimes(1);
    stopA();
    release(answer(200, '[{"type":"apps"}]'));
    await vi.advanceTimersByTimeAsync(0);
    expect(a).toEqual([]);
    expect(b).toEqual([{ type: 'apps' }]);
    stopB();
  });
});

describe('saving a text in a browser', () => {
  // The engine's CSV exports answer {name, text} with the mark already at the text's start.
  it.each([
    ['an export of the engine', '\uFEFFKeyword,Country\r\nalpha,us'],
    ['a file the page wrote', 'Keyword,Country\r\nalpha,us'],
  ])('starts %s with one byte-order mark', async (_, text) => {
    const blobs: Blob[] = [];
    URL.createObjectURL = (blob: Blob) => (blobs.push(blob), 'blob:saved');
    URL.revokeObjectURL = () => undefined;
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined);
    const { ShellCommands } = await import('./shell');
    await ShellCommands.saveText('keywords.csv', text);
    const bytes = await new Promise<Uint8Array>((done) => {
      const reader = new FileReader();
      reader.onload = () => done(new Uint8Array(reader.result as ArrayBuffer));
      reader.readAsArrayBuffer(blobs[0]);
    });
    expect([...bytes.slice(0, 6)]).toEqual([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('Key')]);
  });
});
