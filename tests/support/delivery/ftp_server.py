#!/usr/bin/python3
"""A local FTP server for the delivery tests (pyftpdlib), on 127.0.0.1 only.

Prints its port on the first line of standard output, then serves until killed.
Every command it receives goes into --log (the password's argument blanked).
"""
import argparse
import logging
import sys

import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--user", default="backup")
parser.add_argument("--password", default="secret")
parser.add_argument("--perm", default="elradfmwMT")
parser.add_argument("--log", required=True)
parser.add_argument("--no-utf8", action="store_true", help="FEAT without UTF8; names in GBK")
parser.add_argument("--opts-utf8-reply", default="", help="reply to OPTS UTF8 ON, e.g. '200 OK'")
parser.add_argument("--nlst-fail", default="", help="reply text of a refused NLST")
parser.add_argument("--echo-password", action="store_true",
                    help="a refused login quotes the password: 530 Login incorrect: PASS <password>")
parser.add_argument("--reply", action="append", default=[],
                    help="a command answered with this reply instead of being carried out, "
                         "e.g. 'STOR 452 Insufficient storage space.'; after a 421 the server "
                         "closes the connection")
args = parser.parse_args()
scripted = dict(r.split(" ", 1) for r in args.reply)

log = open(args.log, "a", encoding="utf-8", buffering=1)


class SparseWrites:
    """A file received, with its runs of zeros left as holes: a large archive of zeros that a
    test sends lands without the disk writing it, and reads back byte for byte the same."""

    def __init__(self, path, mode):
        append = "a" in mode
        if append or "+" in mode:
            self._file = open(path, "r+b" if os.path.exists(path) else "w+b")
            if append:
                self._file.seek(0, os.SEEK_END)
        else:
            self._file = open(path, mode)

    def write(self, chunk):
        if chunk.count(0) == len(chunk):
            self._file.seek(len(chunk), os.SEEK_CUR)
        else:
            self._file.write(chunk)
        return len(chunk)

    def close(self):
        if self._file.closed:
            return
        # A hole at the end is the file's size all the same.
        end = self._file.tell()
        self._file.flush()
        if end > os.fstat(self._file.fileno()).st_size:
            self._file.truncate(end)
        self._file.close()

    def __getattr__(self, name):
        return getattr(self._file, name)


class Files(AbstractedFS):
    def open(self, filename, mode):
        if any(m in mode for m in "wa+"):
            return SparseWrites(filename, mode)
        return super().open(filename, mode)


class Receiving(DTPHandler):
    ac_in_buffer_size = 1 << 20  # fewer turns of the loop for a large file


class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        log.write(("PASS ***" if cmd == "PASS" else line) + "\n")
        if cmd in scripted:
            self.respond(scripted[cmd])
            if scripted[cmd].startswith("421"):
                self.close_when_done()
            return
        return super().pre_process_command(line, cmd, arg)

    def handle_auth_failed(self, msg, password):
        if not args.echo_password:
            return super().handle_auth_failed(msg, password)
        self.username = ""
        self.respond("530 Login incorrect: PASS " + password)

    def ftp_FEAT(self, line):
        if not args.no_utf8:
            return super().ftp_FEAT(line)
        self.push("211-Features supported:\r\n EPSV\r\n PASV\r\n REST STREAM\r\n SIZE\r\n")
        self.respond("211 End FEAT.")

    def ftp_OPTS(self, line):
        if line.upper().startswith("UTF8") and args.opts_utf8_reply:
            self.respond(args.opts_utf8_reply)
            return
        return super().ftp_OPTS(line)

    def decode(self, data):
        return data.decode("gbk" if args.no_utf8 else "utf8", self.unicode_errors)

    def ftp_NLST(self, path):
        if args.nlst_fail:
            self.respond("550 " + args.nlst_fail)
            return
        if not args.no_utf8:
            return super().ftp_NLST(path)
        names = sorted(self.fs.listdir(path))
        data = "".join(n + "\r\n" for n in names).encode("gbk")
        self.push_dtp_data(data, cmd="NLST")
        return path


authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
Handler.authorizer = authorizer
Handler.passive_ports = None
Handler.banner = "local test server ready"
Handler.abstracted_fs = Files
Handler.dtp_handler = Receiving
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
logging.basicConfig(level=logging.WARNING)
server.serve_forever(handle_exit=True)
