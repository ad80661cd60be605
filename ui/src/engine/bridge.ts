// Every way out of the page: engine requests, shell commands and engine events. Inside the
// program they go through the shell's page interface; in a browser through the HTTP bridge
// on the page's own origin.
import { RequestError, shellFailure } from './errors';
import { insideShell, shellApi } from './shellApi';

export type Args = Record<string, unknown>;
export interface EngineEvent {
  type: string;
  [key: string]: unknown;
}
export type EventHandler = (event: EngineEvent) => void;

const noBridge = () => new RequestError('INTERNAL', 'The engine does not answer. Start the bridge.');

export async function invokeShell<T = unknown>(command: string, args: Args = {}): Promise<T> {
  const shell = shellApi();
  if (!shell) throw new RequestError('INTERNAL', 'That did not work.', `There is no shell here for "${command}".`);
  try {
    return (await shell.invoke(command, args)) as T;
  } catch (failure) {
    throw shellFailure(failure);
  }
}

export async function callEngine<T = unknown>(method: string, args: Args = {}, signal?: AbortSignal): Promise<T> {
  if (insideShell) return invokeShell<T>('call', { method, args });
  const res = await fetch('/engine/call', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ method, args }),
    signal,
  });
  let body: unknown;
  try {
    body = JSON.parse(await res.text());
  } catch {
    throw noBridge();
  }
  if (!res.ok) throw RequestError.from(body) ?? noBridge();
  return body as T;
}

// Subscribes to the engine's events; the answer ends the subscription.
export function listenEngine(handler: EventHandler): () => void {
  return insideShell ? listenInShell(handler) : listenOverHttp(handler);
}

function listenInShell(handler: EventHandler): () => void {
  let ended = false;
  let unlisten: (() => void) | undefined;
  const deliver = (payload: unknown) => {
    if (ended) return;
    const event = typeof payload === 'string' ? (JSON.parse(payload) as EngineEvent) : (payload as EngineEvent);
    handler(event);
  };
  Promise.resolve(shellApi()!.listen('engine', deliver)).then((stop) => {
    if (ended) stop();
    else unlisten = stop;
  });
  return () => {
    ended = true;
    unlisten?.();
  };
}

// One long poll serves every subscriber of the page: two polls side by side would split
// the engine's events between them.
const subscribers = new Set<EventHandler>();
let poll: AbortController | undefined;

function listenOverHttp(handler: EventHandler): () => void {
  subscribers.add(handler);
  if (!poll) {
    poll = new AbortController();
    void pollLoop(poll.signal);
  }
  return () => {
    if (!subscribers.delete(handler) || subscribers.size > 0) return;
    poll?.abort();
    poll = undefined;
  };
}

async function pollLoop(signal: AbortSignal) {
  // Where this page is in the event stream, so that no poll of another page (or of one that
  // has gone, whose wait has not ended yet) takes its events; "now" at first.
  let after = 'now';
  while (!signal.aborted) {
    let events: EngineEvent[];
    try {
      // Past the HTTP cache: it would hold a second poll of the same address (another
      // window's) until the first one ends.
      const res = await fetch(`/engine/events?after=${after}`, { signal, cache: 'no-store' });
      if (!res.ok) throw new Error(`The event stream answered ${res.status}.`);
      events = (await res.json()) as EngineEvent[];
      after = res.headers.get('x-next-event') ?? after;
    } catch {
      if (signal.aborted) return;
      await pause(2000, signal);
      continue;
    }
    for (const event of events) {
      for (const handler of [...subscribers]) {
        if (signal.aborted) return;
        if (!subscribers.has(handler)) continue;
        try {
          handler(event);
        } catch (error) {
          // An uncaught page error, as if the handler had run on its own.
          setTimeout(() => {
            throw error;
          });
        }
      }
    }
  }
}

function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((done) => {
    const timer = setTimeout(done, ms);
    signal.addEventListener('abort', () => {
      clearTimeout(timer);
      done();
    });
  });
}

// Outside the shell: downloads the blob under the name.
export function downloadBlob(name: string, blob: Blob) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 5000);
}

let crashNoted = false;

// Reports the first uncaught page error after each page load; later ones are dropped.
export function noteCrash(error: unknown) {
  if (crashNoted) return;
  crashNoted = true;
  const e = error instanceof Error ? error : new Error(String(error));
  callEngine('crash.note', { message: e.message, stack: e.stack ?? '' }).catch(() => undefined);
}
