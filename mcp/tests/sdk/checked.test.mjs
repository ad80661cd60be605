// The official MCP client over HTTP against a real engine whose keywords the job runner has
// checked in the fake store: the overview, the keyword table and a keyword's history.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, freePort, startCheckedHost, httpClient } from './host.mjs';

test('reads the checked ranks through get_overview, list_keywords and keyword_history', async () => {
  const where = makeHome();
  const host = await startCheckedHost(where, await freePort());
  let client;
  try {
    client = await httpClient(host, 'claude-code');
    const call = async (name, args) => {
      const result = await client.callTool({ name, arguments: args });
      assert.equal(result.isError, false, result.content?.[0]?.text);
      assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
      return result.structuredContent;
    };

    const keywords = await call('list_keywords', { app: host.product });
    assert.equal(keywords.country, 'us');
    assert.equal(keywords.total, 3);
    assert.equal(keywords.next_offset, null);
    const shown = Object.fromEntries(keywords.rows.map((row) => [row.keyword, row.rank]));
    assert.deepEqual(shown, host.ranks);
    for (const row of keywords.rows) {
      assert.equal(row.results, 8);
      assert.equal(row.added_by, 'you');
      assert.equal(row.first_apps.length, 5);
      assert.ok(row.first_apps.every((name) => /^App 17000000\d\d$/.test(name)), row.first_apps);
    }
    const paged = await call('list_keywords', { app: host.product, limit: 2, offset: 1 });
    assert.deepEqual(paged.rows.map((row) => row.keyword), keywords.rows.slice(1).map((r) => r.keyword));

    const history = await call('keyword_history', { app: host.product, keyword: 'RAIN', days: 7 });
    assert.equal(history.keyword, 'rain');
    assert.equal(history.country, 'us');
    assert.equal(history.ranks.length, 1);
    assert.equal(history.ranks[0].app, 'App 1700000001');
    assert.equal(history.ranks[0].days.at(-1), host.ranks.rain);
    assert.equal(history.best.rank, host.ranks.rain);
    assert.equal(history.best.day, history.to);
    const untracked = await client.callTool({
      name: 'keyword_history',
      arguments: { app: host.product, keyword: 'thunder' },
    });
    assert.equal(untracked.isError, true);
    assert.equal(untracked.content[0].text, 'Not tracked: thunder');

    // The first check of every keyword is its first day: nothing moved yet.
    const overview = await call('get_overview', { app: host.product });
    assert.equal(overview.days, 7);
    for (const list of ['up', 'down', 'left_top_10', 'left_the_results', 'competitors']) {
      assert.deepEqual(overview[list], [], list);
    }
    assert.ok(Array.isArray(overview.entered_top_10));
    for (const row of overview.entered_top_10) assert.equal(row.app, 'Lantern');
  } finally {
    await client?.close();
    await host.stop();
    where.remove();
  }
});
