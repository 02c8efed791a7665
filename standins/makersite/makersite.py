"""The maker's servers on loopback: the update server, the web root, the FTP server with the
update archives and the support upload folder, and a mail sink, in one process.

usage: /usr/bin/python3 makersite.py --ports FILE --catalogue DIR --webroot DIR
           --archives DIR --support-root DIR --mail DIR --state DIR
           [--support-user NAME --support-password PW]

Everything listens on 127.0.0.1 on ports the system picks. Once all listen, FILE holds
{"http": P1, "ftp": P2, "smtp": P3} (written whole, then renamed into place) and the same
JSON goes to standard output as one line. SIGTERM stops it cleanly (exit status 0).
Missing folders are created.

Update server: GET /upgrade/upgrade.asp?S=ID&P=... (also in the absolute form a proxy
forwards). The query is percent-escaped Windows-1250, as the maker's server reads it.
Catalogue layout, one file an installation, UTF-8 text, sent in Windows-1250:
  ID.txt    the update list of installation ID, one entry a line
            ("name;program;ftp folder;archive;yyyy/mm/...;"); the reply is "OK;" on a line
            of its own followed by these lines, each ended by CR LF. An empty file gives the
            reply "OK;" alone.
  ID.reply  when present instead, the whole reply as it is (for replies such as "ok;" or a
            refusal of the server's own words); line ends are left as written.
An ID that has neither file, or one that is not a plain name (letters, digits, "_", "-",
"."; not starting with "."), gets the refusal "Namestitev ni registrirana.".
Each HTTP request is appended to STATE/requests.jsonl as one JSON line:
  {"path": "/upgrade/upgrade.asp", "target": raw request target, "keys": [[key, value], ...]}
with the keys decoded from Windows-1250, in the order sent.

Web root: GET of any other path serves the regular file of that path under the web-root
folder; anything else (missing, a folder, a path leaving the folder) is 404.

FTP server: anonymous (any password) reads the archives folder, nothing else, and writes
nothing. The support account (when given) has the support root as home, may list and change
into folders there and read and store files only in Upload/Baze/ (created at start).
A "\\" in a path argument is taken as "/", as on the maker's Windows server, so
"CWD \\Upload\\Baze\\" works.

Mail sink: SMTP without a size limit; message N is stored in the mail folder as N.env (the
envelope: MAIL FROM on the first line, then one recipient a line), then N.eml (the message
as received, dots undone), before the final reply to DATA goes out. A recipient in the
domain "zavrnjeno.test" is refused with 550, as a server refuses an unknown mailbox.
"""
import argparse
import asyncio
import json
import logging
import os
import re
import signal
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from aiosmtpd.smtp import SMTP
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

HOST = "127.0.0.1"
CODEPAGE = "cp1250"
UPDATE_PATH = "/upgrade/upgrade.asp"
ID_KEY = "S"
REFUSAL = "Namestitev ni registrirana."
# An installation id names a catalogue file: nothing that could leave the folder.
PLAIN_ID = re.compile(r"^[A-Za-z0-9_\-][A-Za-z0-9_.\-]*$")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="The maker's servers on loopback.")
    parser.add_argument("--ports", required=True, help="file that receives the ports (JSON)")
    parser.add_argument("--catalogue", required=True, help="update lists, ID.txt or ID.reply")
    parser.add_argument("--webroot", required=True, help="files served by plain GET")
    parser.add_argument("--archives", required=True, help="anonymous FTP root (read only)")
    parser.add_argument("--support-root", required=True, help="support account's FTP home")
    parser.add_argument("--mail", required=True, help="folder of the received mail")
    parser.add_argument("--state", required=True, help="folder of requests.jsonl")
    parser.add_argument("--support-user")
    parser.add_argument("--support-password")
    args = parser.parse_args(argv)
    if (args.support_user is None) != (args.support_password is None):
        parser.error("--support-user and --support-password go together")
    return args


# --- update server and web root ---------------------------------------------------------

def catalogue_reply(catalogue, installation_id):
    """The reply text for an installation id."""
    if not PLAIN_ID.match(installation_id):
        return REFUSAL
    base = os.path.join(catalogue, installation_id)
    if os.path.isfile(base + ".reply"):
        with open(base + ".reply", encoding="utf-8", newline="") as f:
            return f.read()
    if os.path.isfile(base + ".txt"):
        with open(base + ".txt", encoding="utf-8") as f:
            lines = [line.rstrip("\r\n") for line in f]
        return "".join(line + "\r\n" for line in ["OK;"] + lines)
    return REFUSAL


def make_http_handler(args, log_lock):
    requests_log = os.path.join(args.state, "requests.jsonl")
    webroot = os.path.realpath(args.webroot)

    class Handler(BaseHTTPRequestHandler):
        server_version = "MakerSite/1.0"

        def log_message(self, fmt, *fmt_args):
            pass

        def record(self, path, keys):
            line = json.dumps({"path": path, "target": self.path, "keys": keys},
                              ensure_ascii=False)
            with log_lock, open(requests_log, "a", encoding="utf-8") as f:
                f.write(line + "\n")

        def reply(self, status, body, content_type):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            # A proxy forwards the absolute form; the origin form has no scheme.
            target = urllib.parse.urlsplit(self.path)
            # Undefined Windows-1250 bytes must not end the server: they show as U+FFFD.
            keys = urllib.parse.parse_qsl(target.query, keep_blank_values=True,
                                          encoding=CODEPAGE, errors="replace")
            path = urllib.parse.unquote(target.path, encoding=CODEPAGE, errors="replace")
            self.record(path, [list(pair) for pair in keys])
            if path.lower() == UPDATE_PATH:
                self.answer_update(dict(keys).get(ID_KEY, ""))
            else:
                self.serve_file(path)

        def answer_update(self, installation_id):
            text = catalogue_reply(args.catalogue, installation_id)
            try:
                body = text.encode(CODEPAGE)
            except UnicodeEncodeError:
                self.reply(500, b"Catalogue text outside Windows-1250", "text/plain")
                return
            self.reply(200, body, "text/plain; charset=windows-1250")

        def serve_file(self, path):
            if "\0" in path:
                self.reply(404, b"Not found", "text/plain")
                return
            local = os.path.realpath(os.path.join(webroot, path.lstrip("/")))
            inside = os.path.commonpath([webroot, local]) == webroot
            if not inside or not os.path.isfile(local):
                self.reply(404, b"Not found", "text/plain")
                return
            with open(local, "rb") as f:
                body = f.read()
            self.reply(200, body, "application/octet-stream")

    return Handler


# --- FTP server -------------------------------------------------------------------------

class BackslashFS(AbstractedFS):
    """Paths as the maker's Windows server takes them: "\\" separates folders too."""

    def ftpnorm(self, ftppath):
        return super().ftpnorm(ftppath.replace("\\", "/"))


def make_ftp_server(args):
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(os.path.realpath(args.archives), perm="elr")
    if args.support_user is not None:
        home = os.path.realpath(args.support_root)
        upload = os.path.join(home, "Upload", "Baze")
        # Listing lets the client find its way; only the upload folder gives and takes files.
        authorizer.add_user(args.support_user, args.support_password, home, perm="el")
        authorizer.override_perm(args.support_user, upload, perm="elrw", recursive=True)

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.abstracted_fs = BackslashFS
    Handler.banner = "Maker's FTP server ready."
    return FTPServer((HOST, 0), Handler)


# --- mail sink --------------------------------------------------------------------------

class MailSink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().endswith("@zavrnjeno.test"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.folder, str(self.count))
        with open(base + ".env", "w", encoding="utf-8") as f:
            f.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        with open(base + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.replace(base + ".part", base + ".eml")
        return "250 Message accepted for delivery"


class SmtpThread(threading.Thread):
    """aiosmtpd on an event loop of its own."""

    def __init__(self, folder):
        super().__init__(daemon=True)
        self.sink = MailSink(folder)
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        self.port = None
        self.error = None

    def run(self):
        asyncio.set_event_loop(self.loop)
        try:
            server = self.loop.run_until_complete(self.loop.create_server(
                lambda: SMTP(self.sink, data_size_limit=0, hostname="smtp.makersite.test"),
                HOST, 0))
        except OSError as e:
            self.error = e
            self.ready.set()
            return
        self.port = server.sockets[0].getsockname()[1]
        self.ready.set()
        self.loop.run_forever()
        server.close()
        self.loop.run_until_complete(server.wait_closed())
        self.loop.close()

    def stop(self):
        if self.ident is None:
            return
        try:
            # Queued also when the loop has yet to start; it runs first thing then.
            self.loop.call_soon_threadsafe(self.loop.stop)
        except RuntimeError:
            pass  # the loop closed already, after a failed start
        self.join()


# --- the process ------------------------------------------------------------------------

def write_ports(path, ports):
    text = json.dumps(ports)
    partial = path + ".part"
    with open(partial, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    os.replace(partial, path)
    print(text, flush=True)


def raise_exit(signum, frame):
    raise SystemExit(0)


def main(argv):
    args = parse_arguments(argv)
    logging.basicConfig(level=logging.WARNING)
    for folder in (args.catalogue, args.webroot, args.archives, args.mail, args.state,
                   os.path.join(args.support_root, "Upload", "Baze")):
        os.makedirs(folder, exist_ok=True)
    # Until everything is up, SIGTERM ends the process through the clean-ups below.
    signal.signal(signal.SIGTERM, raise_exit)

    http = ThreadingHTTPServer((HOST, 0), make_http_handler(args, threading.Lock()))
    http.daemon_threads = True
    http_thread = threading.Thread(target=http.serve_forever, daemon=True)
    smtp = SmtpThread(args.mail)
    ftp = None
    try:
        http_thread.start()
        smtp.start()
        smtp.ready.wait()
        if smtp.error is not None:
            raise smtp.error
        ftp = make_ftp_server(args)
        write_ports(args.ports, {"http": http.server_address[1],
                                 "ftp": ftp.socket.getsockname()[1],
                                 "smtp": smtp.port})
        # pyftpdlib ends its loop and closes its sockets on the SystemExit of SIGTERM.
        ftp.serve_forever(handle_exit=True)
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        if ftp is not None:
            ftp.close_all()
        if http_thread.ident is not None:
            http.shutdown()
        http.server_close()
        smtp.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
