#!/usr/bin/env python3
"""The clients of run_contention.sh that wrk cannot be: each runs for the seconds it is given,
then ends its connections and prints one RESULT line.

  attacks.py pipeline HOST PORT SECONDS PATH REQUESTS
      one connection that sends REQUESTS pipelined GETs of PATH at once and never reads
  attacks.py idle HOST PORT SECONDS ADDRESSES PER_ADDRESS
      PER_ADDRESS connections from each of 127.0.0.2 ... (ADDRESSES of them), no byte sent
  attacks.py fields HOST PORT SECONDS PATH BODIES
      BODIES clients at once, each posting again and again, without a session, a 16 MiB
      urlencoded body of about 1.7 million fields
"""
import socket
import sys
import threading
import time


def pipeline(host, port, seconds, path, requests):
    deadline = time.monotonic() + seconds
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # A small window, as a client that means to read nothing would ask for: what the answers
    # weigh stays on the service's side.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    s.settimeout(10)
    s.connect((host, port))
    one = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (path, host, port)).encode()
    s.sendall(one * requests)
    s.setblocking(False)
    # The service closing its side is all that is looked at; nothing is read.
    closed = False
    while time.monotonic() < deadline:
        time.sleep(0.2)
        try:
            if s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                closed = True
                break
        except BlockingIOError:
            pass
        except OSError:
            closed = True
            break
    held = max(0.0, seconds - (deadline - time.monotonic()))
    s.close()
    print("RESULT requests=%d held_s=%.1f closed_by_service=%d" % (requests, held, closed), flush=True)


def idle(host, port, seconds, addresses, per_address):
    deadline = time.monotonic() + seconds
    sockets = []
    refused = 0
    for a in range(addresses):
        source = "127.0.0.%d" % (2 + a)
        for _ in range(per_address):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind((source, 0))
            s.settimeout(max(0.5, min(5.0, deadline - time.monotonic())))
            try:
                s.connect((host, port))
                sockets.append(s)
            except OSError:
                refused += 1
                s.close()
    opened = len(sockets)
    while time.monotonic() < deadline:
        time.sleep(0.2)
    # Connections the service ended while nothing was sent on them.
    ended = 0
    for s in sockets:
        s.setblocking(False)
        try:
            if s.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                ended += 1
        except BlockingIOError:
            pass
        except OSError:
            ended += 1
        s.close()
    print("RESULT opened=%d not_opened=%d ended_by_service=%d" % (opened, refused, ended), flush=True)


def fields_body():
    # "f000000=v&", "f000001=v&" and so on (hexadecimal): 10 bytes a field, as many as the
    # 16 MiB a body may weigh holds, all of them different names.
    limit = 16 * 1024 * 1024
    count = limit // 10
    body = "&".join("f%06x=v" % i for i in range(count)).encode()
    return body, count


def fields(host, port, seconds, path, bodies):
    deadline = time.monotonic() + seconds
    body, count = fields_body()
    head = ("POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: %d\r\nConnection: close\r\n\r\n" % (path, host, port, len(body))).encode()
    lock = threading.Lock()
    tally = {"posts": 0, "answered": 0, "cut": 0, "times": [], "statuses": {}}

    def client():
        while time.monotonic() < deadline:
            start = time.monotonic()
            status = None
            try:
                with socket.create_connection((host, port), timeout=30) as s:
                    s.sendall(head + body)
                    answer = b""
                    while True:
                        piece = s.recv(65536)
                        if not piece:
                            break
                        answer += piece
                    if answer.startswith(b"HTTP/1."):
                        status = answer.split(b" ", 2)[1].decode()
                        marker = answer.find(b"<status>")
                        if marker >= 0:
                            status += "/" + answer[marker + 8:answer.find(b"<", marker + 8)].decode()
            except OSError:
                pass
            with lock:
                tally["posts"] += 1
                if status is None:
                    tally["cut"] += 1
                else:
                    tally["answered"] += 1
                    tally["times"].append(time.monotonic() - start)
                    tally["statuses"][status] = tally["statuses"].get(status, 0) + 1

    threads = [threading.Thread(target=client) for _ in range(bodies)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    times = sorted(tally["times"])
    median = times[len(times) // 2] if times else 0.0
    statuses = ",".join("%s:%d" % kv for kv in sorted(tally["statuses"].items())) or "none"
    print("RESULT fields=%d body_bytes=%d posts=%d answered=%d cut=%d p50_s=%.2f max_s=%.2f answers=%s"
          % (count, len(body), tally["posts"], tally["answered"], tally["cut"], median,
             times[-1] if times else 0.0, statuses), flush=True)


def main(argv):
    kind, host, port, seconds = argv[1], argv[2], int(argv[3]), float(argv[4])
    if kind == "pipeline":
        pipeline(host, port, seconds, argv[5], int(argv[6]))
    elif kind == "idle":
        idle(host, port, seconds, int(argv[5]), int(argv[6]))
    elif kind == "fields":
        fields(host, port, seconds, argv[5], int(argv[6]))
    else:
        raise SystemExit("attacks.py: unknown client " + kind)


if __name__ == "__main__":
    main(sys.argv)
