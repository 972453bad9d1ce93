'use strict';
// The fake server's accounts: players, their invite codes, bearer tokens, and
// the four account operations (register, login, change password, invites).
// Kept in memory only; every operation answers {status, body} the way the
// real API does, refusals carrying a `detail` text.

const crypto = require('node:crypto');
const { DETAIL } = require('./texts');

const DEMO = { username: 'demo', password: 'demo1234', email: 'demo@varno.local', invite_code: 'VARNO-DEMO' };

function hash_password(salt, password) {
  return crypto.createHash('sha256').update(salt).update(password, 'utf8').digest();
}

function new_invite_code() {
  const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  let code = 'VARNO-';
  for (const byte of crypto.randomBytes(6)) code += alphabet[byte % alphabet.length];
  return code;
}

// Names and addresses are unique regardless of letter case, as players expect.
function fold(text) {
  return text.toLowerCase();
}

class Accounts {
  #users = new Map(); // folded username -> user
  #codes = new Map(); // invite code -> owner's folded username, or null for a stand-alone code
  #tokens = new Map(); // access token -> folded username

  add_invite_code(code, owner = null) {
    this.#codes.set(code, owner === null ? null : fold(owner));
  }

  // Creates a player directly (seeding); the same rules as registration apply.
  add_user({ username, password, email = `${username}@varno.local`, invite_code = new_invite_code(), invited_by = null }) {
    const salt = crypto.randomBytes(16);
    const user = {
      username, email, salt, password_hash: hash_password(salt, password),
      invite_code, invited_by, last_login: null,
    };
    this.#users.set(fold(username), user);
    this.add_invite_code(invite_code, username);
    return user;
  }

  seed_demo() {
    this.add_user(DEMO);
  }

  register({ username, email, password, invite_code }) {
    if (username === '' || password === '' || email === '') return refusal(400, DETAIL.register_empty);
    if (!this.#codes.has(invite_code)) return refusal(400, DETAIL.invite_invalid);
    if (this.#users.has(fold(username))) return refusal(409, DETAIL.username_taken);
    for (const user of this.#users.values()) {
      if (fold(user.email) === fold(email)) return refusal(409, DETAIL.email_taken);
    }
    this.add_user({ username, email, password, invited_by: invite_code });
    return { status: 201, body: { message: 'Account created', username } };
  }

  login({ username, password }) {
    const user = this.#users.get(fold(username));
    if (!user || !password_matches(user, password)) return refusal(401, DETAIL.login_failed);
    const access_token = crypto.randomBytes(24).toString('base64url');
    this.#tokens.set(access_token, fold(user.username));
    user.last_login = new Date().toISOString();
    return {
      status: 200,
      body: { access_token, token_type: 'bearer', username: user.username, ...this.#invites_of(user) },
    };
  }

  change_password(user, { current_password, new_password }) {
    if (!password_matches(user, current_password)) return refusal(400, DETAIL.current_password_wrong);
    if (new_password === '') return refusal(400, DETAIL.new_password_empty);
    user.salt = crypto.randomBytes(16);
    user.password_hash = hash_password(user.salt, new_password);
    return { status: 200, body: { message: 'Password changed' } };
  }

  invites(user) {
    return { status: 200, body: this.#invites_of(user) };
  }

  // Resolves an Authorization header value to its player, or a refusal.
  authenticate(authorization) {
    if (authorization === undefined) return { refusal: refusal(401, DETAIL.not_authenticated) };
    const match = /^Bearer (.+)$/.exec(authorization);
    const name = match ? this.#tokens.get(match[1]) : undefined;
    const user = name === undefined ? undefined : this.#users.get(name);
    return user ? { user } : { refusal: refusal(401, DETAIL.token_invalid) };
  }

  #invites_of(user) {
    const invited_users = [...this.#users.values()]
      .filter((other) => other.invited_by === user.invite_code)
      .map((other) => ({ username: other.username, last_login: other.last_login }));
    return { invite_code: user.invite_code, invited_count: invited_users.length, invited_users };
  }
}

function password_matches(user, password) {
  return crypto.timingSafeEqual(user.password_hash, hash_password(user.salt, password));
}

function refusal(status, detail) {
  return { status, body: { detail } };
}

module.exports = { Accounts, DEMO, refusal };
