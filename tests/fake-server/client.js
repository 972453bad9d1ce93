'use strict';
// Test-side handle on the fake server: starts server.js as a child process on
// a free loopback port, waits for its "listening on" line, and wraps the
// control endpoints (scenarios, recorded requests, reset, config, seeding).
//
//   const { start_fake_server } = require('../fake-server/client');
//   const server = await start_fake_server({ demo: true });
//   await server.scenario([{ match: { path: '/auth/login' }, status: 401, body: { detail: 'x' } }]);
//   ... server.base_url ...; const seen = await server.requests({ path: '/auth/login' });
//   await server.stop();

const { spawn } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');

const VECTORS = path.join(__dirname, '..', 'vectors', 'crypto.json');
const STARTUP_LIMIT_MS = 15000;

// The development secret that builds use unless told otherwise.
function default_secret_hex() {
  return process.env.VARNO_SIGNING_SECRET_HEX || JSON.parse(fs.readFileSync(VECTORS, 'utf8')).secret_hex;
}

async function start_fake_server({ secret_hex = default_secret_hex(), games, files, demo = false, server_path } = {}) {
  const script = server_path ?? process.env.VARNO_FAKE_SERVER ?? path.join(__dirname, 'server.js');
  const args = [script, '--port', '0', '--secret-hex', secret_hex];
  if (games) args.push('--games', games);
  if (files) args.push('--files', files);
  if (demo) args.push('--demo');
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });

  const lines = await new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const want = demo ? 2 : 1;
    const fail = (why) => {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`fake server did not start: ${why}\n${err}`));
    };
    const timer = setTimeout(() => fail('no "listening on" line in time'), STARTUP_LIMIT_MS);
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const got = out.split('\n');
      if (got.length > want) {
        clearTimeout(timer);
        resolve(got.slice(0, want));
      }
    });
    child.on('exit', (code) => fail(`exited with ${code}`));
  });
  child.removeAllListeners('exit');
  child.stdout.removeAllListeners('data');
  child.stderr.removeAllListeners('data');
  // A crash of the server must show in the test's output, not only as refused connections.
  child.stderr.pipe(process.stderr);
  const match = /^listening on (http:\/\/127\.0\.0\.1:([0-9]+))$/.exec(lines[0]);
  if (!match) {
    child.kill('SIGKILL');
    throw new Error(`unexpected first line from fake server: ${lines[0]}`);
  }
  const base_url = match[1];
  const exited = new Promise((resolve) => child.on('exit', resolve));

  async function call(method, route, body) {
    const res = await fetch(base_url + route, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${text}`);
    return JSON.parse(text);
  }

  return {
    base_url,
    port: Number(match[2]),
    output_lines: lines,
    process: child,
    // Queues scripted answers (an entry or a list); see README.md for the keys.
    scenario: (entries) => call('POST', '/__scenario', entries),
    pending_scenarios: () => call('GET', '/__scenario'),
    // Requests received, oldest first; filter by {path} and/or {since: seq}.
    requests: ({ path: only_path, since } = {}) => {
      const query = new URLSearchParams();
      if (only_path !== undefined) query.set('path', only_path);
      if (since !== undefined) query.set('since', String(since));
      const text = query.toString();
      return call('GET', `/__requests${text ? `?${text}` : ''}`);
    },
    reset: () => call('POST', '/__reset', {}),
    config: (settings) => call('POST', '/__config', settings),
    seed: (accounts) => call('POST', '/__seed', accounts),
    set_games: (games_value) => call('PUT', '/__games', games_value),
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

// A header's value from a recorded request, matched without regard to case.
function header_of(record, name) {
  const found = record.raw_headers.find(([key]) => key.toLowerCase() === name.toLowerCase());
  return found ? found[1] : undefined;
}

module.exports = { start_fake_server, header_of, default_secret_hex };
