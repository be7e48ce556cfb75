#!/usr/bin/env python3
"""delay_server.py's server on a loopback address of one's choice
(127.0.0.2, 127.0.0.3, ...), so that sites on one machine are distinct
hosts, not only distinct ports of 127.0.0.1. Prints the port, logs as
delay_server.py does.

usage: loopback_server.py ROOT DELAY_MS ADDRESS --log FILE
"""
import argparse
import os
import sys

import delay_server


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("delay_ms", type=float)
    ap.add_argument("address")
    ap.add_argument("--log", required=True)
    a = ap.parse_args()
    if not a.address.startswith("127."):
        sys.exit(f"loopback_server: {a.address} is not a loopback address (127.x.y.z)")
    log = open(a.log, "a")
    handler = delay_server.make_handler(os.path.realpath(a.root), a.delay_ms / 1000.0, log)
    srv = delay_server.Server((a.address, 0), handler)
    print(srv.server_address[1], flush=True)
    try:
        srv.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
