'use strict';
// The server's half of the launcher's wire protocol: the request signature
// (HMAC-SHA256 of "{user agent}:{timestamp}" under the shared secret) and the
// AES-256-GCM envelope {"v":1,"n":...,"d":...} keyed with SHA-256 of the secret.
// Requests are read strictly, exactly in the form the launcher must write them;
// answers are sealed the way the launcher must be able to open them.

const crypto = require('node:crypto');

const USER_AGENT = 'VarnoLauncher/1.0.4 (Windows)';
const NONCE_BYTES = 12;
const TAG_BYTES = 16;

function signature_of(secret, timestamp_text) {
  return crypto.createHmac('sha256', secret).update(`${USER_AGENT}:${timestamp_text}`).digest('hex');
}

function signature_matches(secret, timestamp_text, given) {
  if (typeof given !== 'string' || !/^[0-9a-f]{64}$/.test(given)) return false;
  const expected = Buffer.from(signature_of(secret, timestamp_text), 'hex');
  return crypto.timingSafeEqual(expected, Buffer.from(given, 'hex'));
}

function envelope_key(secret) {
  return crypto.createHash('sha256').update(secret).digest();
}

// Standard alphabet with canonical padding and zero trailing bits: a text is
// accepted only when re-encoding its bytes gives the very same text.
function decode_base64_strict(text) {
  if (typeof text !== 'string' || text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null;
  const bytes = Buffer.from(text, 'base64');
  return bytes.toString('base64') === text ? bytes : null;
}

// Returns the envelope object {v, n, d}; tests may bend it before it is written.
function seal(key, plaintext, aad_text, nonce = crypto.randomBytes(NONCE_BYTES)) {
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce, { authTagLength: TAG_BYTES });
  cipher.setAAD(Buffer.from(aad_text, 'utf8'));
  const sealed = Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
  return { v: 1, n: nonce.toString('base64'), d: sealed.toString('base64') };
}

function open(key, nonce, data, aad_text) {
  if (nonce.length !== NONCE_BYTES || data.length < TAG_BYTES) return null;
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, nonce, { authTagLength: TAG_BYTES });
  decipher.setAAD(Buffer.from(aad_text, 'utf8'));
  decipher.setAuthTag(data.subarray(data.length - TAG_BYTES));
  try {
    return Buffer.concat([decipher.update(data.subarray(0, data.length - TAG_BYTES)), decipher.final()]);
  } catch {
    return null;
  }
}

// The launcher writes its envelope compactly with v, n, d in that order; any
// other shape means its writer is wrong, so it is refused rather than tolerated.
function read_request_envelope(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { error: 'envelope_form' };
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return { error: 'envelope_form' };
  const keys = Object.keys(value);
  if (keys.join(',') !== 'v,n,d' || value.v !== 1 || typeof value.n !== 'string' || typeof value.d !== 'string'
      || JSON.stringify({ v: 1, n: value.n, d: value.d }) !== text) {
    return { error: 'envelope_form' };
  }
  const nonce = decode_base64_strict(value.n);
  const data = decode_base64_strict(value.d);
  if (nonce === null || data === null) return { error: 'envelope_base64' };
  if (nonce.length !== NONCE_BYTES) return { error: 'envelope_nonce' };
  return { nonce, data };
}

function utf8_order(a, b) {
  return Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
}

// Compact JSON with every object's keys in byte order, the form the launcher's
// sorted JSON objects serialise to.
function canonical_json(value) {
  if (Array.isArray(value)) return `[${value.map(canonical_json).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const members = Object.keys(value).sort(utf8_order)
      .map((key) => `${JSON.stringify(key)}:${canonical_json(value[key])}`);
    return `{${members.join(',')}}`;
  }
  return JSON.stringify(value);
}

module.exports = {
  USER_AGENT,
  NONCE_BYTES,
  TAG_BYTES,
  signature_of,
  signature_matches,
  envelope_key,
  decode_base64_strict,
  seal,
  open,
  read_request_envelope,
  canonical_json,
};
