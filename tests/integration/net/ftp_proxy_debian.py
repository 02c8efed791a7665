"""Debian's ftp-proxy for the tests, on 127.0.0.1 and a port the system picks.

usage: ftp_proxy_debian.py FOLDER
ftp-proxy cannot pick its own port, so this script listens and hands every connection to
"ftp-proxy -i" (its inetd mode), with a configuration in FOLDER that accepts
"USER name@host:port". Prints "listening on PORT"; SIGTERM stops it and its proxies.
"""
import os
import signal
import socket
import subprocess
import sys

CONFIG = """[-Global-]
DestinationAddress 127.0.0.1
AllowMagicUser yes
ForceMagicUser yes
LogDestination {log}
"""


def main():
    config = os.path.join(sys.argv[1], "ftp-proxy.conf")
    with open(config, "w") as out:
        # Its own log in the test's folder: ftp-proxy renames an existing log file aside at
        # start, so a shared path such as /dev/null would be taken from the whole machine.
        out.write(CONFIG.format(log=os.path.join(sys.argv[1], "ftp-proxy.log")))
    children = []

    def stop(*_):
        for child in children:
            if child.poll() is None:
                child.kill()
                child.wait()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(5)
    print("listening on", listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        children.append(subprocess.Popen(
            ["/usr/sbin/ftp-proxy", "-i", "-f", config],
            stdin=client.fileno(), stdout=client.fileno(), stderr=subprocess.DEVNULL))
        client.close()


if __name__ == "__main__":
    main()
