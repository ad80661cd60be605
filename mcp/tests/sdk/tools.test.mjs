// Every listed tool called once through the official client, over HTTP and over stdio,
// against a real engine whose keywords the runner has checked in the fake store of the
// tests: each tool has to succeed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeHome, freePort, startCheckedHost, hostProgram, httpClient } from './host.mjs';

// What the tools that need the store's Google Play page, its charts or the popularity list
// answer from what the host served.
const served = {
  compare_stores: (r) => {
    assert.equal(r.app, 'Lantern');
    assert.match(r.google_play.name, /Habit Garden/);
    assert.equal(r.app_store.name, 'App 1700000001');
  },
  play_ranks: (r) => {
    assert.equal(r.app, 'Lantern');
    assert.equal(r.country, 'us');
    assert.ok(r.keywords.some((row) => row.keyword === 'rain'), JSON.stringify(r));
  },
  chart_positions: (r) => {
    assert.equal(r.category, 'Productivity');
    assert.deepEqual(r.countries.map((row) => row.country), ['us']);
    assert.ok(Number.isInteger(r.countries[0].free), JSON.stringify(r));
  },
  top_charts: (r) => {
    assert.equal(r.kind, 'free');
    assert.equal(r.apps.length, 5);
    assert.ok(r.apps.every((app) => /^App 17000000\d\d$/.test(app.name)), JSON.stringify(r));
  },
  popular_searches: (r) => {
    assert.equal(r.week, '2026-W51');
    assert.deepEqual(r.rows, [['sleep sounds', 70]]);
  },
};

// Arguments of the right kinds for every parameter, by its name, from what the host made.
function samples(host, competitor, found) {
  return {
    app: host.product,
    competitor,
    competitor_of: host.product,
    found,
    keyword: 'rain',
    keywords: ['rain'],
    country: 'us',
    countries: ['de'],
    device: 'iphone',
    days: 7,
    day: new Date().toISOString().slice(0, 10),
    limit: 5,
    offset: 0,
    text: 'lantern',
    start: 'sle',
    what: 'keywords',
    kind: 'free',
    movers: false,
    name: 'Lantern',
    words: ['dark', 'night'],
    paused: false,
    follow: true,
    topic: 'Ads',
    tag: 'brand',
    remove: false,
    fields: { subtitle: 'Sleep better' },
    translations: { rain: 'Regen' },
    store: 'ios',
    language: 'en',
    reason: 'shorter',
    about: 'one line',
    why: 'rivals',
    stars: [1, 2],
    category: '6007',
    like: 'sleep',
    all_competitors: false,
    version: '1.0',
    newest: 10,
  };
}

// Arguments that differ from the shared samples for one tool.
const own = (sample) => ({
  add_countries: { countries: ['de', 'fr'] },
  add_review_topic: { name: 'Dark mode' },
  remove_country: { country: 'fr' },
  remove_review_topic: { topic: sample.userTopic },
  add_app: { competitor_of: undefined },
  // The app itself has both store pages; the competitor only its App Store one.
  compare_stores: { competitor: undefined },
  play_ranks: { competitor: undefined },
  add_keywords: { keywords: ['night light'] },
  remove_keywords: { keywords: ['night light'] },
});

async function callEveryTool(client, host, { removeOn }) {
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, false, `${name}: ${result.content?.[0]?.text}`);
    assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent, name);
    return result.structuredContent;
  };
  // A competitor from the store's search first, so that the competitor tools have one.
  const { apps: found } = await call('search_apps', { text: 'lantern', country: 'us' });
  const others = found.filter((app) => !app.already_here);
  assert.ok(others.length >= 2, JSON.stringify(found));
  await call('add_app', { found: others[0].found, competitor_of: host.product });
  const listed = await call('list_apps', {});
  const product = listed.apps.find((app) => app.id === host.product);
  assert.equal(product.competitors.length, 1);
  const sample = samples(host, product.competitors[0].id, others[1].found);

  const { tools } = await client.listTools();
  assert.equal(tools.length, removeOn ? 49 : 45);
  const tried = [];
  const wrong = [];
  for (const tool of tools) {
    const args = {};
    for (const name of Object.keys(tool.inputSchema.properties)) {
      assert.ok(name in sample, `no sample argument for ${tool.name}.${name}`);
      args[name] = sample[name];
    }
    for (const [name, value] of Object.entries(own(sample)[tool.name] ?? {})) {
      if (value === undefined) delete args[name];
      else args[name] = value;
    }
    const result = await client.callTool({ name: tool.name, arguments: args });
    const text = result.content?.[0]?.text;
    assert.equal(result.content[0].type, 'text', tool.name);
    if (result.isError) {
      wrong.push(`${tool.name} failed: ${text}`);
    } else {
      assert.deepEqual(JSON.parse(text), result.structuredContent, tool.name);
      served[tool.name]?.(result.structuredContent);
    }
    if (tool.name === 'add_review_topic') sample.userTopic = result.structuredContent.topic;
    tried.push(tool.name);
  }
  assert.deepEqual(wrong, []);
  assert.equal(new Set(tried).size, tools.length);
  for (const name of Object.keys(served)) assert.ok(tried.includes(name), name);
  assert.equal(tried.some((name) => name.startsWith('remove_')), removeOn);
  if (!removeOn) {
    const refused = await client.callTool({ name: 'remove_review_topic', arguments: { topic: 1 } });
    assert.equal(refused.isError, true);
  }
}

test('every listed tool succeeds over HTTP with the default levels', async () => {
  const where = makeHome();
  const host = await startCheckedHost(where, await freePort());
  let client;
  try {
    client = await httpClient(host, 'claude-code');
    await callEveryTool(client, host, { removeOn: false });
  } finally {
    await client?.close();
    await host.stop();
    where.remove();
  }
});

test('all 49 tools succeed over stdio with the remove tools on', async () => {
  const where = makeHome();
  const host = await startCheckedHost(where, await freePort(), ['--ai-remove']);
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
    await callEveryTool(client, host, { removeOn: true });
  } finally {
    await client.close();
    await host.stop();
    where.remove();
  }
});
