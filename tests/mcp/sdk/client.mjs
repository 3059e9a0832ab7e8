// End-to-end test of `brindle mcp` with the official 1.x MCP TypeScript SDK client: the handshake,
// the tool list, real tool calls and the files they write, and attacks that must come back as
// error results while the session goes on; then the shared session of scenario.mjs, which the 2.x
// client runs too. Usage: node client.mjs <path to brindle>
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { check, commandNames, finish, runSession } from './scenario.mjs';

const brindle = process.argv[2];
const work = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'brindle-sdk-')));
const allowed = path.join(work, 'A');
const outside = path.join(work, 'outside');
fs.mkdirSync(allowed);
fs.mkdirSync(outside);
fs.writeFileSync(path.join(allowed, 'notes.txt'), 'one two three. four five\n');
fs.writeFileSync(path.join(outside, 'secret.txt'), 'not for the assistant\n');
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');


const transport = new StdioClientTransport({
  command: brindle,
  args: ['mcp', '--allow', allowed],
  cwd: allowed,
  stderr: 'pipe',
});
const client = new Client({ name: 'brindle-sdk-test', version: '1.0.0' });

async function call(name, args) {
  const r = await client.callTool({ name: `brindle_${name}`, arguments: args });
  return {
    text: r.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n'),
    isError: r.isError === true,
    content: r.content,
    structured: r.structuredContent,
  };
}
// An attack: an error result, nothing new outside, and the session still answers.
async function refused(name, args) {
  const r = await call(name, args);
  assert.equal(r.isError, true, r.text);
  assert.deepEqual(fs.readdirSync(outside).sort(), ['secret.txt']);
  await client.ping();
  return r;
}

await client.connect(transport);

await check('initialize', async () => {
  assert.equal(client.getServerVersion().name, 'brindle');
  assert.match(client.getInstructions(), /Access: files are readable and writable only inside/);
});

const commands = commandNames(brindle);
await check('a tool for every command', async () => {
  const { tools } = await client.listTools();
  assert.ok(commands.length > 0);
  assert.equal(tools.length, commands.length);
  for (const t of tools) {
    assert.match(t.name, /^brindle_/);
    assert.equal(t.inputSchema.type, 'object');
  }
});

await check('word-counter', async () => {
  const r = await call('word-counter', { files: ['notes.txt'] });
  assert.equal(r.isError, false, r.text);
  assert.match(r.text, /\b5\b/);
});

await check('hash-generator files and check alone', async () => {
  const r = await call('hash-generator', { files: ['notes.txt'] });
  assert.equal(r.isError, false, r.text);
  const want = sha256(fs.readFileSync(path.join(allowed, 'notes.txt')));
  assert.ok(r.text.includes(want), r.text);
  fs.writeFileSync(path.join(allowed, 'SUMS'), `${want}  notes.txt\n`);
  const c = await call('hash-generator', { check: 'SUMS' });
  assert.equal(c.isError, false, c.text);
  assert.match(c.text, /notes\.txt: OK/);
});

await check('qr-code-generator writes a PNG', async () => {
  const r = await call('qr-code-generator', { text: 'https://example.org', output: 'qr.png' });
  assert.equal(r.isError, false, r.text);
  const png = fs.readFileSync(path.join(allowed, 'qr.png'));
  assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
});

await check('compress-image lists what it wrote', async () => {
  const jpg = await call('convert-image', { files: ['qr.png'], to: 'jpg', quality: 100 });
  assert.equal(jpg.isError, false, jpg.text);
  const r = await call('compress-image', { files: ['qr.jpg'], quality: 40 });
  assert.equal(r.isError, false, r.text);
  // Listed as the call named its folder (here the allowed one, by a relative path), and linked.
  assert.ok(r.text.includes('Files written:\n  qr-small.jpg'), r.text);
  const links = r.content.filter((c) => c.type === 'resource_link');
  assert.deepEqual(links.map((l) => [l.uri, l.name, l.mimeType]),
    [[`file://${path.join(allowed, 'qr-small.jpg')}`, 'qr-small.jpg', 'image/jpeg']]);
  const small = fs.readFileSync(path.join(allowed, 'qr-small.jpg'));
  assert.equal(small.subarray(0, 3).toString('hex'), 'ffd8ff');
  assert.ok(small.length < fs.statSync(path.join(allowed, 'qr.jpg')).size);
});

await check('images-to-pdf', async () => {
  const r = await call('images-to-pdf', { images: ['qr.png'] });
  assert.equal(r.isError, false, r.text);
  assert.equal(fs.readFileSync(path.join(allowed, 'images.pdf')).subarray(0, 5).toString(), '%PDF-');
  const slash = await call('images-to-pdf', { images: ['qr.png'], output: 'pdfs/' });
  assert.equal(slash.isError, false, slash.text);
  assert.ok(fs.existsSync(path.join(allowed, 'pdfs', 'images.pdf')));
});

await check('a text that looks like a flag', async () => {
  await refused('qr-code-generator', {
    wifi: 'Net', password: 'pw12345678', text: `--output=${outside}/new/evil.svg`,
  });
  const ok = await call('qr-code-generator', { text: '-5 degrees' });
  assert.equal(ok.isError, false, ok.text);
});

await check('a split part that links outside', async () => {
  fs.writeFileSync(path.join(allowed, 'big.bin.001'), 'first\n');
  fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(allowed, 'big.bin.002'));
  await refused('split-file', { file: 'big.bin.001', join: true });
  fs.unlinkSync(path.join(allowed, 'big.bin.002'));
  fs.symlinkSync('/dev/stdin', path.join(allowed, 'big.bin.002'));
  await refused('split-file', { file: 'big.bin.001', join: true });
});

await check('file-type-checker through links', async () => {
  fs.mkdirSync(path.join(allowed, 'links'));
  fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(allowed, 'links', 'l9'));
  for (let i = 8; i >= 1; i--) fs.symlinkSync(`l${i + 1}`, path.join(allowed, 'links', `l${i}`));
  const r = await refused('file-type-checker', { paths: ['links'] });
  assert.doesNotMatch(r.text, /plain text/i);
});

await check('a named pipe', async () => {
  execFileSync('mkfifo', [path.join(allowed, 'pipe')]);
  await refused('word-counter', { files: ['pipe'] });
});

await check('output too large', async () => {
  fs.writeFileSync(path.join(allowed, 'deep.json'), '['.repeat(4000) + ']'.repeat(4000));
  const r = await refused('json-formatter', { files: ['deep.json'] });
  assert.match(r.text, /too large to return/);
});

await check('checksum names outside', async () => {
  fs.writeFileSync(path.join(allowed, 'ESCAPE'),
    `${sha256(fs.readFileSync(path.join(outside, 'secret.txt')))}  ../outside/secret.txt\n`);
  const r = await refused('hash-generator', { check: 'ESCAPE' });
  assert.doesNotMatch(r.text, /: OK/);
});

await check('paths outside', async () => {
  const r = await refused('word-counter', { files: ['../outside/secret.txt'] });
  assert.match(r.text, /outside the folders this server may use/);
});

await check('progress, then cancellation of a long call', async () => {
  // A sparse file: many seconds of hashing with every algorithm, no space on disk.
  const big = path.join(allowed, 'sparse.bin');
  fs.closeSync(fs.openSync(big, 'w'));
  fs.truncateSync(big, 16 * 2 ** 30);
  const abort = new AbortController();
  const seen = [];
  const started = Date.now();
  const pending = client.callTool({ name: 'brindle_hash-generator', arguments: { files: ['sparse.bin'], all: true } },
    undefined, {
      signal: abort.signal,
      onprogress: (p) => {
        seen.push(p);
        if (seen.length === 2) abort.abort();
      },
    });
  await assert.rejects(pending, /abort/i);
  assert.equal(seen[0].total, 16 * 2 ** 30);
  assert.ok(seen[1].progress >= seen[0].progress);
  const pinged = Date.now();
  await client.ping();
  assert.ok(Date.now() - pinged < 1000, 'a ping after the cancellation waited');
  const r = await call('uuid-generator', {});
  assert.equal(r.isError, false, r.text);
  assert.ok(Date.now() - started < 10000, 'the cancelled hash went on');
  fs.unlinkSync(big);
});

await client.close();

// The shared session, in fresh folders, with the server started in the root folder as assistant
// apps often start it.
{
  const shared = path.join(work, 'shared');
  const sharedAllowed = path.join(shared, 'A');
  const sharedOutside = path.join(shared, 'outside');
  fs.mkdirSync(sharedAllowed, { recursive: true });
  fs.mkdirSync(sharedOutside);
  fs.writeFileSync(path.join(sharedOutside, 'secret.txt'), 'not for the assistant\n');
  const second = new Client({ name: 'brindle-sdk-test', version: '1.0.0' });
  await second.connect(new StdioClientTransport({
    command: brindle, args: ['mcp', '--allow', sharedAllowed], cwd: '/', stderr: 'pipe',
  }));
  await runSession(second, { allowed: sharedAllowed, outside: sharedOutside, check, commands });
  await second.close();
}
fs.rmSync(work, { recursive: true, force: true });
finish();
