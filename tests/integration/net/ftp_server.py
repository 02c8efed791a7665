"""An FTP server for the tests: pyftpdlib on 127.0.0.1, on a port the system picks.

usage: ftp_server.py ROOT USER PASSWORD [UPLOADS]
Anonymous users read ROOT; USER with PASSWORD may also write. Prints "listening on PORT".
With UPLOADS, each upload's end is added to that file: "received NAME" or "incomplete NAME".
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    uploads = sys.argv[4] if len(sys.argv) > 4 else None
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)
    authorizer.add_user(user, password, root, perm="elradfmw")
    class Handler(FTPHandler):
        def record(self, outcome, path):
            if uploads:
                with open(uploads, "a") as out:
                    out.write("%s %s\n" % (outcome, os.path.basename(path)))

        def on_file_received(self, file):
            self.record("received", file)

        def on_incomplete_file_received(self, file):
            self.record("incomplete", file)

    handler = Handler
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)
    print("listening on", server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
