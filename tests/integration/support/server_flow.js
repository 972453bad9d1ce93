// Pairs varno-devhost with a fresh fake server for one test, and the checks that the account and
// catalogue tests share: exact answer texts, what the server received, and a prepared games store.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { start_fake_server, header_of } = require('../../fake-server/client');
const { startDevhost, tempGamesRoot } = require('./devhost');

// The headers that every API request signs, in the order the launcher must send them.
const SIGNED_ORDER = ['user-agent', 'x-varno-timestamp', 'x-varno-signature', 'x-varno-encrypted', 'content-type',
  'authorization'];

// Starts the fake server, then the host against it; both are stopped when the test ends.
async function startPair(t, { demo = true, games, gamesRoot = tempGamesRoot() } = {}) {
  const server = await start_fake_server({ demo, games });
  t.after(() => server.stop());
  const host = await startDevhost({ gamesRoot, serverBase: server.base_url });
  t.after(() => host.stop());
  return { host, server, gamesRoot };
}

// Compact JSON with every object's keys in ascending byte order, written independently of the
// launcher so that a comparison of raw texts also checks its key order.
function sortedJson(value) {
  if (Array.isArray(value)) return `[${value.map(sortedJson).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    return `{${keys.map((key) => `${JSON.stringify(key)}:${sortedJson(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

async function invokeText(host, cmd, args, label) {
  const answer = await host.invoke(cmd, args);
  assert.equal(answer.status, 200, `${label ?? cmd}: ${answer.text}`);
  return answer.text;
}

// Every request that reached the server passed its signature, header and envelope checks.
async function assertAllAccepted(server) {
  const seen = await server.requests();
  assert.ok(seen.length > 0, 'no request reached the server');
  for (const record of seen) {
    assert.equal(record.check, 'ok', `${record.method} ${record.path}`);
    const order = record.raw_headers.map(([name]) => name.toLowerCase()).filter((name) => SIGNED_ORDER.includes(name));
    assert.deepEqual(order, SIGNED_ORDER.filter((name) => order.includes(name)), `${record.path} header order`);
    assert.equal(header_of(record, 'X-Varno-Encrypted'), '1');
    assert.equal(header_of(record, 'Content-Type'), 'application/json');
    if (record.method === 'GET') assert.equal(record.body_text, '', `${record.path} carries no body`);
  }
  return seen;
}

// The last request received for a path.
async function lastRequest(server, only_path) {
  const seen = await server.requests({ path: only_path });
  assert.ok(seen.length > 0, `no request for ${only_path}`);
  return seen[seen.length - 1];
}

// Writes installed_games.json into the root in the store's own text form. Each game is
// { slug, version, executable_path, save_file_path?, create?: 'file' | 'folder' | false }: `create`
// says whether the executable is made on disk (default a file).
function writeStore(root, games) {
  const store = {};
  for (const game of games) {
    const installDir = path.join(root, game.slug);
    store[game.slug] = {
      version: game.version,
      install_dir: installDir,
      executable_path: game.executable_path,
      save_file_path: game.save_file_path ?? null,
    };
    const target = path.join(installDir, game.executable_path);
    fs.mkdirSync(installDir, { recursive: true });
    if (game.create === 'folder') {
      fs.mkdirSync(target, { recursive: true });
    } else if (game.create !== false) {
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, 'MZ');
    }
  }
  const text = JSON.stringify(store, null, 2);
  fs.writeFileSync(path.join(root, 'installed_games.json'), text);
  return text;
}

module.exports = { startPair, sortedJson, invokeText, assertAllAccepted, lastRequest, writeStore, header_of };
