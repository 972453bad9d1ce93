// The launcher's ground floor through varno-devhost: dispatch, refusals, window commands, the store
// at start-up, and the page served with its bridge.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startDevhost, tempGamesRoot } = require('./support/devhost');

test('unknown command names are refused with the name as sent', async (t) => {
  const host = await startDevhost();
  t.after(() => host.stop());
  for (const name of ['Login', 'minimize_window ', 'MINIMIZE_WINDOW', '']) {
    const answer = await host.invoke(name, {});
    assert.equal(answer.status, 422);
    assert.equal(answer.text, `Command ${name} not found`);
  }
  assert.deepEqual(await host.window(), { minimized: 0, maximized: false, closed: false });
});

test('window commands answer null and change the recorded window', async (t) => {
  const host = await startDevhost();
  t.after(() => host.stop());
  assert.equal((await host.invoke('minimize_window')).text, 'null');
  assert.equal((await host.invoke('toggle_maximize')).text, 'null');
  assert.deepEqual(await host.window(), { minimized: 1, maximized: true, closed: false });
  assert.equal((await host.invoke('toggle_maximize', { extra: 1 })).text, 'null');
  assert.deepEqual(await host.window(), { minimized: 1, maximized: false, closed: false });
  assert.equal((await host.invoke('close_window')).text, 'null');
  assert.deepEqual(await host.window(), { minimized: 1, maximized: false, closed: true });
});

test('a first start writes an empty store', async (t) => {
  const root = path.join(tempGamesRoot(), 'not', 'yet', 'there');
  const host = await startDevhost({ gamesRoot: root });
  t.after(() => host.stop());
  assert.equal(fs.readFileSync(path.join(root, 'installed_games.json'), 'utf8'), '{}');
});

test('an unreadable store loads empty and is kept aside', async (t) => {
  const cases = {
    'byte-order mark': '\uFEFF{}',
    'array top level': '[]',
    'trailing text': '{}\n{}',
    'duplicated key in an entry':
      '{"abc":{"version":"1","install_dir":"/x","executable_path":"a","executable_path":"b"}}',
  };
  for (const [name, text] of Object.entries(cases)) {
    const root = tempGamesRoot();
    fs.writeFileSync(path.join(root, 'installed_games.json'), text);
    const host = await startDevhost({ gamesRoot: root });
    host.stop();
    assert.equal(fs.readFileSync(path.join(root, 'installed_games.json.unreadable'), 'utf8'), text, name);
    assert.equal(fs.existsSync(path.join(root, 'installed_games.json')), false, name);
  }
});

test('the page is served with the global API defined before its own script', async (t) => {
  const host = await startDevhost();
  t.after(() => host.stop());
  const page = await (await fetch(host.base + '/')).text();
  const api = page.indexOf('window.__VARNO__ = {');
  assert.ok(api > 0);
  assert.ok(api < page.indexOf('window.__VARNO__.core.invoke'));
  assert.match(page, /data-varno-drag-region/);
});
