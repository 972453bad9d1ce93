#!/usr/bin/env python3
"""Fails when a binary holds the signing secret or the server address in plain form.

usage: check_compiled_secret.py BINARY SECRET_HEX SERVER_BASE
The secret must not appear as its hex text (either case) nor as its 64 raw bytes, and the address
must not appear as text: both are meant to exist only in masked form.
"""
import sys

binary, secret_hex, server_base = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(binary, "rb").read()
needles = {
    "secret as lower-case hex": secret_hex.lower().encode(),
    "secret as upper-case hex": secret_hex.upper().encode(),
    "secret's first half as hex": secret_hex.lower()[:32].encode(),
    "secret as raw bytes": bytes.fromhex(secret_hex),
    "secret's first 16 raw bytes": bytes.fromhex(secret_hex)[:16],
    "server base address": server_base.encode(),
}
found = [name for name, needle in needles.items() if needle in data]
if found:
    print(f"{binary}: found {', '.join(found)}")
    sys.exit(1)
print(f"{binary}: no plain secret or address")
