'use strict';
// Every `detail` text the fake server answers with, in one place so the README
// table and the server cannot drift apart. English on purpose: none of them
// can be mistaken for one of the launcher's own Hungarian fallback texts.

const DETAIL = {
  // Transport checks, always answered 401 in plain JSON.
  user_agent: 'Unknown client',
  duplicate_header: 'Duplicate header', // followed by ": " and the header name
  timestamp_missing: 'Missing request timestamp',
  timestamp_malformed: 'Malformed request timestamp',
  timestamp_window: 'Request timestamp outside the allowed window',
  signature_invalid: 'Invalid request signature',
  encrypted_flag: 'Encrypted request expected',
  content_type: 'Content-Type must be application/json',
  envelope_form: 'Malformed request envelope',
  envelope_base64: 'Invalid Base64 in request envelope',
  envelope_nonce: 'Request envelope nonce must be 12 bytes',
  envelope_open: 'Request envelope could not be decrypted',
  // Body checks, answered 400.
  body_on_get: 'Unexpected request body',
  body_not_json: 'Request body is not JSON',
  body_not_canonical: 'Request body is not compact JSON with sorted keys',
  // Routing.
  not_found: 'Not Found',
  method_not_allowed: 'Method Not Allowed',
  // Accounts.
  not_authenticated: 'Not authenticated',
  token_invalid: 'Invalid or expired token',
  login_failed: 'Incorrect username or password',
  register_empty: 'Username, email and password are required',
  invite_invalid: 'Invalid invite code',
  username_taken: 'Username already taken',
  email_taken: 'Email already registered',
  current_password_wrong: 'Current password is incorrect',
  new_password_empty: 'New password must not be empty',
};

module.exports = { DETAIL };
