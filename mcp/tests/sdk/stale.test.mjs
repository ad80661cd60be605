// A stale address file pointing at another program's server: the bridge sends it no token,
// starts the program with "--quiet" and relays to the server that program opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import {
  StdioClientTransport,
  getDefaultEnvironment,
} from '@modelcontextprotocol/sdk/client/stdio.js';
import {
  makeHome,
  freePort,
  startHost,
  hostProgram,
  stopStartedHost,
  addressFileExists,
} from './host.mjs';

test('a stale address gets no token and the program is started quietly', async () => {
  const where = makeHome();
  // A first run stores the port, so that the quietly started host serves a free one.
  const first = await startHost(where, await freePort());
  await first.stop();
  assert.equal(addressFileExists(where.data), false);

  const seen = [];
  const foreign = createServer((req, res) => {
    seen.push({ method: req.method, authorization: req.headers.authorization });
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end('{}');
  });
  foreign.listen(0, '127.0.0.1');
  await once(foreign, 'listening');
  writeFileSync(
    join(where.data, 'mcp-address'),
    `http://127.0.0.1:${foreign.address().port}/mcp`,
  );

  let started = false;
  try {
    const transport = new StdioClientTransport({
      command: hostProgram,
      args: ['--mcp'],
      env: { ...getDefaultEnvironment(), HOME: where.home },
      stderr: 'inherit',
    });
    const client = new Client({ name: 'sdk', version: '1.0.0' });
    await client.connect(transport);
    started = true;
    assert.equal(client.getServerVersion()?.name, 'quorvix');
    assert.equal((await client.listPrompts()).prompts.length, 4);
    await client.close();
    assert.ok(seen.length >= 1);
    assert.deepEqual(
      seen.filter((r) => r.authorization !== undefined),
      [],
    );
  } finally {
    foreign.close();
    if (started) await stopStartedHost(where.data);
    where.remove();
  }
});
