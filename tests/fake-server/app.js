'use strict';
// The fake server's request pipeline: routing, the strict transport checks of
// signed and encrypted requests, scripted answers from the scenario queue, the
// route handlers, and the answer writer (plain JSON, sealed envelopes, raw bytes
// or files, with the faults a test may ask for). The control endpoints under
// "/__" let a test script answers, read back what arrived and reset the state.

const fs = require('node:fs');
const http = require('node:http');
const { DETAIL } = require('./texts');
const { Accounts } = require('./accounts');
const { match_route, missing_fields } = require('./routes');
const exchange = require('./exchange');

const DEFAULT_TIMESTAMP_WINDOW_S = 300;
// Headers the checks read; each must come at most once, since a repeated one
// would be read differently by different servers.
const SINGLE_HEADERS = ['user-agent', 'x-varno-timestamp', 'x-varno-signature', 'x-varno-encrypted', 'content-type', 'authorization'];
const SCENARIO_KEYS = new Set([
  'match', 'times', 'status', 'reason', 'body', 'raw', 'raw_base64', 'content_type', 'mode', 'wrong_tag',
  'omit_resp_ts', 'resp_ts', 'aad', 'envelope_patch', 'headers', 'delay_ms', 'drop', 'hang', 'drop_after_bytes',
  'chunked',
]);

function create_app({ secret, games_file, files_dir = null, demo = false }) {
  const fixture_games = JSON.parse(fs.readFileSync(games_file, 'utf8'));
  const key = exchange.envelope_key(secret);
  const state = { base_url: '', files_dir, next_seq: 1 };
  const held = new Set(); // sockets of answers that are delayed or never come
  const sockets = new Set();

  function reset() {
    state.accounts = new Accounts();
    if (demo) state.accounts.seed_demo();
    state.games = structuredClone(fixture_games);
    state.config = { timestamp_window_s: DEFAULT_TIMESTAMP_WINDOW_S, routes: {} };
    state.scenarios = [];
    state.requests = [];
    for (const socket of held) socket.destroy();
    held.clear();
  }
  reset();

  const server = http.createServer((req, res) => {
    read_body(req).then((body) => handle(req, res, body)).catch((error) => {
      try {
        res.statusMessage = undefined;
        send_json(res, 500, { detail: String(error && error.stack || error) });
      } catch {
        res.destroy();
      }
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => { sockets.delete(socket); held.delete(socket); });
  });

  async function handle(req, res, raw_body) {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname.startsWith('/__')) return control(req, res, url, raw_body);

    const record = new_record(req, url, raw_body);
    state.requests.push(record);
    const found = match_route(req.method, url.pathname);
    if (!found.route) return answer(res, record, null, { status: found.status, body: { detail: found.detail }, mode: 'plain' });
    const { route, params } = found;

    const checked = check_transport(route, req, raw_body);
    record.check = checked.refusal ? checked.refusal.body.detail : 'ok';
    record.body = checked.body ?? null;
    record.plaintext = checked.plaintext ?? null;
    if (checked.refusal) return answer(res, record, route, { ...checked.refusal, mode: 'plain' });

    const scripted = take_scenario(req.method, url.pathname);
    if (scripted) return play(req, res, record, route, scripted);

    const settings = route_settings(route);
    let user = null;
    if (settings.token) {
      const auth = state.accounts.authenticate(req.headers.authorization);
      if (auth.refusal) return answer(res, record, route, auth.refusal);
      user = auth.user;
    }
    const invalid = route.method === 'POST' && route.exchange === 'encrypted' ? missing_fields(route, checked.body) : null;
    if (invalid) return answer(res, record, route, invalid);
    const result = await route.handle({ params, body: checked.body, raw_body, user, query: url.searchParams, state });
    return answer(res, record, route, result);
  }

  function route_settings(route) {
    const override = state.config.routes[`${route.method} ${route.path}`] ?? {};
    return { token: override.token ?? route.token, answer: override.answer ?? route.answer };
  }

  // The checks a real server makes before any handler runs. Returns
  // {refusal} or {body, plaintext} with the opened request body.
  function check_transport(route, req, raw_body) {
    if (route.exchange === 'open') return {};
    const headers = headers_by_name(req.rawHeaders);
    for (const name of SINGLE_HEADERS) {
      if ((headers.get(name) ?? []).length > 1) return refuse(401, `${DETAIL.duplicate_header}: ${name}`);
    }
    const one = (name) => (headers.get(name) ?? [])[0];
    if (one('user-agent') !== exchange.USER_AGENT) return refuse(401, DETAIL.user_agent);
    const timestamp = one('x-varno-timestamp');
    if (timestamp === undefined) return refuse(401, DETAIL.timestamp_missing);
    if (!/^(0|[1-9][0-9]*)$/.test(timestamp)) return refuse(401, DETAIL.timestamp_malformed);
    const window = state.config.timestamp_window_s;
    if (window !== null) {
      const skew = BigInt(timestamp) - BigInt(Math.floor(Date.now() / 1000));
      if (skew > BigInt(window) || -skew > BigInt(window)) return refuse(401, DETAIL.timestamp_window);
    }
    if (!exchange.signature_matches(secret, timestamp, one('x-varno-signature'))) return refuse(401, DETAIL.signature_invalid);
    if (route.exchange !== 'encrypted') return {};

    if (one('x-varno-encrypted') !== '1') return refuse(401, DETAIL.encrypted_flag);
    if (one('content-type') !== 'application/json') return refuse(401, DETAIL.content_type);
    if (req.method !== 'POST') return raw_body.length === 0 ? {} : refuse(400, DETAIL.body_on_get);

    const envelope = exchange.read_request_envelope(raw_body.toString('utf8'));
    if (envelope.error) return refuse(401, DETAIL[envelope.error]);
    const opened = exchange.open(key, envelope.nonce, envelope.data, timestamp);
    if (opened === null) return refuse(401, DETAIL.envelope_open);
    let plaintext;
    let body;
    try {
      plaintext = new TextDecoder('utf-8', { fatal: true }).decode(opened);
      body = JSON.parse(plaintext);
    } catch {
      return { refusal: { status: 400, body: { detail: DETAIL.body_not_json } }, plaintext: opened.toString('utf8') };
    }
    if (exchange.canonical_json(body) !== plaintext) {
      return { refusal: { status: 400, body: { detail: DETAIL.body_not_canonical } }, body, plaintext };
    }
    return { body, plaintext };
  }

  function take_scenario(method, pathname) {
    const index = state.scenarios.findIndex(({ match }) =>
      !match || ((match.method ?? method) === method && (match.path ?? pathname) === pathname));
    if (index < 0) return null;
    const entry = state.scenarios[index];
    entry.times = (entry.times ?? 1) - 1;
    if (entry.times <= 0) state.scenarios.splice(index, 1);
    return entry;
  }

  async function play(req, res, record, route, entry) {
    record.scripted = true;
    if (entry.hang) {
      held.add(req.socket);
      return;
    }
    if (entry.delay_ms) {
      held.add(req.socket);
      await new Promise((resolve) => setTimeout(resolve, entry.delay_ms));
      if (!held.delete(req.socket)) return; // reset or stopped meanwhile
    }
    if (entry.drop) {
      record.answer = { dropped: true };
      req.socket.destroy();
      return;
    }
    return answer(res, record, route, entry);
  }

  // Writes one answer: a handler result, a refusal or a scripted entry.
  function answer(res, record, route, spec) {
    const status = spec.status ?? 200;
    const mode = spec.mode ?? (route ? route_settings(route).answer : 'plain');
    const headers = {};
    let payload;
    if (spec.file) {
      headers['Content-Type'] = spec.content_type ?? 'application/zip';
    } else {
      payload = spec.raw_base64 !== undefined ? Buffer.from(spec.raw_base64, 'base64')
        : spec.raw !== undefined ? Buffer.from(spec.raw, 'utf8')
          : Buffer.from(JSON.stringify(spec.body ?? {}), 'utf8');
      headers['Content-Type'] = spec.content_type ?? 'application/json';
      if (mode === 'encrypted') payload = seal_answer(payload, spec, headers);
    }
    for (const [name, value] of Object.entries(spec.headers ?? {})) {
      for (const existing of Object.keys(headers)) {
        if (existing.toLowerCase() === name.toLowerCase()) delete headers[existing];
      }
      if (value !== null) headers[name] = wire_text(value);
    }
    record.answer = { status, mode: spec.file ? 'file' : mode, body: spec.body ?? null };

    if (spec.file) return send_file(res, status, spec, headers);
    if (!spec.chunked) headers['Content-Length'] = payload.length;
    write_head(res, status, spec.reason, headers);
    if (spec.drop_after_bytes !== undefined) {
      res.write(payload.subarray(0, spec.drop_after_bytes), () => res.socket && res.socket.destroy());
      return;
    }
    res.end(payload);
  }

  function seal_answer(plaintext, spec, headers) {
    const resp_ts = spec.resp_ts ?? String(Math.floor(Date.now() / 1000));
    const envelope = exchange.seal(key, plaintext, spec.aad ?? resp_ts);
    if (spec.wrong_tag) {
      const data = Buffer.from(envelope.d, 'base64');
      data[data.length - 1] ^= 0x01;
      envelope.d = data.toString('base64');
    }
    Object.assign(envelope, spec.envelope_patch ?? {});
    headers['X-Varno-Encrypted'] = '1';
    if (!spec.omit_resp_ts) headers['X-Varno-Resp-Ts'] = resp_ts;
    return Buffer.from(JSON.stringify(envelope), 'utf8');
  }

  function send_file(res, status, spec, headers) {
    const size = fs.statSync(spec.file).size;
    const limit = spec.drop_after_bytes;
    if (!spec.chunked) headers['Content-Length'] = size;
    write_head(res, status, spec.reason, headers);
    if (limit === 0) {
      res.flushHeaders();
      res.socket.destroy();
      return;
    }
    const stream = fs.createReadStream(spec.file, limit === undefined ? {} : { end: limit - 1 });
    if (limit === undefined) {
      stream.pipe(res);
    } else {
      stream.on('data', (chunk) => res.write(chunk));
      stream.on('end', () => res.write('', () => res.socket && res.socket.destroy()));
    }
  }

  function new_record(req, url, raw_body) {
    const text = utf8_or_null(raw_body);
    return {
      seq: state.next_seq++,
      method: req.method,
      path: url.pathname,
      query: url.search,
      raw_headers: pairs(req.rawHeaders),
      headers: req.headers,
      body_text: text,
      body_base64: text === null ? raw_body.toString('base64') : null,
      check: null,
      body: null,
      plaintext: null,
      scripted: false,
      answer: null,
    };
  }

  async function control(req, res, url, raw_body) {
    const route = `${req.method} ${url.pathname}`;
    let input = null;
    if (raw_body.length > 0) {
      try {
        input = JSON.parse(raw_body.toString('utf8'));
      } catch {
        return send_json(res, 400, { detail: 'control body is not JSON' });
      }
    }
    switch (route) {
      case 'POST /__scenario': {
        const entries = Array.isArray(input) ? input : [input];
        const bad = entries.find((entry) => entry === null || typeof entry !== 'object'
          || Object.keys(entry).some((name) => !SCENARIO_KEYS.has(name)));
        if (bad !== undefined) return send_json(res, 400, { detail: `unknown scenario entry: ${JSON.stringify(bad)}` });
        state.scenarios.push(...entries.map((entry) => structuredClone(entry)));
        return send_json(res, 200, { pending: state.scenarios.length });
      }
      case 'GET /__scenario':
        return send_json(res, 200, state.scenarios);
      case 'GET /__requests': {
        const since = Number(url.searchParams.get('since') ?? 0);
        const path = url.searchParams.get('path');
        return send_json(res, 200, state.requests.filter((r) => r.seq > since && (path === null || r.path === path)));
      }
      case 'POST /__reset':
        reset();
        return send_json(res, 200, {});
      case 'POST /__config':
        if (input?.timestamp_window_s !== undefined) state.config.timestamp_window_s = input.timestamp_window_s;
        for (const [name, value] of Object.entries(input?.routes ?? {})) {
          state.config.routes[name] = { ...state.config.routes[name], ...value };
        }
        return send_json(res, 200, state.config);
      case 'POST /__seed':
        for (const code of input?.invite_codes ?? []) state.accounts.add_invite_code(code);
        for (const user of input?.users ?? []) state.accounts.add_user(user);
        return send_json(res, 200, {});
      case 'PUT /__games':
        state.games = input;
        return send_json(res, 200, {});
      default:
        return send_json(res, 404, { detail: DETAIL.not_found });
    }
  }

  function stop() {
    return new Promise((resolve) => {
      server.close(() => resolve());
      for (const socket of sockets) socket.destroy();
    });
  }

  return { server, state, stop };
}

// Reason phrases and scripted header values go out as their UTF-8 bytes, so a
// test can send non-ASCII ones (Node writes head text as Latin-1, byte for byte).
function wire_text(text) {
  return Buffer.from(String(text), 'utf8').toString('latin1');
}

function write_head(res, status, reason, headers) {
  if (reason === undefined) res.writeHead(status, headers);
  else res.writeHead(status, wire_text(reason), headers);
}

function refuse(status, detail) {
  return { refusal: { status, body: { detail } } };
}

function send_json(res, status, value) {
  const payload = Buffer.from(JSON.stringify(value), 'utf8');
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': payload.length });
  res.end(payload);
}

function read_body(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function headers_by_name(raw) {
  const map = new Map();
  for (let i = 0; i < raw.length; i += 2) {
    const name = raw[i].toLowerCase();
    if (!map.has(name)) map.set(name, []);
    map.get(name).push(raw[i + 1]);
  }
  return map;
}

function pairs(raw) {
  const result = [];
  for (let i = 0; i < raw.length; i += 2) result.push([raw[i], raw[i + 1]]);
  return result;
}

function utf8_or_null(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

module.exports = { create_app, DEFAULT_TIMESTAMP_WINDOW_S };
