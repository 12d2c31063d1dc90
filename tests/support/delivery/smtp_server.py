#!/usr/bin/python3
"""A local SMTP server for the delivery tests (aiosmtpd), on 127.0.0.1 only.

Offers STARTTLS with the given certificate (unless --no-starttls) and AUTH LOGIN (unless
--no-login), requires TLS before AUTH, and stores every accepted mail as N.eml with a summary
N.json (decoded by Python's email package). Prints its port on the first line of standard output.
"""
import argparse
import asyncio
import email
import email.header
import email.policy
import hashlib
import json
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--out", required=True)
parser.add_argument("--user", default="backup@example.com")
parser.add_argument("--password", default="secret")
parser.add_argument("--no-starttls", action="store_true")
parser.add_argument("--no-login", action="store_true")
args = parser.parse_args()


def decoded(value):
    return str(email.header.make_header(email.header.decode_header(value or "")))


def summary(raw, envelope):
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    name, address = email.utils.parseaddr(msg["From"])
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        entry = {
            "type": part.get_content_type(),
            "encoding": (part.get("Content-Transfer-Encoding") or "").lower(),
            "size": len(payload),
            "sha256": hashlib.sha256(payload).hexdigest(),
        }
        filename = part.get_param("filename", header="content-disposition")
        if filename is not None:
            entry["filename"] = decoded(filename)
        else:
            entry["text"] = payload.decode(part.get_content_charset() or "utf-8")
        parts.append(entry)
    return {
        "mail_from": envelope.mail_from,
        "rcpt_tos": envelope.rcpt_tos,
        "subject": decoded(msg["Subject"]),
        "from_name": decoded(name),
        "from_address": address,
        "to": msg["To"],
        "content_type": msg.get_content_type(),
        "parts": parts,
    }


class Handler:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Handler.count += 1
        base = os.path.join(args.out, str(Handler.count))
        raw = envelope.original_content or envelope.content
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump(summary(raw, envelope), f, ensure_ascii=False)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login.decode() == args.user
          and auth_data.password.decode() == args.password)
    return AuthResult(success=ok, handled=False)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(args.cert, args.key)


def factory():
    kwargs = dict(hostname="localhost", authenticator=authenticate, auth_require_tls=True,
                  auth_required=True)
    if not args.no_starttls:
        kwargs.update(tls_context=context, require_starttls=True)
    if args.no_login:
        kwargs["auth_exclude_mechanism"] = ["LOGIN"]
    return SMTP(Handler(), **kwargs)


async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
