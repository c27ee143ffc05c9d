"""Plays the running program for a later launch: holds the single-instance
lock and answers on its socket the way the program's message window does.

    holder.py RUNTIME_DIR APP_ID

Prints "ready" once both exist, then serves until it is terminated. Every
message is read to its end (message, then the activation frame) and answered
with 1, as the running program answers a launch it accepted.
"""

import fcntl
import os
import socket
import struct
import sys


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def main():
    runtime, app_id = sys.argv[1], sys.argv[2]
    lock = open(os.path.join(runtime, f"{app_id}-sim"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    path = os.path.join(runtime, f"{app_id}-sic.{app_id}-siw")
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(16)
    print("ready", flush=True)
    while True:
        connection, _ = server.accept()
        with connection:
            try:
                _, size = struct.unpack("<QI", read_exactly(connection, 12))
                read_exactly(connection, size)
                (token_size,) = struct.unpack("<I", read_exactly(connection, 4))
                read_exactly(connection, token_size)
                connection.sendall(struct.pack("<q", 1))
            except (EOFError, ConnectionError):
                pass


if __name__ == "__main__":
    main()
