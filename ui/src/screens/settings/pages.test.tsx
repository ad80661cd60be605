import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { queryCache, type BootData } from '../../engine';
import { recordedAnswer } from '../../../tests/recorded';
import { ToastHost } from '../../overlays/Toast';
import { bootQuery } from '../../state';
import { AiSettings } from './AiSettings';
import { GeneralSettings } from './GeneralSettings';

// The boot answer as the engine gives it, with the settings the test needs.
const recordedBoot = recordedAnswer<BootData>('boot');
const boot = (settings: Record<string, unknown>) => ({
  ...recordedBoot,
  settings: { ...recordedBoot.settings, onboarded: true, country: 'us', ...settings },
});

// Engine answers from the table, the sent requests recorded.
function engine(answers: Record<string, (args: Record<string, unknown>) => [number, unknown]>) {
  const sent: { method: string; args: Record<string, unknown> }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn((url: string, init?: RequestInit) => {
      if (url === '/engine/events' || !init?.body) return new Promise<Response>(() => undefined);
      const body = JSON.parse(String(init.body)) as { method: string; args: Record<string, unknown> };
      sent.push(body);
      const [status, answer] = answers[body.method]?.(body.args) ?? [404, { code: 'NOT_FOUND', message: 'No method.' }];
      return Promise.resolve(new Response(JSON.stringify(answer), { status }));
    }),
  );
  return sent;
}

function show(ui: React.ReactNode, settings: Record<string, unknown>) {
  queryCache.setQueryData(bootQuery.queryKey, boot(settings));
  render(
    <QueryClientProvider client={queryCache}>
      <ToastHost>{ui}</ToastHost>
    </QueryClientProvider>,
  );
}

afterEach(() => {
  queryCache.clear();
  vi.unstubAllGlobals();
});

// The AI connection's answer, its server running.
const ai = { ...recordedAnswer<Record<string, unknown>>('ai'), address: 'http://127.0.0.1:4790/mcp' };

describe('the settings pages', () => {
  it('disable setting up clients while the AI connection is off, but not a new secret', async () => {
    engine({ ai: () => [200, ai] });
    show(<AiSettings />, { aiOn: false });
    await screen.findByText('No app can ask Quorvix anything');
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Copy command' })).toHaveLength(3));
    for (const name of ['Set up', 'Copy command', 'Copy address']) {
      for (const b of screen.getAllByRole('button', { name })) expect(b).toHaveProperty('disabled', true);
    }
    expect(screen.getByRole('button', { name: 'New secret' })).toHaveProperty('disabled', false);
  });

  it('shows host and port of the running server and enables the client buttons', async () => {
    engine({ ai: () => [200, ai] });
    show(<AiSettings />, { aiOn: true });
    await screen.findByText('Only apps on this computer can reach it, at 127.0.0.1:4790');
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Copy command' })[0]).toHaveProperty('disabled', false));
  });

  it('keeps the DeepL dialog open with the refusal under the field, and closes it once the key is taken', async () => {
    let has = false;
    const sent = engine({
      deepl: () => [200, { has }],
      'deepl.set': (args) => {
        if (args.key === 'bad') return [400, { code: 'INVALID_REQUEST', message: 'That does not look like a DeepL key.' }];
        has = true;
        return [200, { has: true }];
      },
    });
    show(<GeneralSettings />, {});
    fireEvent.click(await screen.findByRole('button', { name: 'Add key' }));
    const field = await screen.findByLabelText('Authentication key');
    const save = screen.getByRole('button', { name: 'Check and save' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(save).toHaveProperty('disabled', true);
    fireEvent.change(field, { target: { value: 'bad' } });
    await act(async () => fireEvent.click(save));
    await screen.findByText('That does not look like a DeepL key.');
    expect(screen.getByRole('dialog', { name: 'Add your DeepL key' })).toBeTruthy();
    fireEvent.change(field, { target: { value: 'good:fx' } });
    await act(async () => fireEvent.click(save));
    await screen.findByText('DeepL is connected');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Add your DeepL key' })).toBeNull());
    expect(sent.filter((s) => s.method === 'deepl.set').map((s) => s.args)).toEqual([{ key: 'bad' }, { key: 'good:fx' }]);
    await screen.findByRole('button', { name: 'Remove key' });
  });

  it('says so when the keychain keeps the DeepL key it was asked to remove, and still shows it', async () => {
    const sent = engine({
      deepl: () => [200, { has: true }],
      'deepl.set': () => [
        400,
        { code: 'VALIDATION_FAILED', message: 'The keyring stayed locked, so nothing was removed.' },
      ],
    });
    show(<GeneralSettings />, {});
    const remove = await screen.findByRole('button', { name: 'Remove key' });
    await act(async () => fireEvent.click(remove));
    await screen.findByText('The keyring stayed locked, so nothing was removed.');
    expect(screen.queryByText('The key is removed')).toBeNull();
    expect(screen.getByRole('button', { name: 'Remove key' })).toBeTruthy();
    expect(sent.filter((s) => s.method === 'deepl.set').map((s) => s.args)).toEqual([{ key: '' }]);
  });
});
