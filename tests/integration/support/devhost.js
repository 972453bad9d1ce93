// Starts varno-devhost on a free port and talks to it as the page would: invoke, events, window state.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');

const DEVHOST = process.env.VARNO_DEVHOST || path.join(__dirname, '../../../build/varno-devhost');
const SECRET_HEX = JSON.parse(fs.readFileSync(path.join(__dirname, '../../vectors/crypto.json'), 'utf8')).secret_hex;

function tempGamesRoot() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'varno-games-'));
}

// Resolves once the host prints its address. `serverBase` defaults to an address nobody listens on.
function startDevhost({ gamesRoot = tempGamesRoot(), serverBase = 'http://127.0.0.1:9', secretHex = SECRET_HEX } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(DEVHOST, ['--port', '0', '--games-root', gamesRoot, '--server-base', serverBase,
      '--secret-hex', secretHex], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.stdout.on('data', (d) => {
      out += d;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (match) resolve(new Devhost(child, match[1], gamesRoot));
    });
    child.on('exit', (code) => reject(new Error(`varno-devhost exited with ${code}: ${err}`)));
    child.on('error', reject);
  });
}

class Devhost {
  constructor(child, base, gamesRoot) {
    this.child = child;
    this.base = base;
    this.gamesRoot = gamesRoot;
  }

  // { status, text, value } where value is the parsed JSON answer of a 200.
  async invoke(cmd, args = {}) {
    const response = await fetch(`${this.base}/invoke`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ cmd, args }),
    });
    const text = await response.text();
    return { status: response.status, text, value: response.status === 200 ? JSON.parse(text) : undefined };
  }

  async window() {
    return (await fetch(`${this.base}/window`)).json();
  }

  // Collects server-sent events; resolves once the stream is open.
  events() {
    return new Promise((resolve, reject) => {
      const received = [];
      const waiters = [];
      const request = http.get(`${this.base}/events`, (response) => {
        let buffer = '';
        response.setEncoding('utf8');
        response.on('data', (chunk) => {
          buffer += chunk;
          let end;
          while ((end = buffer.indexOf('\n\n')) >= 0) {
            const block = buffer.slice(0, end);
            buffer = buffer.slice(end + 2);
            const name = /^event: (.*)$/m.exec(block);
            const data = /^data: (.*)$/m.exec(block);
            if (name && data) {
              received.push({ name: name[1], data: data[1] });
              for (const w of waiters.splice(0)) w();
            }
          }
        });
        resolve({
          received,
          // Resolves with the first event for which `match` holds, waiting for it if need be.
          async waitFor(match, timeoutMs = 20000) {
            const deadline = Date.now() + timeoutMs;
            for (;;) {
              const found = received.find(match);
              if (found) return found;
              if (Date.now() > deadline) throw new Error(`event not received; got ${JSON.stringify(received)}`);
              await new Promise((r) => { waiters.push(r); setTimeout(r, 200); });
            }
          },
          close: () => request.destroy(),
        });
      });
      request.on('error', reject);
    });
  }

  stop() {
    this.child.kill('SIGKILL');
  }
}

module.exports = { startDevhost, tempGamesRoot, SECRET_HEX };
