"""Reads MailboxExtract's message files back with Python's own MIME parser, for the tests.

ReadMessageFiles.py <folder> <audio folder>

For every file of the folder prints one line "FILE<tab>name<tab>line ends<tab>defects"
(line ends: "crlf" when every line ends in CR LF, else "bare-lf"), then one line per header
"H<tab>name<tab>value", the value decoded (RFC 2047) and unfolded, as UTF-8 in hex, and
writes the decoded body of a ".msg" file to "<audio folder>/<name>.wav".
"""

import email
import email.header
import os
import sys


def line_ends(data):
    lines = data.split(b"\n")
    if lines[-1] != b"":
        return "bare-lf"
    return "crlf" if all(line.endswith(b"\r") for line in lines[:-1]) else "bare-lf"


def main():
    folder, audio = sys.argv[1], sys.argv[2]
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        message = email.message_from_bytes(data)
        print("FILE", name, line_ends(data), len(message.defects), sep="\t")
        for key, raw in message.items():
            value = str(email.header.make_header(email.header.decode_header(raw)))
            print("H", key, value.encode("utf-8").hex(), sep="\t")
        if name.endswith(".msg"):
            with open(os.path.join(audio, name + ".wav"), "wb") as f:
                f.write(message.get_payload(decode=True))


if __name__ == "__main__":
    main()
