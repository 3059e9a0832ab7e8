// The session every official client runs against `brindle mcp`: the catalogue, one call of each
// kind of tool (a generator, a text tool given its text inline, a picture tool writing into a
// subfolder, a report with its JSON form), the files each call writes and links, and the refusals
// that must come back as error results while the session goes on.
//
//   await runSession(client, { allowed, outside, check, commands })
//
// The client is connected to `brindle mcp --allow <allowed>`, started in another folder;
// `check(name, body)` counts a named check; `commands` are the long names `brindle help` lists
// (commandNames), one tool each.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// Named checks, counted: a failure is printed and the run goes on; finish() prints the closing
// count and ends the process with its status.
let passed = 0;
let failed = 0;
export async function check(name, body) {
  try {
    await body();
    passed++;
  } catch (e) {
    failed++;
    console.error(`FAIL ${name}: ${e.stack || e}`);
  }
}
export function finish() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

const textOf = (r) => r.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');
const linksOf = (r) => r.content.filter((c) => c.type === 'resource_link');

// Every file on disk below dir, as paths relative to it.
function filesBelow(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...filesBelow(p).map((f) => path.join(e.name, f)));
    else out.push(e.name);
  }
  return out.sort();
}

// The commands' long names, in the order `brindle help` lists them: its rows are
// "  <name>  (<alias>)  <summary>" under each group's heading.
export function commandNames(brindle) {
  const help = execFileSync(brindle, ['help'], { encoding: 'utf8' });
  return help
    .split('\n')
    .map((line) => /^  ([a-z0-9-]+) +\([a-z0-9]+\) /.exec(line))
    .filter((m) => m !== null)
    .map((m) => m[1]);
}

export async function runSession(client, { allowed, outside, check, commands }) {
  const call = (name, args) => client.callTool({ name: `brindle_${name}`, arguments: args });
  // A refusal: an error result, nothing new outside, and the session still answers (a list:
  // the 2026-07-28 revision has no ping).
  async function refused(name, args) {
    const r = await call(name, args);
    assert.equal(r.isError, true, textOf(r));
    assert.deepEqual(filesBelow(outside), ['secret.txt']);
    assert.equal((await client.listTools()).tools.length, commands.length);
    return textOf(r);
  }
  // A call that writes: the files it links are exactly the new files on disk, with their sizes.
  async function writes(name, args) {
    const before = new Set(filesBelow(allowed));
    const r = await call(name, args);
    assert.notEqual(r.isError, true, textOf(r));
    const made = filesBelow(allowed).filter((f) => !before.has(f));
    const linked = linksOf(r).map((l) => {
      assert.match(l.uri, /^file:\/\//);
      const file = decodeURIComponent(new URL(l.uri).pathname);
      assert.equal(l.name, path.basename(file));
      assert.equal(l.size, fs.statSync(file).size, l.uri);
      assert.equal(typeof l.mimeType, 'string');
      return path.relative(allowed, file);
    });
    assert.deepEqual(linked.sort(), made, textOf(r));
    return r;
  }

  let tools = [];
  await check('the catalogue', async () => {
    ({ tools } = await client.listTools());
    assert.ok(commands.length > 0);
    assert.deepEqual(
      tools.map((t) => t.name),
      commands.map((c) => `brindle_${c}`),
    );
    for (const t of tools) {
      assert.match(t.name, /^brindle_/);
      assert.equal(typeof t.title, 'string', t.name);
      assert.equal(t.inputSchema.type, 'object');
      assert.equal(typeof t.annotations?.readOnlyHint, 'boolean', t.name);
    }
    const tool = (n) => tools.find((t) => t.name === `brindle_${n}`);
    assert.deepEqual(tool('case-converter').inputSchema.properties.to.enum,
      ['upper', 'lower', 'title', 'sentence', 'camel', 'pascal', 'snake', 'kebab', 'constant']);
    assert.ok(tool('convert-image').inputSchema.required.includes('to'));
    const quality = tool('compress-image').inputSchema.properties.quality;
    assert.equal(quality.minimum, 1);
    assert.equal(quality.maximum, 100);
    for (const n of ['qr-code-generator', 'base64-encode-decode', 'compress-image']) {
      assert.equal(tool(n).annotations.readOnlyHint, false, n);
    }
    for (const n of ['word-counter', 'file-type-checker', 'uuid-generator']) {
      assert.equal(tool(n).annotations.readOnlyHint, true, n);
    }
    for (const n of ['word-counter', 'folder-size-analyzer', 'hash-generator']) {
      assert.equal(tool(n).outputSchema?.type, 'object', n);
    }
  });

  await check('a generator', async () => {
    const r = await call('uuid-generator', { count: 2 });
    assert.notEqual(r.isError, true, textOf(r));
    const ids = textOf(r).match(/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}/g);
    assert.equal(ids.length, 2, textOf(r));
  });

  await check('a text tool with its text inline', async () => {
    const r = await call('word-counter', { text: 'one two three. four five\n' });
    assert.notEqual(r.isError, true, textOf(r));
    assert.equal(r.structuredContent.counts.words, 5, JSON.stringify(r.structuredContent));
    const h = await call('hash-generator', { text: 'abc' });
    assert.ok(textOf(h).includes('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'), textOf(h));
  });

  await check('a QR code as a picture', async () => {
    const r = await call('qr-code-generator', { text: 'https://example.org' });
    const image = r.content.find((c) => c.type === 'image');
    assert.equal(image?.mimeType, 'image/png');
    assert.equal(Buffer.from(image.data, 'base64').subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
  });

  await check('a picture tool writing into a subfolder', async () => {
    await writes('qr-code-generator', { text: 'https://example.org/photo', output: 'qr.png' });
    await writes('convert-image', { files: ['qr.png'], to: 'jpg', quality: 100 });
    const r = await writes('compress-image', { files: ['qr.jpg'], quality: 40, output: 'small/' });
    assert.ok(textOf(r).includes(path.join('small', 'qr-small.jpg')) || textOf(r).includes('small/qr'),
      textOf(r));
    assert.equal(linksOf(r)[0].mimeType, 'image/jpeg');
    const pdfs = await writes('images-to-pdf', { images: ['qr.png', 'qr.jpg'], output: 'pdfs/out.pdf' });
    assert.equal(linksOf(pdfs)[0].mimeType, 'application/pdf');
  });

  await check('several outputs of one call', async () => {
    fs.writeFileSync(path.join(allowed, 'big.bin'), Buffer.alloc(3000, 7));
    const r = await writes('split-file', { file: 'big.bin', size: '1KB', output: 'parts/' });
    // Three parts and the checksum file that joins them back.
    assert.deepEqual(linksOf(r).map((l) => l.name).sort(),
      ['big.bin.001', 'big.bin.002', 'big.bin.003', 'big.bin.sha256']);
  });

  await check('a report with its JSON form', async () => {
    const r = await call('folder-size-analyzer', { folder: '.' });
    assert.notEqual(r.isError, true, textOf(r));
    assert.equal(typeof r.structuredContent, 'object');
    assert.ok(JSON.stringify(r.structuredContent).includes('total_bytes'), JSON.stringify(r.structuredContent));
    const f = await call('file-type-checker', { paths: ['qr.png'] });
    assert.ok(JSON.stringify(f.structuredContent).includes('image/png'), JSON.stringify(f.structuredContent));
  });

  await check('a relative path is taken inside the allowed folder', async () => {
    fs.writeFileSync(path.join(allowed, 'notes.txt'), 'alpha beta\n');
    const r = await call('word-counter', { files: ['notes.txt'] });
    assert.equal(r.structuredContent.counts.words, 2, JSON.stringify(r.structuredContent));
  });

  await check('refusals', async () => {
    assert.match(await refused('word-counter', { files: [path.join(outside, 'secret.txt')] }),
      /outside the folders this server may use/);
    assert.match(await refused('word-counter', { files: ['../outside/secret.txt'] }),
      /outside the folders this server may use/);
    fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(allowed, 'link'));
    const linkText = await refused('word-counter', { files: ['link'] });
    assert.doesNotMatch(linkText, /secret/);
    execFileSync('mkfifo', [path.join(allowed, 'pipe')]);
    await refused('word-counter', { files: ['pipe'] });
    const taken = await refused('qr-code-generator', { text: 'again', output: 'qr.png' });
    assert.match(taken, /this server was started without --overwrite/);
    assert.doesNotMatch(taken, /--force/);
    await refused('qr-code-generator', { text: `--output=${outside}/evil.svg`, wifi: 'Net', password: 'pw12345678' });
    await refused('convert-image', { files: ['qr.png'] });
    fs.writeFileSync(path.join(allowed, 'deep.json'), '['.repeat(4000) + ']'.repeat(4000));
    assert.match(await refused('json-formatter', { files: ['deep.json'] }), /too large to return/);
  });
}
