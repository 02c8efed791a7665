"""The update server for the download tests: http.server on 127.0.0.1, on a port the system picks.

usage: update_server.py REPLY REQUESTS
Answers every GET with the bytes of the file REPLY (read at each request) and appends the
request target to REQUESTS, one a line. Prints "listening on PORT".
"""
import http.server
import sys


def main():
    reply, requests = sys.argv[1:3]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(requests, "a", encoding="latin-1") as log:
                log.write(self.path + "\n")
            with open(reply, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; charset=windows-1250")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print("listening on", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
