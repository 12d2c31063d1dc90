#!/usr/bin/python3
"""A local stand-in for the cloud drive's open platform, on 127.0.0.1 only.

Endpoints: GET /oauth/2.0/token (authorisation code, single use; refresh token),
POST /rest/2.0/xpan/file?method=precreate|create and POST /rest/2.0/pcs/superfile2
(block upload answering a digest of its own for each block). Files are assembled from the blocks named by MD5,
their size checked, and stored below --root. Every request is logged to --root/requests.jsonl
(the query and the form's text parts). Faults are read before each request from --root/faults.json:
{"precreate": {"body": "..."}, "block": {"1": {"body": "..."}}, "create": {"body": "..."},
 "token": {"body": "..."}, "drop_block": 1}; "{query}" in the token or precreate body echoes the request's query. (drop_block closes the connection on that block).
Prints its port on the first line of standard output.
"""
import argparse
import email.parser
import email.policy
import hashlib
import json
import os
import secrets
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--code", default="good-code")
parser.add_argument("--client-id", default="k" * 32)
parser.add_argument("--client-secret", default="s" * 32)
args = parser.parse_args()

lock = threading.Lock()
state = {"codes": {args.code}, "refresh": set(), "access": set(), "uploads": {}, "blocks": {}}


def faults():
    try:
        with open(os.path.join(args.root, "faults.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def log(entry):
    with lock, open(os.path.join(args.root, "requests.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def issue_tokens():
    access, refresh = "AT" + secrets.token_hex(8), "RT" + secrets.token_hex(8)
    state["access"].add(access)
    state["refresh"].add(refresh)
    return {"access_token": access, "refresh_token": refresh, "expires_in": 2592000,
            "scope": "basic netdisk"}


def form_parts(headers, body):
    raw = b"Content-Type: " + headers["Content-Type"].encode() + b"\r\n\r\n" + body
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(raw)
    texts, files = {}, {}
    for part in msg.iter_parts():
        name = part.get_param("name", header="content-disposition")
        data = part.get_payload(decode=True)
        if part.get_filename():
            files[name] = (part.get_filename(), data)
        else:
            texts[name] = data.decode("utf-8")
    return texts, files


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def reply(self, obj_or_text, status=200):
        body = obj_or_text if isinstance(obj_or_text, str) else json.dumps(obj_or_text)
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urlparse(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        log({"method": "GET", "path": url.path, "raw_query": url.query, "query": q})
        fault = faults().get("token")
        if fault:  # "{query}" in the body echoes the request's query as it arrived
            return self.reply(fault["body"].replace("{query}", url.query), fault.get("status", 200))
        if url.path != "/oauth/2.0/token":
            return self.reply({"error": "not_found"}, 404)
        if q.get("client_id") != args.client_id or q.get("client_secret") != args.client_secret:
            return self.reply({"error": "invalid_client", "error_description": "unknown client"}, 401)
        with lock:
            if q.get("grant_type") == "authorization_code":
                if q.get("code") not in state["codes"] or q.get("redirect_uri") != "oob":
                    return self.reply({"error": "invalid_grant",
                                       "error_description": "authorization code is invalid or expired"}, 400)
                state["codes"].discard(q["code"])
                return self.reply(issue_tokens())
            if q.get("grant_type") == "refresh_token":
                if q.get("refresh_token") not in state["refresh"]:
                    return self.reply({"error": "expired_token",
                                       "error_description": "refresh token has been used"}, 400)
                state["refresh"].discard(q["refresh_token"])
                return self.reply(issue_tokens())
        return self.reply({"error": "unsupported_grant_type", "error_description": "?"}, 400)

    def do_POST(self):
        url = urlparse(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        texts, files = form_parts(self.headers, body)
        log({"method": "POST", "path": url.path, "query": q, "form": texts,
             "files": {k: [v[0], len(v[1])] for k, v in files.items()}})
        f = faults()
        if q.get("access_token") not in state["access"]:
            return self.reply({"errno": -6, "error_code": 111, "error_msg": "Access token invalid"})
        method = q.get("method")
        if url.path == "/rest/2.0/xpan/file" and method == "precreate":
            if "precreate" in f:
                return self.reply(f["precreate"]["body"].replace("{query}", url.query))
            upload_id = "UP" + secrets.token_hex(6)
            with lock:
                state["uploads"][upload_id] = {"path": texts["path"], "size": int(texts["size"])}
            return self.reply({"errno": 0, "path": texts["path"], "uploadid": upload_id,
                               "return_type": 1, "block_list": list(range(len(json.loads(texts["block_list"]))))})
        if url.path == "/rest/2.0/pcs/superfile2" and method == "upload":
            seq = q.get("partseq")
            if str(f.get("drop_block")) == seq:
                self.close_connection = True
                self.wfile.flush()
                self.connection.shutdown(2)
                return
            if seq in f.get("block", {}):
                return self.reply(f["block"][seq]["body"])
            if q.get("uploadid") not in state["uploads"] or "file" not in files:
                return self.reply({"error_code": 31299, "error_msg": "bad upload"})
            data = files["file"][1]
            # The platform's own block digest, which differs from the local one: only the
            # returned values assemble the file.
            md5 = hashlib.md5(b"block:" + data).hexdigest()
            with lock:
                state["blocks"][md5] = data
            return self.reply({"md5": md5, "request_id": 1})
        if url.path == "/rest/2.0/xpan/file" and method == "create":
            if "create" in f:
                return self.reply(f["create"]["body"])
            upload = state["uploads"].get(texts.get("uploadid"))
            if upload is None or upload["path"] != texts["path"]:
                return self.reply({"errno": 31363})
            md5s = json.loads(texts["block_list"])
            if any(m not in state["blocks"] for m in md5s):
                return self.reply({"errno": 31363})
            data = b"".join(state["blocks"][m] for m in md5s)
            if len(data) != int(texts["size"]) or len(data) != upload["size"]:
                return self.reply({"errno": 31363})
            target = os.path.join(args.root, "drive", texts["path"].lstrip("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(data)
            return self.reply({"errno": 0, "path": texts["path"], "size": len(data)})
        return self.reply({"errno": 2})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
