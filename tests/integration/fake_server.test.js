'use strict';
// Proves the fake server itself, with a client written here from node:crypto
// alone (no code shared with the server): it must accept correctly signed and
// sealed requests, the reference vectors included, refuse every tampered one
// with 401 and a detail, run the account and catalogue routes, and play the
// scripted answers exactly as asked.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { start_fake_server, header_of } = require('../fake-server/client');

const VECTORS = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'vectors', 'crypto.json'), 'utf8'));
const SECRET = Buffer.from(VECTORS.secret_hex, 'hex');
const KEY = crypto.createHash('sha256').update(SECRET).digest();
const UA = 'VarnoLauncher/1.0.4 (Windows)';
const SERVER_JS = process.env.VARNO_FAKE_SERVER ?? path.join(__dirname, '..', 'fake-server', 'server.js');

// --- the independent client -------------------------------------------------

const sign = (ts) => crypto.createHmac('sha256', SECRET).update(`${UA}:${ts}`).digest('hex');
const now_ts = () => String(Math.floor(Date.now() / 1000));

function seal(plaintext, aad, nonce = crypto.randomBytes(12)) {
  const cipher = crypto.createCipheriv('aes-256-gcm', KEY, nonce);
  cipher.setAAD(Buffer.from(aad));
  const data = Buffer.concat([cipher.update(plaintext, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return `{"v":1,"n":"${nonce.toString('base64')}","d":"${data.toString('base64')}"}`;
}

function unseal(envelope_text, aad) {
  const { n, d } = JSON.parse(envelope_text);
  const data = Buffer.from(d, 'base64');
  const decipher = crypto.createDecipheriv('aes-256-gcm', KEY, Buffer.from(n, 'base64'));
  decipher.setAAD(Buffer.from(aad));
  decipher.setAuthTag(data.subarray(data.length - 16));
  return Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString('utf8');
}

// Headers as the launcher sends them on an encrypted exchange; `change` replaces
// (or, with undefined, removes) single headers by their lowercase name.
function launcher_headers({ ts = now_ts(), token, change = {} } = {}) {
  const headers = {
    'user-agent': UA,
    'x-varno-timestamp': ts,
    'x-varno-signature': sign(ts),
    'x-varno-encrypted': '1',
    'content-type': 'application/json',
  };
  if (token !== undefined) headers.authorization = `Bearer ${token}`;
  for (const [name, value] of Object.entries(change)) {
    if (value === undefined) delete headers[name];
    else headers[name] = value;
  }
  return headers;
}

function send(base_url, method, route, { headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(base_url + route, { method, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      // Node reads the head as Latin-1; the reason phrase's bytes are UTF-8.
      const reason = Buffer.from(res.statusMessage, 'latin1').toString('utf8');
      res.on('end', () => resolve({ status: res.statusCode, reason, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
}

// Keys in sorted order, as the launcher's JSON objects serialise.
const sorted_json = (value) => JSON.stringify(Object.fromEntries(Object.entries(value).sort()));

// One encrypted exchange, answer opened: {status, headers, json, encrypted}.
async function call(base_url, method, route, { body, token, ts = now_ts() } = {}) {
  const res = await send(base_url, method, route, {
    headers: launcher_headers({ ts, token }),
    body: body === undefined ? undefined : seal(sorted_json(body), ts),
  });
  const encrypted = res.headers['x-varno-encrypted'] === '1';
  const text = encrypted ? unseal(res.body.toString('utf8'), res.headers['x-varno-resp-ts']) : res.body.toString('utf8');
  return { ...res, encrypted, json: JSON.parse(text) };
}

// --- the tests ---------------------------------------------------------------

test('fake server', async (t) => {
  const files = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-fake-files-'));
  const package_bytes = crypto.randomBytes(100000);
  fs.writeFileSync(path.join(files, 'csillagfuto-1.0.1.zip'), package_bytes);
  const server = await start_fake_server({ demo: true, files });
  const base = server.base_url;
  t.after(async () => {
    await server.stop();
    fs.rmSync(files, { recursive: true, force: true });
  });
  t.beforeEach(() => server.reset());

  await t.test('announces itself and the demo account', () => {
    assert.match(server.output_lines[0], /^listening on http:\/\/127\.0\.0\.1:[0-9]+$/);
    assert.equal(server.output_lines[1], 'demo account: username "demo", password "demo1234", invite code "VARNO-DEMO"');
  });

  await t.test('accepts the reference vectors over the wire', async () => {
    await server.config({ timestamp_window_s: null });
    await server.seed({ users: [{ username: 'jatekos', password: 'titok' }] });
    const [signed] = VECTORS.signatures.filter((s) => s.timestamp === '1766345045');
    const [sealed] = VECTORS.envelopes.filter((e) => e.aad === '1766345045');
    assert.equal(sign(signed.timestamp), signed.signature);
    assert.equal(unseal(sealed.envelope, sealed.aad), sealed.plaintext);

    const res = await send(base, 'POST', '/auth/login', {
      headers: launcher_headers({ ts: signed.timestamp, change: { 'x-varno-signature': signed.signature } }),
      body: sealed.envelope,
    });
    assert.equal(res.status, 200);
    const [seen] = await server.requests({ path: '/auth/login' });
    assert.equal(seen.check, 'ok');
    assert.equal(seen.plaintext, sealed.plaintext);
    assert.deepEqual(seen.body, { password: 'titok', username: 'jatekos' });
    assert.equal(header_of(seen, 'X-Varno-Signature'), signed.signature);
  });

  await t.test('refuses tampered or malformed requests with 401 and a detail', async () => {
    await server.config({ timestamp_window_s: null });
    const ts = '1766345045';
    const good = VECTORS.envelopes.find((e) => e.aad === ts).envelope;
    // 1 + 16 bytes of data: Base64 with padding and unused low bits.
    const padded = seal('1', ts);
    assert.match(padded, /="}$/);
    const flip_hex = (hex) => (hex[0] === '0' ? '1' : '0') + hex.slice(1);
    const tampered_d = (() => {
      const env = JSON.parse(good);
      const data = Buffer.from(env.d, 'base64');
      data[3] ^= 0x20;
      return `{"v":1,"n":"${env.n}","d":"${data.toString('base64')}"}`;
    })();
    const cases = [
      ['signature changed', { change: { 'x-varno-signature': flip_hex(sign(ts)) } }, good, 'Invalid request signature'],
      ['signature in capitals', { change: { 'x-varno-signature': sign(ts).toUpperCase() } }, good, 'Invalid request signature'],
      ['signature missing', { change: { 'x-varno-signature': undefined } }, good, 'Invalid request signature'],
      ['signature given twice', { change: { 'x-varno-signature': [sign(ts), sign(ts)] } }, good, 'Duplicate header: x-varno-signature'],
      ['timestamp changed after signing', { change: { 'x-varno-timestamp': '1766345046' } }, good, 'Invalid request signature'],
      ['timestamp missing', { change: { 'x-varno-timestamp': undefined } }, good, 'Missing request timestamp'],
      ['timestamp with a leading zero', { ts: '01766345045' }, good, 'Malformed request timestamp'],
      ['other user agent', { change: { 'user-agent': 'VarnoLauncher/1.0.3 (Windows)' } }, good, 'Unknown client'],
      ['no encrypted flag', { change: { 'x-varno-encrypted': undefined } }, good, 'Encrypted request expected'],
      ['encrypted flag "true"', { change: { 'x-varno-encrypted': 'true' } }, good, 'Encrypted request expected'],
      ['content type with charset', { change: { 'content-type': 'application/json; charset=utf-8' } }, good, 'Content-Type must be application/json'],
      ['ciphertext byte changed', {}, tampered_d, 'Request envelope could not be decrypted'],
      ['sealed under another timestamp', {}, seal('{}', '1766345044'), 'Request envelope could not be decrypted'],
      ['envelope with spaces', {}, good.replace(',', ', '), 'Malformed request envelope'],
      ['members in another order', {}, (() => { const e = JSON.parse(good); return JSON.stringify({ n: e.n, v: 1, d: e.d }); })(), 'Malformed request envelope'],
      ['version 2', {}, good.replace('"v":1', '"v":2'), 'Malformed request envelope'],
      ['empty body', {}, '', 'Malformed request envelope'],
      ['nonce of 11 bytes', {}, good.replace(/"n":"[^"]*"/, `"n":"${Buffer.alloc(11).toString('base64')}"`), 'Request envelope nonce must be 12 bytes'],
      ['symbol outside the alphabet', {}, good.replace('"n":"AAECAwQFBgcICQoL"', '"n":"AAECAwQFBgcICQo*"'), 'Invalid Base64 in request envelope'],
      ['padding left out', {}, padded.replace(/=+"}$/, '"}'), 'Invalid Base64 in request envelope'],
      ['trailing bits set', {}, padded.replace(/(.)(=+"}$)/, (_, last, rest) => String.fromCharCode(last.charCodeAt(0) + 1) + rest), 'Invalid Base64 in request envelope'],
    ];
    for (const [name, options, body, detail] of cases) {
      const res = await send(base, 'POST', '/auth/login', { headers: launcher_headers({ ts, ...options }), body });
      assert.equal(res.status, 401, name);
      assert.equal(res.headers['x-varno-encrypted'], undefined, name);
      assert.deepEqual(JSON.parse(res.body), { detail }, name);
    }
    const seen = await server.requests({ path: '/auth/login' });
    assert.equal(seen.length, cases.length);
    assert.ok(seen.every((r) => r.check !== 'ok'));
  });

  await t.test('checks the timestamp window and request body form', async () => {
    const stale = String(Math.floor(Date.now() / 1000) - 3600);
    const cases = [
      ['an hour old', 'GET', '/games', { headers: launcher_headers({ ts: stale }) }, 401, 'Request timestamp outside the allowed window'],
      ['body on a GET', 'GET', '/games', { headers: launcher_headers({ change: { 'content-length': '2' } }), body: '{}' }, 400, 'Unexpected request body'],
      ['GET without encrypted flag', 'GET', '/games', { headers: launcher_headers({ change: { 'x-varno-encrypted': undefined } }) }, 401, 'Encrypted request expected'],
    ];
    const ts = now_ts();
    for (const [plaintext, detail] of [
      ['{"username":"demo","password":"demo1234"}', 'Request body is not compact JSON with sorted keys'],
      ['{"password": "demo1234","username":"demo"}', 'Request body is not compact JSON with sorted keys'],
      ['{"password":"demo1234"', 'Request body is not JSON'],
    ]) {
      cases.push([plaintext, 'POST', '/auth/login', { headers: launcher_headers({ ts }), body: seal(plaintext, ts) }, 400, detail]);
    }
    for (const [name, method, route, options, status, detail] of cases) {
      const res = await send(base, method, route, options);
      assert.equal(res.status, status, name);
      assert.deepEqual(JSON.parse(res.body), { detail }, name);
    }
  });

  await t.test('routes: unknown path 404, wrong method 405, missing fields 422', async () => {
    assert.deepEqual((await call(base, 'GET', '/nope')).json, { detail: 'Not Found' });
    const wrong_method = await call(base, 'GET', '/auth/login');
    assert.equal(wrong_method.status, 405);
    const missing = await call(base, 'POST', '/auth/register', { body: { username: 'x', password: 'y', email: 7 } });
    assert.equal(missing.status, 422);
    assert.deepEqual(missing.json.detail.map((d) => d.loc[1]), ['email', 'invite_code']);
  });

  await t.test('account flow: register, login, invites, change password', async () => {
    const registration = { email: 'uj@example.hu', invite_code: 'VARNO-DEMO', password: 'elso-jelszo', username: 'ujjatekos' };
    const first = await call(base, 'POST', '/auth/register', { body: registration });
    assert.equal(first.status, 201);
    assert.ok(first.encrypted);
    assert.ok(/^[0-9]+$/.test(first.headers['x-varno-resp-ts']));

    for (const [change, status, detail] of [
      [{}, 409, 'Username already taken'],
      [{ username: 'UJJATEKOS' }, 409, 'Username already taken'],
      [{ username: 'masik' }, 409, 'Email already registered'],
      [{ username: 'masik', email: 'm@example.hu', invite_code: 'VARNO-NINCS' }, 400, 'Invalid invite code'],
      [{ username: '', email: 'm@example.hu' }, 400, 'Username, email and password are required'],
    ]) {
      const res = await call(base, 'POST', '/auth/register', { body: { ...registration, ...change } });
      assert.deepEqual([res.status, res.json], [status, { detail }], JSON.stringify(change));
    }

    const refused = await call(base, 'POST', '/auth/login', { body: { password: 'rossz', username: 'demo' } });
    assert.deepEqual([refused.status, refused.json], [401, { detail: 'Incorrect username or password' }]);

    const demo = await call(base, 'POST', '/auth/login', { body: { password: 'demo1234', username: 'DEMO' } });
    assert.equal(demo.status, 200);
    assert.equal(demo.json.username, 'demo');
    assert.equal(demo.json.invite_code, 'VARNO-DEMO');
    assert.equal(demo.json.invited_count, 1);
    assert.deepEqual(demo.json.invited_users, [{ username: 'ujjatekos', last_login: null }]);
    assert.match(demo.json.access_token, /^[\x21-\x7e]+$/);

    const newcomer = await call(base, 'POST', '/auth/login', { body: { password: 'elso-jelszo', username: 'ujjatekos' } });
    assert.equal(newcomer.status, 200);
    assert.deepEqual([newcomer.json.invited_count, newcomer.json.invited_users], [0, []]);
    assert.notEqual(newcomer.json.invite_code, 'VARNO-DEMO');

    const invites = await call(base, 'GET', '/auth/invites', { token: demo.json.access_token });
    assert.equal(invites.status, 200);
    assert.equal(invites.json.invite_code, 'VARNO-DEMO');
    assert.equal(invites.json.invited_users[0].username, 'ujjatekos');
    assert.equal(invites.json.invited_users[0].last_login, new Date(invites.json.invited_users[0].last_login).toISOString());

    const token = newcomer.json.access_token;
    for (const [auth, body, status, detail] of [
      [undefined, { current_password: 'elso-jelszo', new_password: 'masodik' }, 401, 'Not authenticated'],
      ['', { current_password: 'elso-jelszo', new_password: 'masodik' }, 401, 'Invalid or expired token'],
      [token, { current_password: 'rossz', new_password: 'masodik' }, 400, 'Current password is incorrect'],
      [token, { current_password: 'elso-jelszo', new_password: '' }, 400, 'New password must not be empty'],
    ]) {
      const res = await call(base, 'POST', '/auth/change-password', { body, token: auth });
      assert.deepEqual([res.status, res.json], [status, { detail }], `${auth} ${JSON.stringify(body)}`);
    }
    const changed = await call(base, 'POST', '/auth/change-password', { body: { current_password: 'elso-jelszo', new_password: 'masodik' }, token });
    assert.deepEqual([changed.status, typeof changed.json.message], [200, 'string']);
    const old_password = await call(base, 'POST', '/auth/login', { body: { password: 'elso-jelszo', username: 'ujjatekos' } });
    assert.equal(old_password.status, 401);
    const new_password = await call(base, 'POST', '/auth/login', { body: { password: 'masodik', username: 'ujjatekos' } });
    assert.equal(new_password.status, 200);

    const [seen] = await server.requests({ path: '/auth/change-password', since: 0 }).then((all) => all.filter((r) => r.answer.status === 200));
    assert.equal(seen.plaintext, sorted_json({ new_password: 'masodik', current_password: 'elso-jelszo' }));
    assert.equal(header_of(seen, 'authorization'), `Bearer ${token}`);
  });

  await t.test('catalogue needs a token unless configured, and names its own address', async () => {
    const anonymous = await call(base, 'GET', '/games');
    assert.deepEqual([anonymous.status, anonymous.json], [401, { detail: 'Not authenticated' }]);
    const { json: { access_token } } = await call(base, 'POST', '/auth/login', { body: { password: 'demo1234', username: 'demo' } });
    const games = await call(base, 'GET', '/games', { token: access_token });
    assert.equal(games.status, 200);
    const fixture = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'fake-server', 'fixtures', 'games.json'), 'utf8'));
    assert.equal(games.json.length, fixture.length);
    for (const game of games.json) {
      assert.deepEqual(Object.keys(game).sort(), ['backup_full_game', 'cover_image_url', 'description', 'download_url',
        'executable_path', 'id', 'save_file_path', 'size_mb', 'slug', 'title', 'version']);
      assert.ok(game.download_url.startsWith(`${base}/files/`), game.download_url);
    }

    await server.config({ routes: { 'GET /games': { token: false, answer: 'plain' } } });
    await server.set_games([{ slug: 'egy', version: '1' }]);
    const plain = await call(base, 'GET', '/games');
    assert.deepEqual([plain.status, plain.encrypted, plain.json], [200, false, [{ slug: 'egy', version: '1' }]]);
    assert.equal(plain.headers['x-varno-resp-ts'], undefined);
  });

  await t.test('scripted answers', async (st) => {
    const login = { body: { password: 'x', username: 'y' } };
    const raw_login = async () => send(base, 'POST', '/auth/login', { headers: launcher_headers({ ts: now_ts() }), body: seal('{"password":"x","username":"y"}', now_ts()) });

    await st.test('status, body, reason, headers and mode', async () => {
      await server.scenario([
        { match: { path: '/auth/login' }, status: 503, reason: 'Karbantartás', body: { detail: 'szünet' }, headers: { 'X-Extra': 'igen' }, mode: 'plain' },
        { match: { method: 'POST', path: '/auth/login' }, status: 200, body: { access_token: 't' } },
      ]);
      const first = await call(base, 'POST', '/auth/login', login);
      assert.deepEqual([first.status, first.reason, first.encrypted, first.json, first.headers['x-extra']],
        [503, 'Karbantartás', false, { detail: 'szünet' }, 'igen']);
      const second = await call(base, 'POST', '/auth/login', login);
      assert.deepEqual([second.status, second.encrypted, second.json], [200, true, { access_token: 't' }]);
      const third = await call(base, 'POST', '/auth/login', login);
      assert.equal(third.json.detail, 'Incorrect username or password');
      const seen = await server.requests({ path: '/auth/login' });
      assert.deepEqual(seen.map((r) => r.scripted), [true, true, false]);
    });

    await st.test('matching by path leaves other routes alone; times repeats', async () => {
      await server.scenario({ match: { path: '/games' }, status: 500, body: [], times: 2 });
      assert.equal((await call(base, 'POST', '/auth/login', login)).status, 401);
      assert.equal((await call(base, 'GET', '/games')).status, 500);
      assert.equal((await call(base, 'GET', '/games')).status, 500);
      assert.equal((await call(base, 'GET', '/games')).status, 401);
    });

    await st.test('a refused request does not use up the script', async () => {
      await server.scenario({ status: 200, body: {} });
      const res = await send(base, 'GET', '/games', { headers: launcher_headers({ change: { 'x-varno-signature': '0'.repeat(64) } }) });
      assert.equal(res.status, 401);
      assert.equal((await server.pending_scenarios()).length, 1);
    });

    await st.test('envelope faults', async () => {
      await server.scenario([
        { body: { a: 1 }, wrong_tag: true },
        { body: { a: 2 }, omit_resp_ts: true },
        { body: { a: 3 }, omit_resp_ts: true, aad: '' },
        { raw: 'nem json', resp_ts: '42' },
        { body: { a: 5 }, envelope_patch: { v: 300, extra: true } },
        { raw: '', headers: { 'X-Varno-Encrypted': '1' }, mode: 'plain' },
      ]);
      const wrong_tag = await raw_login();
      assert.throws(() => unseal(wrong_tag.body.toString(), wrong_tag.headers['x-varno-resp-ts']));
      const env = JSON.parse(wrong_tag.body);
      const data = Buffer.from(env.d, 'base64');
      data[data.length - 1] ^= 0x01;
      assert.equal(unseal(JSON.stringify({ ...env, d: data.toString('base64') }), wrong_tag.headers['x-varno-resp-ts']), '{"a":1}');

      const no_ts = await raw_login();
      assert.equal(no_ts.headers['x-varno-resp-ts'], undefined);
      assert.equal(no_ts.headers['x-varno-encrypted'], '1');
      assert.throws(() => unseal(no_ts.body.toString(), ''));

      const empty_aad = await raw_login();
      assert.equal(unseal(empty_aad.body.toString(), ''), '{"a":3}');

      const not_json = await raw_login();
      assert.equal(not_json.headers['x-varno-resp-ts'], '42');
      assert.equal(unseal(not_json.body.toString(), '42'), 'nem json');

      const patched = await raw_login();
      const patched_env = JSON.parse(patched.body);
      assert.deepEqual([patched_env.v, patched_env.extra], [300, true]);
      assert.equal(unseal(patched.body.toString(), patched.headers['x-varno-resp-ts']), '{"a":5}');

      const empty = await raw_login();
      assert.deepEqual([empty.status, empty.headers['x-varno-encrypted'], empty.body.length], [200, '1', 0]);
    });

    await st.test('delay holds the answer back; drop and hang end without one', async () => {
      await server.scenario([{ delay_ms: 1500, body: { late: true }, mode: 'plain' }]);
      const delayed = call(base, 'GET', '/games');
      let pending;
      do pending = await server.requests({ path: '/games' }); while (pending.length === 0);
      assert.equal(pending[0].answer, null);
      assert.deepEqual((await delayed).json, { late: true });

      await server.scenario([{ drop: true }, { hang: true }]);
      await assert.rejects(call(base, 'GET', '/games'), /socket hang up|ECONNRESET/);
      const hung = assert.rejects(call(base, 'GET', '/games'), /socket hang up|ECONNRESET/);
      do pending = await server.requests({ path: '/games' }); while (pending.length < 3);
      assert.equal(pending[2].answer, null);
      await server.reset(); // lets go of held connections
      await hung;
    });

    await st.test('body cut short after some bytes', async () => {
      await server.scenario({ raw: 'x'.repeat(1000), mode: 'plain', drop_after_bytes: 10 });
      await assert.rejects(send(base, 'GET', '/games', { headers: launcher_headers() }), /aborted|ECONNRESET/);
    });

    await st.test('unknown scenario keys are refused', async () => {
      await assert.rejects(server.scenario({ staus: 200 }), /400/);
    });
  });

  await t.test('package files, with and without Content-Length', async () => {
    const whole = await send(base, 'GET', '/files/csillagfuto-1.0.1.zip', { headers: { 'user-agent': UA } });
    assert.deepEqual([whole.status, whole.headers['content-length'], whole.headers['transfer-encoding']],
      [200, String(package_bytes.length), undefined]);
    assert.ok(whole.body.equals(package_bytes));
    const chunked = await send(base, 'GET', '/files/csillagfuto-1.0.1.zip?chunked=1');
    assert.deepEqual([chunked.headers['content-length'], chunked.headers['transfer-encoding']], [undefined, 'chunked']);
    assert.ok(chunked.body.equals(package_bytes));
    for (const name of ['nincs.zip', '..', '%2e%2e', '..%2Fvectors']) {
      assert.equal((await send(base, 'GET', `/files/${name}`)).status, 404, name);
    }
    await server.scenario({ match: { path: '/files/csillagfuto-1.0.1.zip' }, status: 404, reason: 'Eltűnt', mode: 'plain', body: {} });
    const scripted = await send(base, 'GET', '/files/csillagfuto-1.0.1.zip');
    assert.deepEqual([scripted.status, scripted.reason], [404, 'Eltűnt']);
  });
});

test('command line refuses a secret that is not 64 bytes', async () => {
  const child = spawn(process.execPath, [SERVER_JS, '--port', '0', '--secret-hex', 'abcd'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  assert.equal(code, 2);
  assert.equal(out, '');
});
