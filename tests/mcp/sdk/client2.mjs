// End-to-end test of `brindle mcp` with the official 2.x MCP client (@modelcontextprotocol/client),
// once with the protocol version pinned and once in automatic negotiation, each running the
// shared session of scenario.mjs.
//   node client2.mjs <path to brindle> <2026-07-28 | auto>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';
import { check, commandNames, finish, runSession } from './scenario.mjs';

const [brindle, version] = process.argv.slice(2);
const work = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'brindle-client2-')));
const allowed = path.join(work, 'A');
const outside = path.join(work, 'outside');
fs.mkdirSync(allowed);
fs.mkdirSync(outside);
fs.writeFileSync(path.join(outside, 'secret.txt'), 'not for the assistant\n');


// Started in the root folder, as assistant apps often start their servers.
const transport = new StdioClientTransport({
  command: brindle, args: ['mcp', '--allow', allowed], cwd: '/', stderr: 'pipe',
});
const mode = version === 'auto' ? 'auto' : { pin: version };
const client = new Client({ name: 'brindle-client2-test', version: '1.0.0' }, { versionNegotiation: { mode } });
await client.connect(transport);
await check('negotiated version', async () => {
  assert.equal(client.getServerVersion().name, 'brindle');
  assert.equal(client.getNegotiatedProtocolVersion(), '2026-07-28');
});
await runSession(client, { allowed, outside, check, commands: commandNames(brindle) });
await client.close();
fs.rmSync(work, { recursive: true, force: true });
finish();
