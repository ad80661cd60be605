// The official MCP client over Streamable HTTP against the headless host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { makeHome, freePort, startHost, addressFileExists } from './host.mjs';

test('connects, lists tools and prompts, gets a prompt and closes over HTTP', async () => {
  const where = makeHome();
  const port = await freePort();
  const host = await startHost(where, port);
  try {
    assert.equal(host.address, `http://127.0.0.1:${port}/mcp`);
    const transport = new StreamableHTTPClientTransport(new URL(host.address), {
      requestInit: { headers: { Authorization: `Bearer ${host.token}` } },
    });
    const client = new Client({ name: 'claude-code', version: '1.0.0' });
    await client.connect(transport);
    assert.equal(client.getServerVersion()?.name, 'quorvix');
    assert.ok(transport.sessionId?.match(/^[a-z]{32}$/));

    const { tools } = await client.listTools();
    // The defaults leave out the remove tools; the rest come in catalogue order.
    assert.deepEqual(
      tools.map((t) => t.name),
      [
        'list_apps', 'get_overview', 'list_keywords', 'keyword_history', 'research_keyword',
        'suggest_keywords', 'ranked_keywords', 'competitor_keywords', 'compare_countries',
        'search_apps', 'store_page', 'similar_apps', 'app_ratings', 'app_reviews',
        'review_topics', 'page_changes', 'compare_stores', 'play_ranks', 'chart_positions',
        'keyword_countries', 'keyword_on_day', 'rank_spread', 'app_timeline', 'follow_developer',
        'link_store', 'add_countries', 'add_review_topic', 'top_charts', 'popular_searches',
        'keyword_starters', 'check_status', 'export_csv', 'copy_keywords', 'rename_app',
        'pause_app', 'read_reviews', 'check_everything', 'get_draft', 'add_app', 'add_keywords',
        'refresh_rankings', 'set_note', 'manage_tags', 'translate_keywords', 'save_draft',
      ],
    );
    const { prompts } = await client.listPrompts();
    assert.deepEqual(
      prompts.map((p) => p.name),
      ['aso_plan', 'weekly_report', 'competitor_review', 'complaints'],
    );
    const prompt = await client.getPrompt({
      name: 'weekly_report',
      arguments: { app: 'Habit', country: 'de' },
    });
    assert.equal(
      prompt.messages[0].content.text.split('\n')[0],
      'Write a short weekly report for Habit in de with Quorvix.',
    );
    const apps = await client.callTool({ name: 'list_apps', arguments: {} });
    assert.deepEqual(apps.structuredContent, { apps: [] });
    assert.equal(apps.isError, false);
    const overview = await client.callTool({ name: 'get_overview', arguments: { days: 1000 } });
    assert.equal(overview.structuredContent.days, 365);
    const missing = await client.callTool({ name: 'list_keywords', arguments: { app: 999 } });
    assert.equal(missing.isError, true);
    assert.equal(missing.content[0].text, 'There is no app with the id 999. Use list_apps.');
    await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), /There is no tool called no_such_tool\./);
    await client.close();

    // Without the token the client gets nowhere.
    const stranger = new Client({ name: 'stranger', version: '1.0.0' });
    await assert.rejects(
      stranger.connect(new StreamableHTTPClientTransport(new URL(host.address))),
    );
  } finally {
    await host.stop();
    assert.equal(addressFileExists(where.data), false);
    where.remove();
  }
});
