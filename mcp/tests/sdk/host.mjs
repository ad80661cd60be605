// Starts and stops the headless host (the engine and its MCP server, no window) on a home
// folder of its own, with only the variables an AI client would pass.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

export const hostProgram = process.env.QUORVIX_MCP_HOST;
if (!hostProgram) throw new Error('QUORVIX_MCP_HOST names the host program');

export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'quorvix-sdk-'));
  return {
    home,
    data: join(home, '.local', 'share', 'app.quorvix.app'),
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

export function hostEnv(home) {
  return { HOME: home, PATH: process.env.PATH ?? '/usr/bin:/bin' };
}

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

export function readToken(data) {
  return JSON.parse(readFileSync(join(data, 'host-secrets.json'), 'utf8'))['ai-token'];
}

// Runs the host until stop(); its first line of output is the address it serves.
export async function startHost(where, port) {
  const child = spawn(hostProgram, ['--ai-port', String(port)], {
    env: hostEnv(where.home),
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const [address] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => {
      throw new Error(`the host ended with ${code}`);
    }),
  ]);
  return {
    address,
    token: readToken(where.data),
    async stop() {
      const ended = once(child, 'exit');
      child.kill('SIGTERM');
      await ended;
    },
  };
}

// Ends a host that the bridge started (it is not our child), by the id it wrote.
export async function stopStartedHost(data) {
  const pid = Number(readFileSync(join(data, 'host.pid'), 'utf8'));
  process.kill(pid, 'SIGTERM');
  for (;;) {
    try {
      process.kill(pid, 0);
    } catch {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function addressFileExists(data) {
  return existsSync(join(data, 'mcp-address'));
}

// Runs the host with a fake App Store and an app whose keywords the runner has checked until
// stop(); its first line of output is a JSON object with the address, the product's id and
// the ranks the store served. `extra` are more arguments of the host.
export async function startCheckedHost(where, port, extra = []) {
  const checkedHost = process.env.QUORVIX_MCP_CHECKED_HOST;
  if (!checkedHost) throw new Error('QUORVIX_MCP_CHECKED_HOST names the checked host program');
  const child = spawn(checkedHost, ['--ai-port', String(port), ...extra], {
    env: hostEnv(where.home),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const [line] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => {
      throw new Error(`the checked host ended with ${code}`);
    }),
  ]);
  lines.on('line', (answer) => waiting.shift()?.(JSON.parse(answer)));
  return {
    ...JSON.parse(line),
    token: readToken(where.data),
    // One request of the page to the host's engine; its answer, or a thrown error.
    async request(method, args = null) {
      const answered = new Promise((resolve) => waiting.push(resolve));
      child.stdin.write(`${JSON.stringify({ method, args })}\n`);
      const { answer, error } = await answered;
      if (error !== undefined) throw new Error(`${method}: ${error}`);
      return answer;
    },
    async stop() {
      const ended = once(child, 'exit');
      child.stdin.end();
      child.kill('SIGTERM');
      await ended;
    },
  };
}

// The official client, named `name`, connected over HTTP to a started host with its token.
export async function httpClient(host, name) {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(new URL(host.address), {
      requestInit: { headers: { Authorization: `Bearer ${host.token}` } },
    }),
  );
  return client;
}
