// The permission levels and the change log through the official client against a real
// engine: the user's settings, changed through the page's requests while the client stays
// connected, change the tool list and the calls at once; a change a tool made is taken back
// through the page's requests and is listed as made by the client.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, freePort, startCheckedHost, httpClient } from './host.mjs';

const refusal = /^The user has not allowed this\./;

test('the levels switch without a restart', async () => {
  const where = makeHome();
  const host = await startCheckedHost(where, await freePort());
  let client;
  try {
    client = await httpClient(host, 'Field Notes');
    const listed = async () => new Set((await client.listTools()).tools.map((tool) => tool.name));
    const call = (name, args) => client.callTool({ name, arguments: args });
    // A call of each level; an unknown keyword makes the remove call fail after the check.
    const calls = {
      read: () => call('list_apps', {}),
      change: () => call('pause_app', { app: host.product, paused: false }),
      remove: () => call('remove_keywords', { app: host.product, keywords: ['thunder'] }),
    };
    const tools = { read: 'list_apps', change: 'pause_app', remove: 'remove_keywords' };
    const steps = [
      { settings: {}, allowed: { read: true, change: true, remove: false } },
      { settings: { aiRemove: true }, allowed: { read: true, change: true, remove: true } },
      { settings: { aiWrite: false }, allowed: { read: true, change: false, remove: true } },
      { settings: { aiRead: false, aiRemove: false }, allowed: { read: false, change: false, remove: false } },
      { settings: { aiRead: true, aiWrite: true }, allowed: { read: true, change: true, remove: false } },
    ];
    for (const { settings, allowed } of steps) {
      await host.request('settings.set', settings);
      const names = await listed();
      for (const [level, on] of Object.entries(allowed)) {
        const where = `${JSON.stringify(settings)} ${level}`;
        assert.equal(names.has(tools[level]), on, where);
        const result = await calls[level]();
        const text = result.content[0].text;
        assert.equal(refusal.test(text), !on, `${where}: ${text}`);
        if (on && level === 'remove') assert.equal(text, 'Not tracked: thunder');
        if (on && level !== 'remove') assert.equal(result.isError, false, `${where}: ${text}`);
      }
    }
  } finally {
    await client?.close();
    await host.stop();
    where.remove();
  }
});

test('a change by a tool is listed under the client and taken back through the requests', async () => {
  const where = makeHome();
  const host = await startCheckedHost(where, await freePort());
  let client;
  try {
    client = await httpClient(host, 'Field Notes');
    const texts = async () =>
      (await host.request('keywords', { product: host.product })).rows.map((row) => row.text).sort();
    const before = await texts();
    const added = await client.callTool({
      name: 'add_keywords',
      arguments: { app: host.product, keywords: ['night light', 'lullaby'] },
    });
    assert.equal(added.isError, false, added.content[0].text);
    assert.equal(added.structuredContent.added, 2);
    assert.deepEqual(await texts(), [...before, 'lullaby', 'night light'].sort());

    const [newest] = await host.request('changes');
    assert.equal(newest.by, 'Field Notes');
    await host.request('undo', { id: newest.id });
    assert.deepEqual(await texts(), before);
    const left = await host.request('changes');
    assert.ok(left.every((entry) => entry.id !== newest.id), JSON.stringify(left));
  } finally {
    await client?.close();
    await host.stop();
    where.remove();
  }
});
