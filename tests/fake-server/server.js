#!/usr/bin/env node
'use strict';
// Command-line entry of the fake server API: a loopback-only stand-in for the
// launcher's server, strict about signatures and envelopes, used by the
// integration tests and for local runs. See README.md beside this file.
//
//   node server.js --port P --secret-hex HEX [--games FILE] [--files DIR] [--demo]

const path = require('node:path');
const { create_app } = require('./app');
const { DEMO } = require('./accounts');

const USAGE = 'usage: server.js --port P --secret-hex HEX(128 digits) [--games FILE] [--files DIR] [--demo]';

function parse_arguments(argv) {
  const options = { port: null, secret_hex: null, games: path.join(__dirname, 'fixtures', 'games.json'), files: null, demo: false };
  for (let i = 0; i < argv.length; ++i) {
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
      return argv[++i];
    };
    switch (argv[i]) {
      case '--port': options.port = value(); break;
      case '--secret-hex': options.secret_hex = value(); break;
      case '--games': options.games = value(); break;
      case '--files': options.files = value(); break;
      case '--demo': options.demo = true; break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (options.port === null || !/^[0-9]+$/.test(options.port) || Number(options.port) > 65535) {
    throw new Error('--port must be a number from 0 to 65535');
  }
  // The launcher's secret is exactly 64 bytes; a shorter one would silently be
  // a different HMAC key and every request would fail with a signature refusal.
  if (options.secret_hex === null || !/^[0-9a-fA-F]{128}$/.test(options.secret_hex)) {
    throw new Error('--secret-hex must be 128 hexadecimal digits (64 bytes)');
  }
  return options;
}

function main() {
  let options;
  try {
    options = parse_arguments(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`${error.message}\n${USAGE}\n`);
    process.exit(2);
  }
  const app = create_app({
    secret: Buffer.from(options.secret_hex, 'hex'),
    games_file: options.games,
    files_dir: options.files === null ? null : path.resolve(options.files),
    demo: options.demo,
  });
  app.server.on('error', (error) => {
    process.stderr.write(`fake server: ${error.message}\n`);
    process.exit(1);
  });
  app.server.listen(Number(options.port), '127.0.0.1', () => {
    app.state.base_url = `http://127.0.0.1:${app.server.address().port}`;
    let lines = `listening on ${app.state.base_url}\n`;
    if (options.demo) {
      lines += `demo account: username "${DEMO.username}", password "${DEMO.password}", invite code "${DEMO.invite_code}"\n`;
    }
    process.stdout.write(lines);
  });
  const shut_down = () => app.stop().then(() => process.exit(0));
  process.on('SIGTERM', shut_down);
  process.on('SIGINT', shut_down);
}

main();
