// The account commands through varno-devhost against the fake server: a player's whole path from
// registration to sign-out, the reading rules of every answer, the exchange's failure texts, argument
// refusals and a server that never answers. Answers are compared as raw texts, so key order counts.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startPair, invokeText, assertAllAccepted, lastRequest, header_of } = require('./support/server_flow');

const LOGIN_FAILED = 'Hibás felhasználónév vagy jelszó';
const INVITES_FAILED = 'Nem sikerült lekérni a meghívottakat.';
const DECRYPT_FAILED = 'Válasz visszafejtése sikertelen (érvénytelen kulcs vagy AAD).';
const REGISTERED = 'Fiók létrehozva. Most már beléphetsz.';

const failure = (error) => `{"error":${JSON.stringify(error)},"ok":false}`;
const signedIn = ({ username, invite_code = 'null', invited_count = '0', invited_users = '[]' }) =>
  `{"invite_code":${invite_code},"invited_count":${invited_count},"invited_users":${invited_users},"ok":true,` +
  `"username":${JSON.stringify(username)}}`;

test('register, sign in, list invites, change the password, sign in again, sign out', async (t) => {
  const { host, server } = await startPair(t);
  const at = (cmd, args) => invokeText(host, cmd, args);

  assert.equal(await at('register', { username: 'anna', email: 'anna@example.hu', password: 'régi-jelszó',
    inviteCode: 'VARNO-DEMO' }), `{"message":${JSON.stringify(REGISTERED)},"ok":true}`);
  const registered = await lastRequest(server, '/auth/register');
  assert.equal(registered.plaintext,
    '{"email":"anna@example.hu","invite_code":"VARNO-DEMO","password":"régi-jelszó","username":"anna"}');
  assert.equal(header_of(registered, 'Authorization'), undefined);

  // The server confirms the name as registered; registering did not sign anybody in.
  const anna = await at('login', { username: 'ANNA', password: 'régi-jelszó' });
  const annaLogin = await lastRequest(server, '/auth/login');
  assert.equal(annaLogin.plaintext, '{"password":"régi-jelszó","username":"ANNA"}');
  assert.equal(header_of(annaLogin, 'Authorization'), undefined);
  assert.equal(anna, signedIn({ username: 'anna', invite_code: JSON.stringify(annaLogin.answer.body.invite_code) }));

  const demo = await at('login', { username: 'demo', password: 'demo1234' });
  const demoLogin = await lastRequest(server, '/auth/login');
  const demoToken = demoLogin.answer.body.access_token;
  assert.equal(header_of(demoLogin, 'Authorization'), `Bearer ${annaLogin.answer.body.access_token}`);
  const invitedUsers = `[{"last_login":${JSON.stringify(demoLogin.answer.body.invited_users[0].last_login)},` +
    '"username":"anna"}]';
  assert.match(invitedUsers, /"last_login":"\d{4}-/);
  assert.equal(demo, signedIn({ username: 'demo', invite_code: '"VARNO-DEMO"', invited_count: '1',
    invited_users: invitedUsers }));

  const invites = `{"invite_code":"VARNO-DEMO","invited_count":1,"invited_users":${invitedUsers},"ok":true}`;
  assert.equal(await at('fetch_invites'), invites);
  assert.equal(header_of(await lastRequest(server, '/auth/invites'), 'Authorization'), `Bearer ${demoToken}`);

  // A refused login leaves the earlier player signed in.
  assert.equal(await at('login', { username: 'demo', password: 'rossz' }), failure('Incorrect username or password'));
  assert.equal(await at('fetch_invites'), invites);
  assert.equal(header_of(await lastRequest(server, '/auth/invites'), 'Authorization'), `Bearer ${demoToken}`);

  assert.equal(await at('change_password', { currentPassword: 'demo1234', newPassword: 'új-jelszó-2' }),
    '{"message":"Password changed","ok":true}');
  const changed = await lastRequest(server, '/auth/change-password');
  assert.equal(changed.plaintext, '{"current_password":"demo1234","new_password":"új-jelszó-2"}');
  assert.equal(header_of(changed, 'Authorization'), `Bearer ${demoToken}`);

  assert.equal(await at('login', { username: 'demo', password: 'demo1234' }), failure('Incorrect username or password'));
  assert.equal(await at('login', { username: 'demo', password: 'új-jelszó-2' }),
    signedIn({ username: 'demo', invite_code: '"VARNO-DEMO"', invited_count: '1', invited_users: invitedUsers }));
  const newToken = (await lastRequest(server, '/auth/login')).answer.body.access_token;
  assert.notEqual(newToken, demoToken);
  assert.equal(await at('fetch_invites'), invites);
  assert.equal(header_of(await lastRequest(server, '/auth/invites'), 'Authorization'), `Bearer ${newToken}`);

  assert.equal(await at('logout'), 'null');
  assert.equal(await at('logout'), 'null');
  assert.equal(await at('fetch_invites'), failure(INVITES_FAILED));
  const afterLogout = await lastRequest(server, '/auth/invites');
  assert.equal(header_of(afterLogout, 'Authorization'), undefined);
  assert.equal(afterLogout.answer.status, 401);
  assert.equal(await at('change_password', { currentPassword: 'új-jelszó-2', newPassword: 'x' }),
    failure('Not authenticated'));
  assert.equal(header_of(await lastRequest(server, '/auth/change-password'), 'Authorization'), undefined);

  await assertAllAccepted(server);
});

test('login answered 200 is read key by key, with defaults for what is missing or mistyped', async (t) => {
  const { host, server } = await startPair(t, { demo: false });
  const defaults = signedIn({ username: 'gabor' });
  const cases = [
    ['empty object', '{}', defaults],
    ['array', '[{"username":"x"}]', defaults],
    ['string', '"x"', defaults],
    ['count with a fraction', '{"invited_count":3.5}', defaults],
    ['count written with a fraction part', '{"invited_count":5.0}', defaults],
    ['count with an exponent', '{"invited_count":1e2}', defaults],
    ['count as a string', '{"invited_count":"5"}', defaults],
    ['count above the 64-bit range', '{"invited_count":9223372036854775808}', defaults],
    ['count below the 64-bit range', '{"invited_count":-9223372036854775809}', defaults],
    ['negative count', '{"invited_count":-3}', signedIn({ username: 'gabor', invited_count: '-3' })],
    ['largest count', '{"invited_count":9223372036854775807}',
      signedIn({ username: 'gabor', invited_count: '9223372036854775807' })],
    ['smallest count', '{"invited_count":-9223372036854775808}',
      signedIn({ username: 'gabor', invited_count: '-9223372036854775808' })],
    ['every key mistyped', '{"access_token":7,"username":["x"],"invite_code":false,"invited_users":{"a":1}}', defaults],
    ['keys in any order, users kept as sent', '{"invited_users":[1,"két",null,{"b":1,"a":2}],"invite_code":"",' +
      '"username":"Gábor","invited_count":2}',
    signedIn({ username: 'Gábor', invite_code: '""', invited_count: '2', invited_users: '[1,"két",null,{"a":2,"b":1}]' })],
  ];
  for (const [label, raw, expected] of cases) {
    await server.scenario({ match: { path: '/auth/login' }, raw });
    assert.equal(await invokeText(host, 'login', { username: 'gabor', password: 'p' }), expected, label);
  }

  // A sign-in whose answer had no token still signs in, with the empty token.
  await server.scenario([{ match: { path: '/auth/login' }, raw: '{}' }, { match: { path: '/auth/invites' }, body: {} }]);
  assert.equal(await invokeText(host, 'login', { username: 'gabor', password: 'p' }), defaults);
  assert.equal(await invokeText(host, 'fetch_invites'), '{"invite_code":null,"invited_count":0,"invited_users":[],"ok":true}');
  // The server's HTTP parser drops the trailing blank of "Bearer ".
  assert.match(header_of(await lastRequest(server, '/auth/invites'), 'Authorization'), /^Bearer ?$/);
  await assertAllAccepted(server);
});

test('login refusals answer the server detail or the fallback text', async (t) => {
  const { host, server } = await startPair(t);
  const cases = [
    ['401 with a detail', { status: 401, body: { detail: 'A fiók zárolva.' } }, 'A fiók zárolva.'],
    ['403 with an empty detail', { status: 403, body: { detail: '' } }, ''],
    ['401 with a numeric detail', { status: 401, body: { detail: 5 } }, LOGIN_FAILED],
    ['401 with an array body', { status: 401, body: [{ detail: 'x' }] }, LOGIN_FAILED],
    ['401 without a detail', { status: 401, body: { message: 'x' } }, LOGIN_FAILED],
    ['201 is not a sign-in', { status: 201, body: { access_token: 't', detail: 'Nem 200' } }, 'Nem 200'],
    ['500 in plain JSON', { status: 500, mode: 'plain', body: { detail: 'Szerverhiba' } }, 'Szerverhiba'],
  ];
  for (const [label, answer, error] of cases) {
    await server.scenario({ match: { path: '/auth/login' }, ...answer });
    assert.equal(await invokeText(host, 'login', { username: 'demo', password: 'demo1234' }), failure(error), label);
  }
  // None of those signed in.
  assert.equal(await invokeText(host, 'fetch_invites'), failure(INVITES_FAILED));
  assert.equal(header_of(await lastRequest(server, '/auth/invites'), 'Authorization'), undefined);
  await assertAllAccepted(server);
});

test('answers that cannot be read or opened give the exchange texts', async (t) => {
  const { host, server } = await startPair(t);
  const marked = (raw) => ({ mode: 'plain', headers: { 'X-Varno-Encrypted': '1' }, raw });
  const sealed = { access_token: 't', username: 'Béla', invite_code: 'K-1', invited_count: 2,
    invited_users: [{ username: 'x', last_login: null }] };
  const opened = signedIn({ username: 'Béla', invite_code: '"K-1"', invited_count: '2',
    invited_users: '[{"last_login":null,"username":"x"}]' });
  const cases = [
    ['plain body that is not JSON', { status: 502, mode: 'plain', raw: '<html>Bad Gateway</html>', content_type: 'text/html' },
      failure('JSON válasz hiba: expected value at line 1 column 1')],
    ['empty plain body', { mode: 'plain', raw: '' }, failure('JSON válasz hiba: EOF while parsing a value at line 1 column 0')],
    ['plain body with trailing text', { mode: 'plain', raw: '{"username":"x"} {}' },
      failure('JSON válasz hiba: trailing characters at line 1 column 18')],
    ['marked encrypted, empty body', marked(''),
      failure('Envelope parse hiba: EOF while parsing a value at line 1 column 0')],
    ['wrong tag', { body: sealed, wrong_tag: true }, failure(DECRYPT_FAILED)],
    ['no X-Varno-Resp-Ts', { body: sealed, omit_resp_ts: true }, failure(DECRYPT_FAILED)],
    ['sealed with another timestamp', { body: sealed, aad: '1700000000' }, failure(DECRYPT_FAILED)],
    ['data shorter than a tag', { body: sealed, envelope_patch: { d: 'AAAA' } }, failure(DECRYPT_FAILED)],
    ['nonce not Base64', { body: sealed, envelope_patch: { n: 'QR==' } }, failure('Invalid last symbol 82, offset 1.')],
    ['data not Base64', { body: sealed, envelope_patch: { d: 'QUJDRA' } }, failure('Invalid padding')],
    ['sealed plaintext empty', { raw: '' }, failure('EOF while parsing a value at line 1 column 0')],
    ['no X-Varno-Resp-Ts, sealed with nothing', { body: sealed, omit_resp_ts: true, aad: '' }, opened],
    ['envelope version 2', { body: sealed, envelope_patch: { v: 2 } }, opened],
    ['envelope with an extra member', { body: sealed, envelope_patch: { extra: [1] } }, opened],
    ['marked "true" is plain', { mode: 'plain', headers: { 'X-Varno-Encrypted': 'true' }, body: sealed }, opened],
  ];
  for (const [label, answer, expected] of cases) {
    await server.scenario({ match: { path: '/auth/login' }, ...answer });
    assert.equal(await invokeText(host, 'login', { username: 'demo', password: 'demo1234' }), expected, label);
  }

  const unreadable = [
    ['version 300', { body: sealed, envelope_patch: { v: 300 } }],
    ['negative version', { body: sealed, envelope_patch: { v: -1 } }],
    ['version as a string', { body: sealed, envelope_patch: { v: '1' } }],
    ['nonce twice', marked('{"v":1,"n":"AAAAAAAAAAAAAAAA","n":"AAAAAAAAAAAAAAAA","d":"AAAAAAAAAAAAAAAAAAAAAA=="}'),
      /^Envelope parse hiba: duplicate field `n` at line 1 column \d+$/],
    ['data missing', marked('{"v":1,"n":"AAAAAAAAAAAAAAAA"}')],
  ];
  for (const [label, answer, pattern = /^Envelope parse hiba: .+ at line \d+ column \d+$/] of unreadable) {
    await server.scenario({ match: { path: '/auth/login' }, ...answer });
    const answered = await host.invoke('login', { username: 'demo', password: 'demo1234' });
    assert.deepEqual(Object.keys(answered.value), ['error', 'ok'], label);
    assert.equal(answered.value.ok, false, label);
    assert.match(answered.value.error, pattern, label);
  }

  // A nonce of the wrong length is refused with some text of its own, and the host lives on.
  for (const nonce of [Buffer.alloc(11), Buffer.alloc(13)]) {
    await server.scenario({ match: { path: '/auth/login' }, body: sealed, envelope_patch: { n: nonce.toString('base64') } });
    const answered = await host.invoke('login', { username: 'demo', password: 'demo1234' });
    assert.equal(answered.value.ok, false);
    assert.equal(typeof answered.value.error, 'string');
    assert.notEqual(answered.value.error, '');
  }
  assert.equal(await invokeText(host, 'login', { username: 'demo', password: 'demo1234' }),
    signedIn({ username: 'demo', invite_code: '"VARNO-DEMO"' }));
  await assertAllAccepted(server);
});

test('register succeeds on 201 only', async (t) => {
  const { host, server } = await startPair(t);
  const args = { username: 'bence', email: 'bence@example.hu', password: 'jelszó', inviteCode: 'VARNO-DEMO' };
  const registered = `{"message":${JSON.stringify(REGISTERED)},"ok":true}`;
  const scripted = [
    ['200 is not a registration', { status: 200, body: { message: 'ok' } }, failure('Hiba a regisztrációnál')],
    ['200 with a detail', { status: 200, body: { detail: 'Már létezik' } }, failure('Már létezik')],
    ['500 with an array', { status: 500, body: [] }, failure('Hiba a regisztrációnál')],
    ['400 with a null detail', { status: 400, body: { detail: null } }, failure('Hiba a regisztrációnál')],
    ['201 whatever its body', { status: 201, body: [1] }, registered],
  ];
  for (const [label, answer, expected] of scripted) {
    await server.scenario({ match: { path: '/auth/register' }, ...answer });
    assert.equal(await invokeText(host, 'register', args), expected, label);
  }
  const real = [
    ['unknown invite code', { ...args, inviteCode: 'NINCS' }, failure('Invalid invite code')],
    ['name taken', { ...args, username: 'DEMO' }, failure('Username already taken')],
    ['registered', args, registered],
    ['address taken', { ...args, username: 'bence2' }, failure('Email already registered')],
  ];
  for (const [label, given, expected] of real) {
    assert.equal(await invokeText(host, 'register', given), expected, label);
  }
  for (const record of await server.requests({ path: '/auth/register' })) {
    assert.equal(header_of(record, 'Authorization'), undefined);
  }
  await assertAllAccepted(server);
});

test('change_password answers the server message or the default text', async (t) => {
  const { host, server } = await startPair(t);
  await invokeText(host, 'login', { username: 'demo', password: 'demo1234' });
  const done = (message) => `{"message":${JSON.stringify(message)},"ok":true}`;
  const cases = [
    ['message', { body: { message: 'Kész.' } }, done('Kész.')],
    ['empty object', { body: {} }, done('Jelszó sikeresen módosítva.')],
    ['array', { body: [{ message: 'x' }] }, done('Jelszó sikeresen módosítva.')],
    ['numeric message', { body: { message: 5 } }, done('Jelszó sikeresen módosítva.')],
    ['201 is a failure', { status: 201, body: { message: 'x' } }, failure('Hiba a jelszó módosításakor.')],
    ['refusal with a detail', { status: 400, body: { detail: 'Gyenge jelszó' } }, failure('Gyenge jelszó')],
    ['refusal without a detail', { status: 400, body: [] }, failure('Hiba a jelszó módosításakor.')],
  ];
  for (const [label, answer, expected] of cases) {
    await server.scenario({ match: { path: '/auth/change-password' }, ...answer });
    assert.equal(await invokeText(host, 'change_password', { currentPassword: 'demo1234', newPassword: 'uj' }),
      expected, label);
  }
  assert.equal(await invokeText(host, 'change_password', { currentPassword: 'rossz', newPassword: 'uj' }),
    failure('Current password is incorrect'));
  assert.equal(await invokeText(host, 'change_password', { currentPassword: 'demo1234', newPassword: '' }),
    failure('New password must not be empty'));
  // Changing the password leaves the session alone.
  assert.match(await invokeText(host, 'fetch_invites'), /^\{"invite_code":"VARNO-DEMO",/);
  await assertAllAccepted(server);
});

test('fetch_invites refreshes the invite data and keeps the session on a refusal', async (t) => {
  const { host, server } = await startPair(t);
  const invites = (code, count, users) => `{"invite_code":${code},"invited_count":${count},"invited_users":${users},"ok":true}`;
  const match = { path: '/auth/invites' };

  // Before any sign-in: sent without a token, and an empty session is refreshed too.
  await server.scenario({ match, body: { invited_count: 4 } });
  assert.equal(await invokeText(host, 'fetch_invites'), invites('null', 4, '[]'));
  assert.equal(header_of(await lastRequest(server, '/auth/invites'), 'Authorization'), undefined);

  await invokeText(host, 'login', { username: 'demo', password: 'demo1234' });
  const cases = [
    ['array', { body: [] }, failure(INVITES_FAILED)],
    ['404 with a detail', { status: 404, body: { detail: 'Nincs ilyen' } }, failure(INVITES_FAILED)],
    ['201 with an object', { status: 201, body: { invite_code: 'X' } }, failure(INVITES_FAILED)],
    ['object without the code', { body: {} }, invites('"VARNO-DEMO"', 0, '[]')],
    ['new code and users', { body: { invite_code: 'ÚJ-KÓD', invited_count: 2, invited_users: [{ username: 'b', last_login: null }] } },
      invites('"ÚJ-KÓD"', 2, '[{"last_login":null,"username":"b"}]')],
    ['refused after the update', { status: 500, body: {} }, failure(INVITES_FAILED)],
    ['mistyped code keeps the stored one', { raw: '{"invite_code":5,"invited_count":1.5,"invited_users":"x"}' },
      invites('"ÚJ-KÓD"', 0, '[]')],
  ];
  for (const [label, answer, expected] of cases) {
    await server.scenario({ match, ...answer });
    assert.equal(await invokeText(host, 'fetch_invites'), expected, label);
  }
  assert.equal(await invokeText(host, 'fetch_invites'), invites('"VARNO-DEMO"', 0, '[]'));
  await assertAllAccepted(server);
});

test('an answer lost on a kept-alive connection is not sent again', async (t) => {
  const { host, server } = await startPair(t);
  await invokeText(host, 'login', { username: 'demo', password: 'demo1234' });
  await server.scenario({ match: { path: '/auth/register' }, drop: true });
  const args = { username: 'csilla', email: 'csilla@example.hu', password: 'p', inviteCode: 'VARNO-DEMO' };
  assert.equal(await invokeText(host, 'register', args),
    failure(`error sending request for url (${server.base_url}/auth/register)`));
  assert.equal((await server.requests({ path: '/auth/register' })).length, 1);
});

test('mistyped or missing arguments are refused before anything is sent', async (t) => {
  const { host, server } = await startPair(t);
  const cases = [
    ['login', { username: 'demo', password: 5 },
      'invalid args `password` for command `login`: invalid type: integer `5`, expected a string'],
    ['login', { password: 'demo1234' },
      'invalid args `username` for command `login`: command login missing required key username'],
    ['login', { username: null, password: 'demo1234' },
      'invalid args `username` for command `login`: invalid type: null, expected a string'],
    ['register', { username: 'a', email: 'b', password: 'c', invite_code: 'VARNO-DEMO' },
      'invalid args `inviteCode` for command `register`: command register missing required key inviteCode'],
    ['change_password', { currentPassword: 'a', newPassword: true },
      'invalid args `newPassword` for command `change_password`: invalid type: boolean `true`, expected a string'],
    ['change_password', { current_password: 'a', new_password: 'b' },
      'invalid args `currentPassword` for command `change_password`: command change_password missing required key currentPassword'],
  ];
  for (const [cmd, args, text] of cases) {
    assert.deepEqual(await host.invoke(cmd, args), { status: 422, text, value: undefined }, `${cmd} ${JSON.stringify(args)}`);
  }
  assert.deepEqual(await server.requests(), []);
  // Keys that a command does not read are ignored.
  assert.equal(await invokeText(host, 'login', { username: 'demo', password: 'demo1234', remember: true }),
    signedIn({ username: 'demo', invite_code: '"VARNO-DEMO"' }));
});

test('a login the server never answers ends with the client time-out text', async (t) => {
  const { host, server } = await startPair(t);
  await server.scenario({ match: { path: '/auth/login' }, hang: true });
  assert.equal(await invokeText(host, 'login', { username: 'demo', password: 'demo1234' }),
    failure(`error sending request for url (${server.base_url}/auth/login): operation timed out`));
  // Nothing was signed in, and the next request goes through.
  assert.equal(await invokeText(host, 'fetch_invites'), failure(INVITES_FAILED));
  assert.equal(header_of(await lastRequest(server, '/auth/invites'), 'Authorization'), undefined);
  assert.equal(await invokeText(host, 'login', { username: 'demo', password: 'demo1234' }),
    signedIn({ username: 'demo', invite_code: '"VARNO-DEMO"' }));
});
