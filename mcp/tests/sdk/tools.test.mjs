// Every listed tool called once through the official client, over HTTP and over stdio,
// against the headless host on an empty library whose store traffic goes nowhere: each
// answers a tool result (an error text or a value), never a protocol error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeHome, freePort, startHost, hostProgram } from './host.mjs';

// Arguments of the right kinds for every parameter, by its name.
const sample = {
  app: 999,
  competitor: 5,
  competitor_of: 999,
  found: 999,
  keyword: 'sleep',
  keywords: ['sleep'],
  country: 'us',
  countries: ['us', 'de'],
  device: 'iphone',
  days: 7,
  day: '2026-12-01',
  limit: 5,
  offset: 0,
  text: 'sleep',
  start: 'sle',
  what: 'keywords',
  kind: 'free',
  movers: false,
  name: 'Dark mode',
  words: ['dark', 'night'],
  paused: true,
  follow: true,
  topic: 999,
  tag: 'brand',
  remove: false,
  fields: { name: 'Sleep' },
  translations: { schlaf: 'sleep' },
  store: 'ios',
  language: 'en-US',
  reason: 'shorter',
  about: 'one line',
  why: 'rivals',
  stars: [1, 2],
  category: '36',
  like: 'sleep',
  all_competitors: false,
  version: '1.0',
  newest: 10,
};

// Tools that need neither an app of the library nor a store answer.
const answerPlainly = ['list_apps', 'rank_spread', 'check_status', 'check_everything'];

async function callEveryTool(client) {
  const { tools } = await client.listTools();
  assert.ok(tools.length >= 36, `${tools.length} tools listed`);
  for (const tool of tools) {
    const args = {};
    for (const name of Object.keys(tool.inputSchema.properties)) {
      assert.ok(name in sample, `no sample argument for ${tool.name}.${name}`);
      args[name] = sample[name];
    }
    const result = await client.callTool({ name: tool.name, arguments: args });
    assert.equal(typeof result.isError, 'boolean', tool.name);
    assert.equal(result.content[0].type, 'text', tool.name);
    if (result.isError) {
      assert.ok(result.content[0].text.length > 0, tool.name);
      assert.equal(answerPlainly.includes(tool.name), false, `${tool.name}: ${result.content[0].text}`);
    } else {
      assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent, tool.name);
    }
  }
  // The remove tools are off by default: neither listed nor callable.
  assert.equal(tools.some((t) => t.name.startsWith('remove_')), false);
  const refused = await client.callTool({ name: 'remove_review_topic', arguments: { topic: 1 } });
  assert.equal(refused.isError, true);
  const added = await client.callTool({ name: 'add_review_topic', arguments: { name: 'Dark', words: 'dark, night' } });
  assert.equal(added.isError, false, added.content[0].text);
  assert.ok(Number.isInteger(added.structuredContent.topic));
}

test('every listed tool answers over HTTP', async () => {
  const where = makeHome();
  const host = await startHost(where, await freePort());
  const client = new Client({ name: 'claude-code', version: '1.0.0' });
  try {
    await client.connect(
      new StreamableHTTPClientTransport(new URL(host.address), {
        requestInit: { headers: { Authorization: `Bearer ${host.token}` } },
      }),
    );
    await callEveryTool(client);
  } finally {
    await client.close();
    await host.stop();
    where.remove();
  }
});

test('every listed tool answers over stdio', async () => {
  const where = makeHome();
  const host = await startHost(where, await freePort());
  const client = new Client({ name: 'cursor-sdk', version: '1.0.0' });
  try {
    await client.connect(
      new StdioClientTransport({
        command: hostProgram,
        args: ['--mcp'],
        env: { ...getDefaultEnvironment(), HOME: where.home },
        stderr: 'inherit',
      }),
    );
    await callEveryTool(client);
  } finally {
    await client.close();
    await host.stop();
    where.remove();
  }
});
