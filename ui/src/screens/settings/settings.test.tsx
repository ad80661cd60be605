import { QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { queryCache } from '../../engine';
import { ToastHost } from '../../overlays/Toast';
import { bootQuery, type BootData, type PlayConsent } from '../../state';
import { recordedAnswer } from '../../../tests/recorded';
import {
  chooseMode,
  clientCommand,
  consentPhrase,
  hostPort,
  lastClientMark,
  megabytes,
  pageOf,
  type ModeStep,
  shortPath,
  squareHint,
  squares,
} from './logic';
import { layPatches, settingsEditor } from '../common/settingsPieces';

describe('the settings pages compute', () => {
  it.each([
    ['general', 'general'],
    ['data', 'data'],
    ['nothing-here', 'general'],
    [undefined, 'general'],
  ])('the page %s as %s', (id, page) => expect(pageOf(id)).toBe(page));

  it.each([
    ['1,000 searches, 402 done', 1000, 402, { step: 4, count: 250, full: 100, next: 100 }],
    ['280 searches', 280, 0, { step: 1, count: 280, full: 0, next: 0 }],
    ['all done', 281, 281, { step: 2, count: 141, full: 140, next: -1 }],
    ['nothing today', 0, 0, { step: 1, count: 0, full: 0, next: -1 }],
  ])('the squares of %s', (_, total, done, field) => expect(squares(total, done)).toEqual(field));

  it('names what one square stands for', () => {
    expect(squareHint(1)).toBe('One square is one keyword in one country.');
    expect(squareHint(4)).toBe('One square is 4 searches.');
  });

  it.each([
    ['de-AT', 'Ich stimme zu'],
    ['pt-BR', 'Dou permissão'],
    ['ca', 'I give permission'],
    ['TR', 'İzin veriyorum'],
    [undefined, 'I give permission'],
  ])('labels the consent button for %s', (language, text) => expect(consentPhrase(language)).toBe(text));

  // The stored consent as the engine answers it: null, or the record of the consent given.
  const given = (kind: 'own' | 'notice'): PlayConsent => ({ ...recordedAnswer<BootData>('boot').settings.playConsent!, kind });
  it.each<[string, string, boolean, PlayConsent | null, ModeStep]>([
    ['off saves at once', 'off', false, null, { kind: 'save', mode: 'off' }],
    ['proxy without a proxy asks for one', 'proxy', false, null, { kind: 'proxy', mode: 'proxy' }],
    ['proxy then own without a proxy asks for one', 'proxy_then_own', false, given('own'), { kind: 'proxy', mode: 'proxy_then_own' }],
    ['proxy with a proxy and no consent asks for the notice', 'proxy', true, null, { kind: 'consent', mode: 'proxy', consent: 'notice' }],
    ['proxy with the consent own saves', 'proxy', true, given('own'), { kind: 'save', mode: 'proxy' }],
    ['proxy with the notice saves', 'proxy', true, given('notice'), { kind: 'save', mode: 'proxy' }],
    ['proxy then own with the notice asks for own', 'proxy_then_own', true, given('notice'), { kind: 'consent', mode: 'proxy_then_own', consent: 'own' }],
    ['own with the notice asks for own', 'own', false, given('notice'), { kind: 'consent', mode: 'own', consent: 'own' }],
    ['own with own saves without a proxy', 'own', false, given('own'), { kind: 'save', mode: 'own' }],
  ])('picking a Play mode: %s', (_, mode, proxy, consent, step) =>
    expect(chooseMode(mode, proxy, consent)).toEqual(step),
  );

  it('quotes the program for a POSIX shell', () => {
    const path = `/opt/my apps/it's $HOME "q"/quorvix`;
    const quoted = `'/opt/my apps/it'\\''s $HOME "q"/quorvix' --mcp`;
    expect(clientCommand('codex', path)).toBe(`codex mcp add quorvix -- ${quoted}`);
    expect(clientCommand('gemini', path)).toBe(`gemini mcp add --scope user quorvix ${quoted}`);
    expect(clientCommand('claude-code', path)).toBe(`claude mcp add --scope user quorvix -- ${quoted}`);
  });

  it('gives host and port of the server address', () => {
    expect(hostPort('http://127.0.0.1:4790/mcp')).toBe('127.0.0.1:4790');
    expect(hostPort('http://[::1]:4790/mcp/x')).toBe('[::1]:4790');
  });

  it.each([
    ['Claude Desktop', 'claude-code'],
    ['Cursor', 'cursor'],
    ['gemini-cli 0.3', 'gemini'],
    ['Zed', undefined],
  ])('marks the last client %s', (name, mark) => expect(lastClientMark(name)).toBe(mark));

  it.each([
    [9_940_000, '9.9 MB'],
    [10_400_000, '10 MB'],
    [523_000, '0.5 MB'],
  ])('writes %d bytes as %s', (bytes, text) => expect(megabytes(bytes)).toBe(text));

  it.each([
    ['/home/someone/.local/share/quorvix', '~/.local/share/quorvix'],
    ['/Users/someone/Library/Quorvix', '~/Library/Quorvix'],
    ['C:\\Users\\someone\\AppData\\Roaming\\app.quorvix.app', '~\\AppData\\Roaming\\app.quorvix.app'],
    ['D:\\Data', 'D:\\Data'],
    ['/homes/x/data', '/homes/x/data'],
  ])('shortens %s', (path, text) => expect(shortPath(path)).toBe(text));
});

const boot = {
  version: '0.1.0',
  os: 'linux',
  settings: { onboarded: true, autoUpdate: false },
  library: { products: [], folders: [] },
  status: {},
  countries: [],
  config: null,
  dataPath: '/tmp',
};

function Probe() {
  const [s, save] = settingsEditor();
  return (
    <button type="button" aria-label="probe" onClick={() => save({ autoUpdate: !s.autoUpdate })}>
      {String(s.autoUpdate)}
    </button>
  );
}

describe('the settings editor', () => {
  it('lays the patches in flight over the stored settings, the newest last, nested key by key', () => {
    const top = { value: 10, computer: true, email: true, telegram: false };
    const move = { value: 5, computer: true, email: false, telegram: false };
    const stored = { aiOn: false, alerts: { when: 'now', rules: { top, move } } };
    const shown = layPatches(stored, [{ aiOn: true }, { alerts: { rules: { top: { value: 3 } } } }, { aiOn: false }]);
    expect(shown).toEqual({
      aiOn: false,
      alerts: { when: 'now', rules: { top: { ...top, value: 3 }, move } },
    });
    expect(stored.alerts.rules.top.value).toBe(10);
  });

  afterEach(() => {
    queryCache.clear();
    vi.unstubAllGlobals();
  });

  it('shows a patch at once and the stored value again when the engine refuses it', async () => {
    let refuse: (r: Response) => void = () => undefined;
    const sent: unknown[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn((_: string, init?: RequestInit) => {
        const body = JSON.parse(String(init?.body)) as { method: string; args: unknown };
        if (body.method === 'boot') return Promise.resolve(new Response(JSON.stringify(boot)));
        sent.push(body.args);
        return new Promise<Response>((done) => (refuse = done));
      }),
    );
    queryCache.setQueryData(bootQuery.queryKey, boot);
    render(
      <QueryClientProvider client={queryCache}>
        <ToastHost>
          <Probe />
        </ToastHost>
      </QueryClientProvider>,
    );
    act(() => screen.getByRole('button', { name: 'probe' }).click());
    expect(screen.getByRole('button', { name: 'probe' }).textContent).toBe('true');
    expect(sent).toEqual([{ autoUpdate: true }]);
    await act(async () =>
      refuse(new Response(JSON.stringify({ code: 'INTERNAL', message: 'That did not work.' }), { status: 500 })),
    );
    await waitFor(() => expect(screen.getByRole('button', { name: 'probe' }).textContent).toBe('false'));
    await screen.findByText('That did not work.');
  });
});
