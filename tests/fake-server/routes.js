'use strict';
// The route table of the fake server API. Each route says how its requests are
// checked (`exchange`), whether its handler needs a signed-in player (`token`),
// which body fields it requires, how it answers by default (`answer`), and the
// handler itself. New routes (save files, save archives) are added as rows here;
// app.js runs the checks and writes the answers.
//
// exchange: 'encrypted' — signed, flagged encrypted, JSON envelope body on POST;
//           'signed'    — signed only, body passed to the handler as raw bytes;
//           'open'      — no checks at all (package downloads carry only a user agent).
// answer:   'encrypted' | 'plain' for JSON results; results holding `file` or `raw` go as bytes.
// A handler gets {params, body, raw_body, user, query, state} and returns
// {status, body} | {status, raw, content_type} | {status, file, chunked}.

const fs = require('node:fs');
const path = require('node:path');
const { DETAIL } = require('./texts');
const { refusal } = require('./accounts');

const ROUTES = [
  {
    method: 'POST', path: '/auth/register', exchange: 'encrypted', token: false, answer: 'encrypted',
    fields: ['username', 'email', 'password', 'invite_code'],
    handle: ({ body, state }) => state.accounts.register(body),
  },
  {
    method: 'POST', path: '/auth/login', exchange: 'encrypted', token: false, answer: 'encrypted',
    fields: ['username', 'password'],
    handle: ({ body, state }) => state.accounts.login(body),
  },
  {
    method: 'POST', path: '/auth/change-password', exchange: 'encrypted', token: true, answer: 'encrypted',
    fields: ['current_password', 'new_password'],
    handle: ({ body, user, state }) => state.accounts.change_password(user, body),
  },
  {
    method: 'GET', path: '/auth/invites', exchange: 'encrypted', token: true, answer: 'encrypted',
    handle: ({ user, state }) => state.accounts.invites(user),
  },
  {
    method: 'GET', path: '/games', exchange: 'encrypted', token: true, answer: 'encrypted',
    handle: ({ state }) => ({ status: 200, body: with_base_address(state.games, state.base_url) }),
  },
  {
    method: 'GET', path: '/files/:name', exchange: 'open', token: false, answer: 'plain',
    handle: serve_file,
  },
  // Hooks for the save routes: GET/POST '/saves/:slug' (exchange 'encrypted') and
  // GET/POST '/saves/:slug/archive' (exchange 'signed', answer 'plain').
];

// Matches a method and path against the table: {route, params}, or the status
// (404 unknown path, 405 known path with another method) when nothing fits.
function match_route(method, pathname) {
  let path_known = false;
  for (const route of ROUTES) {
    const params = match_path(route.path, pathname);
    if (params === null) continue;
    path_known = true;
    if (route.method === method) return { route, params };
  }
  return path_known ? { status: 405, detail: DETAIL.method_not_allowed } : { status: 404, detail: DETAIL.not_found };
}

function match_path(pattern, pathname) {
  const want = pattern.split('/');
  const have = pathname.split('/');
  if (want.length !== have.length) return null;
  const params = {};
  for (let i = 0; i < want.length; ++i) {
    if (want[i].startsWith(':')) {
      if (have[i] === '') return null;
      try {
        params[want[i].slice(1)] = decodeURIComponent(have[i]);
      } catch {
        return null;
      }
    } else if (want[i] !== have[i]) {
      return null;
    }
  }
  return params;
}

// FastAPI-shaped 422 for body fields that are missing or not strings.
function missing_fields(route, body) {
  const wrong = (route.fields ?? []).filter((name) => typeof body?.[name] !== 'string');
  if (wrong.length === 0) return null;
  return {
    status: 422,
    body: { detail: wrong.map((name) => ({ loc: ['body', name], msg: 'field required (string)', type: 'value_error' })) },
  };
}

// Catalogue strings may hold "{base}", replaced by this server's own address so
// a fixture can point download_url at /files/ without knowing the port.
function with_base_address(value, base_url) {
  if (typeof value === 'string') return value.replaceAll('{base}', base_url);
  if (Array.isArray(value)) return value.map((item) => with_base_address(item, base_url));
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, with_base_address(item, base_url)]));
  }
  return value;
}

function serve_file({ params, query, state }) {
  const name = params.name;
  if (!state.files_dir || name === '.' || name === '..' || name.includes('/') || name.includes('\\')) {
    return refusal(404, DETAIL.not_found);
  }
  const file = path.join(state.files_dir, name);
  let stat;
  try {
    stat = fs.statSync(file);
  } catch {
    return refusal(404, DETAIL.not_found);
  }
  if (!stat.isFile()) return refusal(404, DETAIL.not_found);
  return { status: 200, file, chunked: query.get('chunked') === '1' };
}

module.exports = { ROUTES, match_route, missing_fields, with_base_address };
