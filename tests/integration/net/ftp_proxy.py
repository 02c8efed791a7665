"""An FTP proxy of the tests' own, on 127.0.0.1 and a port the system picks.

usage: ftp_proxy.py [FOLDER]   (FOLDER is not used)
It understands both login styles: "USER name@host:port" and "OPEN host:port" followed by
"USER name". Once the target answers, it relays the control connection both ways; the data
connections go straight between client and server. Prints "listening on PORT".
"""
import socket
import threading


def read_line(conn):
    line = b""
    while not line.endswith(b"\n"):
        byte = conn.recv(1)
        if not byte:
            raise ConnectionError("client left")
        line += byte
    return line.decode("latin-1").rstrip("\r\n")


def read_reply(conn):
    """The target's reply, multi-line replies included, as raw bytes."""
    reply = b""
    first = None
    while True:
        line = b""
        while not line.endswith(b"\n"):
            byte = conn.recv(1)
            if not byte:
                raise ConnectionError("server left")
            line += byte
        reply += line
        first = first or line[:3]
        if line[:3] == first and line[3:4] != b"-":
            return reply


def connect(target):
    host, _, port = target.rpartition(":")
    return socket.create_connection((host, int(port)), timeout=10)


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client):
    try:
        client.sendall(b"220 test proxy ready\r\n")
        line = read_line(client)
        if line.startswith("OPEN "):
            server = connect(line[5:])
            read_reply(server)
            client.sendall(b"220 connected\r\n")
            user = read_line(client)
        elif line.startswith("USER ") and "@" in line:
            name, _, target = line[5:].rpartition("@")
            server = connect(target)
            read_reply(server)
            user = "USER " + name
        else:
            client.sendall(b"500 tell me the server first\r\n")
            client.close()
            return
        server.settimeout(None)
        server.sendall(user.encode("latin-1") + b"\r\n")
        threading.Thread(target=pump, args=(server, client), daemon=True).start()
        pump(client, server)
    except (OSError, ValueError):
        client.close()


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(5)
    print("listening on", listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
