// The settings screen in Chromium against the bridge over a real engine.
import { mkdirSync } from 'node:fs';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBridge, type Bridge } from './bridge';
import { launch, screensDir, shoot } from './harness';

let browser: Browser;
let bridge: Bridge;

const stored = async () => (await bridge.call<{ settings: Record<string, unknown> }>('boot')).settings;

async function open(path: string) {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const sets: Record<string, unknown>[] = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/engine/call')) return;
    const body = JSON.parse(r.postData() ?? '{}') as { method: string; args: Record<string, unknown> };
    if (body.method === 'settings.set') sets.push(body.args);
  });
  await page.goto(`${bridge.url}${path}`);
  return { page, errors, sets };
}

const switchOf = (page: Page, name: string) => page.getByRole('switch', { name, exact: true });

beforeAll(async () => {
  browser = await launch();
  mkdirSync(screensDir, { recursive: true });
  bridge = await startBridge();
  await bridge.call('settings.set', { onboarded: true });
  await bridge.call('pause', { on: true });
  const p = await bridge.call<{ id: number }>('product.add', { name: 'Sleep Well', countries: ['us'] });
  await bridge.call('keywords.add', { product: p.id, text: 'sleep sounds\nwhite noise', countries: ['us'] });
});
afterAll(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe('the settings screen over the bridge', () => {
  it('stores what a switch on the page says, as the engine normalises it', async () => {
    const { page, errors, sets } = await open('settings/general');
    await page.getByRole('heading', { name: 'General' }).waitFor();
    await expect.poll(() => page.getByRole('button', { name: 'General' }).getAttribute('aria-current')).toBe('page');

    for (const name of ['Install updates automatically', 'Keep running when the window is closed']) {
      const toggle = switchOf(page, name);
      const was = (await toggle.getAttribute('aria-checked')) === 'true';
      await toggle.click();
      await expect.poll(() => toggle.getAttribute('aria-checked')).toBe(String(!was));
    }
    await expect.poll(() => sets.length).toBe(2);
    const keep = sets[1].keepRunning;
    expect(sets[1]).toEqual({ keepRunning: keep, closeAsked: true });
    await expect
      .poll(async () => {
        const s = await stored();
        return [s.autoUpdate, s.keepRunning, s.closeAsked];
      })
      .toEqual([sets[0].autoUpdate, keep, true]);
    // What the page shows after the boot refresh is what the engine stored.
    await page.reload();
    await switchOf(page, 'Install updates automatically').waitFor();
    expect(await switchOf(page, 'Install updates automatically').getAttribute('aria-checked')).toBe(
      String(sets[0].autoUpdate),
    );
    // Outside the program there is no update check to start.
    expect(await page.getByRole('button', { name: 'Check for updates' }).count()).toBe(0);
    await shoot(page, 'settings-general');
    expect(errors).toEqual([]);
  });

  it('sets the check interval and shows every page', async () => {
    const { page, errors } = await open('settings/nowhere');
    await page.getByRole('heading', { name: 'General' }).waitFor();
    await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Checking' }).click();
    await page.getByRole('heading', { name: 'Checking' }).waitFor();
    await page.getByRole('button', { name: /^How often my apps are checked/ }).click();
    await page.getByRole('option', { name: 'Once a week' }).click();
    await expect.poll(async () => (await stored()).appsEvery).toBe(7);
    await page.getByText('Searches leave from this computer').waitFor();
    await shoot(page, 'settings-checking');

    for (const [id, heading] of [
      ['ai', 'Connect your own AI'],
      ['data', 'Data and backup'],
      ['privacy', 'Privacy'],
    ]) {
      await page.goto(`${bridge.url}settings/${id}`);
      await page.getByRole('heading', { name: heading }).waitFor();
      if (id === 'data') await page.getByText('Keywords of Sleep Well').waitFor();
      await shoot(page, `settings-${id}`);
    }
    expect(errors).toEqual([]);
  });

  it('opens the search palette and the settings from the keyboard', async () => {
    const { page, errors } = await open('overview');
    await page.getByRole('heading', { name: 'Overview' }).first().waitFor();
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Search' });
    await palette.getByRole('group', { name: 'Go to' }).waitFor();
    await palette.getByRole('textbox', { name: 'Search' }).fill('habit');
    const lists = palette.getByRole('group', { name: 'Not in your lists' });
    await lists.getByText('Look up “habit”').waitFor();
    expect(await lists.getByRole('option').count()).toBe(3);
    await shoot(page, 'search-palette');
    await page.keyboard.press('Escape');
    await expect.poll(() => palette.count()).toBe(0);
    await page.keyboard.press('Control+,');
    await expect.poll(() => new URL(page.url()).pathname).toBe('/settings/general');
    expect(errors).toEqual([]);
  });

  it('sets the alert rhythm and keeps unconnected channels off', async () => {
    const { page, errors, sets } = await open('alerts');
    await page.getByRole('table', { name: 'Your apps' }).waitFor();
    const email = page.getByRole('checkbox', { name: 'A sharp move: Email' });
    expect(await email.isDisabled()).toBe(true);
    await page.getByRole('radio', { name: /Once a week/ }).click();
    await expect.poll(() => sets.at(-1)).toEqual({ alerts: { when: 'week' } });
    await expect.poll(async () => ((await stored()).alerts as { when: string }).when).toBe('week');
    await expect.poll(() => page.getByRole('radio', { name: /Once a week/ }).getAttribute('aria-checked')).toBe('true');
    await page.getByRole('heading', { name: 'Alerts' }).scrollIntoViewIfNeeded();
    await shoot(page, 'alerts');
    expect(errors).toEqual([]);
  });

  it('writes a new support message without the technical line when unchecked', async () => {
    const { page, errors } = await open('support');
    const tickets: Record<string, unknown>[] = [];
    page.on('request', (r) => {
      if (!r.url().endsWith('/engine/call')) return;
      const body = JSON.parse(r.postData() ?? '{}') as { method: string; args: Record<string, unknown> };
      if (body.method === 'ticket.new') tickets.push(body.args);
    });
    await page.getByRole('heading', { name: 'How can we help?' }).waitFor();
    await page.getByRole('button', { name: 'Question', exact: true }).click();
    await page.getByRole('textbox', { name: 'Your message' }).fill('Where do ranks come from? I wonder.');
    await page.getByRole('checkbox', { name: 'Send the app version and the system' }).click();
    await shoot(page, 'support-new');
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    await expect.poll(() => tickets).toEqual([
      { topic: 'question', subject: 'Where do ranks come from', message: 'Where do ranks come from? I wonder.' },
    ]);
    expect(errors).toEqual([]);
  });

  it('sends a subject that ends in an emoji whole, and the engine takes it', async () => {
    const { page, errors } = await open('support/new');
    await page.getByRole('heading', { name: 'How can we help?' }).waitFor();
    // The 90th character is an emoji: cut in UTF-16 units, half of it would stay.
    await page.getByRole('textbox', { name: 'Your message' }).fill(`${'x'.repeat(89)}🌙🌙 and the rest`);
    const answered = page.waitForResponse(
      (r) => r.url().endsWith('/engine/call') && (r.request().postData() ?? '').includes('"ticket.new"'),
    );
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    const response = await answered;
    expect(response.status()).toBe(200);
    expect((JSON.parse(response.request().postData() ?? '{}') as { args: { subject: string } }).args.subject).toBe(
      `${'x'.repeat(89)}🌙`,
    );
    expect(errors).toEqual([]);
  });

  it('saves a Google Play mode at once when its consent is stored', async () => {
    await bridge.call('play.consent', { kind: 'own' });
    try {
      const { page, errors } = await open('settings/checking');
      await page.getByRole('heading', { name: 'Google Play ranks' }).waitFor();
      await page.getByRole('button', { name: /^Google Play ranks:/ }).click();
      await page.getByRole('option', { name: 'From my own address' }).click();
      await expect.poll(async () => (await stored()).playRanks).toBe('own');
      expect(await page.getByRole('dialog').count()).toBe(0);
      expect(errors).toEqual([]);
      await page.close();
    } finally {
      await bridge.call('settings.set', { playRanks: 'off', playConsent: null });
    }
  });
});

describe('the question after the first check over the bridge', () => {
  it('"Not now" turns desktop notices off for every rule the engine keeps', async () => {
    const own = await startBridge();
    try {
      await own.call('settings.set', { onboarded: true });
      const p = await own.call<{ id: number }>('product.add', { name: 'Quiet', countries: ['us'] });
      // Paused, so the searches of the new keyword are counted in the run that follows.
      await own.call('pause', { on: true });
      await own.call('keywords.add', { product: p.id, text: 'quiet hours', countries: ['us'] });
      type Status = { progress: { finished: number | null; running: boolean; done: number } };
      await own.call('check.all', {});
      await own.call('pause', { on: false });
      await expect
        .poll(async () => {
          const { progress } = await own.call<Status>('status');
          return !!progress.finished && !progress.running && progress.done > 0;
        }, { timeout: 60_000 })
        .toBe(true);
      type Rules = Record<string, { value: number; computer: boolean; email: boolean; telegram: boolean }>;
      const rules = async () => (await own.call<{ settings: { alerts: { rules: Rules } } }>('boot')).settings.alerts.rules;
      const before = await rules();
      expect(Object.values(before).every((r) => r.computer)).toBe(true);

      const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`${own.url}overview`);
      const question = page.getByRole('alertdialog', { name: 'Your first check is done' });
      await question.waitFor();
      await question.getByRole('button', { name: 'Not now' }).click();
      await expect
        .poll(rules)
        .toEqual(Object.fromEntries(Object.entries(before).map(([name, r]) => [name, { ...r, computer: false }])));
      await question.waitFor({ state: 'detached' });
      expect(errors).toEqual([]);
      await page.close();
    } finally {
      await own.stop();
    }
  }, 120_000);
});
