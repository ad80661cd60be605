// The official MCP client over stdio: the program started with "--mcp" and only the
// default variables, relaying to the running host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeHome, freePort, startHost, hostProgram } from './host.mjs';

test('connects, lists tools and prompts, gets a prompt and closes over stdio', async () => {
  const where = makeHome();
  const host = await startHost(where, await freePort());
  const transport = new StdioClientTransport({
    command: hostProgram,
    args: ['--mcp'],
    env: { ...getDefaultEnvironment(), HOME: where.home },
    stderr: 'inherit',
  });
  const client = new Client({ name: 'cursor-sdk', version: '1.0.0' });
  try {
    await client.connect(transport);
    assert.equal(client.getServerVersion()?.title, 'Quorvix');
    assert.equal((await client.listTools()).tools[0].name, 'list_apps');
    assert.equal((await client.listPrompts()).prompts.length, 4);
    const prompt = await client.getPrompt({ name: 'aso_plan', arguments: {} });
    assert.match(prompt.messages[0].content.text, /^Do an ASO pass for my app in its first country/);
    assert.deepEqual(await client.ping(), {});
  } finally {
    // Also after a failed check, so that the bridge's process never outlives the test.
    await client.close();
    await host.stop();
    where.remove();
  }
});
