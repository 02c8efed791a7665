"""Reads a mail text with Python's own parser and prints what a mail program would see.

Output, one item a line: "defects N", then "header NAME: VALUE" for From, To, Cc, Subject,
then per leaf part "part TYPE|CHARSET|FILENAME|HEX" with the decoded payload bytes in hex;
a message without MIME gives "uu NAME|HEX" per uuencoded file instead.
"""
import binascii
import email
import email.policy
import sys


def uuencoded_files(text: bytes) -> list:
    """The files of "begin 600 NAME" blocks, as "uu NAME|HEX" items."""
    items = []
    lines = text.split(b"\r\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith(b"begin 600 "):
            name = lines[i][len(b"begin 600 "):].decode("utf-8")
            data = b""
            i += 1
            while i < len(lines) and lines[i] != b"end":
                data += binascii.a2b_uu(lines[i])
                i += 1
            items.append(f"uu {name}|{data.hex()}")
        i += 1
    return items


def main() -> None:
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    out = []
    defects = len(msg.defects) + sum(len(p.defects) for p in msg.walk())
    out.append(f"defects {defects}")
    for name in ("From", "To", "Cc", "Subject"):
        if name in msg:
            out.append(f"header {name}: {msg[name]}")
    if "Mime-Version" not in msg:
        out.extend(uuencoded_files(msg.get_payload(decode=True) or b""))
        sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
        return
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        out.append("part {}|{}|{}|{}".format(part.get_content_type(),
                                              part.get_content_charset() or "",
                                              part.get_filename() or "", payload.hex()))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


main()
