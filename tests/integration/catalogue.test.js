// fetch_games through varno-devhost against the fake server: the catalogue annotated from a prepared
// installed-games store, the server's refusals and broken answers, overlapping calls and a server
// that never answers. Answers are compared as raw texts, so key order counts.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempGamesRoot } = require('./support/devhost');
const { startPair, sortedJson, invokeText, assertAllAccepted, lastRequest, writeStore, header_of } =
  require('./support/server_flow');

const FETCH_FAILED = 'Hiba a lekérésnél';
const DECRYPT_FAILED = 'Válasz visszafejtése sikertelen (érvénytelen kulcs vagy AAD).';
const FIXTURE = path.join(__dirname, '../fake-server/fixtures/games.json');

const failure = (error) => `{"error":${JSON.stringify(error)},"ok":false}`;
const listed = (games) => sortedJson({ games, ok: true });
const marked = (game, installed, update_available, local_version) =>
  ({ ...game, installed, update_available, local_version });

async function signIn(host) {
  assert.match(await invokeText(host, 'login', { username: 'demo', password: 'demo1234' }), /"ok":true/);
}

test('fetch_games marks every offered game from the installed store', async (t) => {
  const gamesRoot = tempGamesRoot();
  const storeText = writeStore(gamesRoot, [
    { slug: 'csillagfuto', version: '1.0.0', executable_path: 'bin/csillagfuto.exe',
      save_file_path: '%APPDATA%/Csillagfuto/save.json' },
    { slug: 'varkapu', version: '2.3.0', executable_path: 'Varkapu.exe' },
    { slug: 'mocsarlap', version: '0.9.0', executable_path: 'mocsarlap/start.exe', create: false },
    { slug: 'regi-jatek', version: '3.0', executable_path: 'regi.exe' },
  ]);
  const { host, server } = await startPair(t, { gamesRoot });

  // The catalogue needs a signed-in player on this server; the launcher itself does not check.
  assert.equal(await invokeText(host, 'fetch_games'), failure('Not authenticated'));
  assert.equal(header_of(await lastRequest(server, '/games'), 'Authorization'), undefined);

  await signIn(host);
  const token = (await lastRequest(server, '/auth/login')).answer.body.access_token;
  const offered = JSON.parse(fs.readFileSync(FIXTURE, 'utf8').replaceAll('{base}', server.base_url));
  const [csillagfuto, varkapu, mocsarlap] = offered;
  assert.deepEqual([csillagfuto.slug, varkapu.slug, mocsarlap.slug], ['csillagfuto', 'varkapu', 'mocsarlap']);
  assert.equal(await invokeText(host, 'fetch_games'), listed([
    marked(csillagfuto, true, true, '1.0.0'),
    marked(varkapu, true, false, '2.3.0'),
    marked(mocsarlap, false, false, '0.9.0'),
  ]));
  assert.equal(header_of(await lastRequest(server, '/games'), 'Authorization'), `Bearer ${token}`);
  // The store is only read.
  assert.equal(fs.readFileSync(path.join(gamesRoot, 'installed_games.json'), 'utf8'), storeText);
  await assertAllAccepted(server);
});

test('each element is annotated on its own, in the server order', async (t) => {
  const gamesRoot = tempGamesRoot();
  writeStore(gamesRoot, [
    { slug: 'nincs-verzio', version: '1.0.0', executable_path: 'a.exe' },
    { slug: 'v-elotag', version: '1.0.0', executable_path: 'b.exe' },
    { slug: 'szokoz', version: '1.0.0', executable_path: 'c.exe' },
    { slug: 'mappa', version: '2.0', executable_path: '', create: 'folder' },
    { slug: 'bin-mappa', version: '1.0', executable_path: 'bin', create: 'folder' },
    { slug: 'ketszer', version: '1.0.0', executable_path: 'd.exe' },
  ]);
  const { host, server } = await startPair(t, { gamesRoot });
  await signIn(host);
  const games = [
    { slug: 'zold', version: '1.0', title: 'Zöld', installed: true, update_available: true, local_version: '9' },
    { slug: 'nincs-verzio', title: 'Nincs verzió' },
    { slug: 'v-elotag', version: 'v1.0.0' },
    { slug: 'szokoz', version: '1.0.0 ' },
    'szöveg',
    { slug: 'mappa', version: '2.0', size_mb: 12.5, extra: { z: 1, a: [null, true] } },
    42,
    { slug: 'bin-mappa', version: '1.0' },
    { slug: 'ketszer', version: '0.1' },
    null,
    { slug: 'ketszer', version: '1.0.0' },
    { slug: 5, version: '1.0.0' },
    [{ slug: 'mappa' }],
  ];
  await server.set_games(games);
  assert.equal(await invokeText(host, 'fetch_games'), listed([
    marked(games[0], false, false, null),
    marked(games[1], true, true, '1.0.0'),
    marked(games[2], true, true, '1.0.0'),
    marked(games[3], true, true, '1.0.0'),
    'szöveg',
    marked(games[5], true, false, '2.0'),
    42,
    marked(games[7], true, false, '1.0'),
    marked(games[8], true, true, '1.0.0'),
    null,
    marked(games[10], true, false, '1.0.0'),
    marked(games[11], false, false, null),
    [{ slug: 'mappa' }],
  ]));

  await server.set_games([]);
  assert.equal(await invokeText(host, 'fetch_games'), '{"games":[],"ok":true}');
  await assertAllAccepted(server);
});

test('fetch_games refusals and broken answers', async (t) => {
  const { host, server } = await startPair(t);
  await signIn(host);
  const cases = [
    ['200 with an object and a detail', { body: { detail: 'Karbantartás' } }, failure('Karbantartás')],
    ['200 with an object', { body: {} }, failure(FETCH_FAILED)],
    ['401 with a detail', { status: 401, body: { detail: 'Nincs jogosultság' } }, failure('Nincs jogosultság')],
    ['401 with an array', { status: 401, body: [{ detail: 'x' }] }, failure(FETCH_FAILED)],
    ['500 with an empty detail', { status: 500, body: { detail: '' } }, failure('')],
    ['404 with a numeric detail', { status: 404, body: { detail: 5 } }, failure(FETCH_FAILED)],
    ['201 with an array', { status: 201, body: [] }, failure(FETCH_FAILED)],
    ['plain 200 array', { mode: 'plain', body: [{ slug: 'p' }] },
      listed([{ slug: 'p', installed: false, update_available: false, local_version: null }])],
    ['plain body that is not JSON', { status: 503, mode: 'plain', raw: 'Service Unavailable', content_type: 'text/plain' },
      failure('JSON válasz hiba: expected value at line 1 column 1')],
    ['wrong tag', { body: [], wrong_tag: true }, failure(DECRYPT_FAILED)],
    ['no X-Varno-Resp-Ts', { body: [], omit_resp_ts: true }, failure(DECRYPT_FAILED)],
    ['dropped connection', { drop: true }, failure(`error sending request for url (${server.base_url}/games)`)],
  ];
  for (const [label, answer, expected] of cases) {
    await server.scenario({ match: { path: '/games' }, ...answer });
    assert.equal(await invokeText(host, 'fetch_games'), expected, label);
  }
  assert.match(await invokeText(host, 'fetch_games'), /^\{"games":\[\{"backup_full_game":false,/);
  await assertAllAccepted(server);
});

test('two overlapping fetch_games calls are each answered with their own list', async (t) => {
  const { host, server } = await startPair(t);
  await signIn(host);
  await server.scenario([
    { match: { path: '/games' }, delay_ms: 500, body: [{ slug: 'lassu' }] },
    { match: { path: '/games' }, body: [{ slug: 'gyors' }] },
  ]);
  const answers = await Promise.all([invokeText(host, 'fetch_games'), invokeText(host, 'fetch_games')]);
  const entry = (slug) => ({ slug, installed: false, update_available: false, local_version: null });
  assert.deepEqual(answers.sort(), [listed([entry('gyors')]), listed([entry('lassu')])]);
  await assertAllAccepted(server);
});

test('a catalogue request the server never answers ends with the client time-out text', async (t) => {
  const { host, server } = await startPair(t);
  await signIn(host);
  await server.scenario({ match: { path: '/games' }, hang: true });
  assert.equal(await invokeText(host, 'fetch_games'),
    failure(`error sending request for url (${server.base_url}/games): operation timed out`));
  assert.match(await invokeText(host, 'fetch_games'), /^\{"games":\[/);
});
