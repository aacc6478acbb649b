"""python3 -m target --data DIR --port N [--host 127.0.0.1] [--bots serve|refuse] [--fault NAME]...
[--slow-route 'METHOD /route=MS' | '*=MS']... [--rate N] [--head-first MS] [--hold-after S]"""

import argparse
import sys

from . import slow_routes
from .app import App, FAULTS
from .server import Server
from .store import Store


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m target", description="A reservation API to benchmark.")
    parser.add_argument("--data", required=True, help="directory holding home1.csv and activity1.csv")
    parser.add_argument("--port", type=int, required=True, help="0 picks a free port")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--bots", choices=("serve", "refuse"), default="serve",
                        help="answer bot user agents normally, or with 503")
    parser.add_argument("--fault", action="append", choices=FAULTS, default=[],
                        help="misbehave on purpose; may be repeated")
    parser.add_argument("--delay", type=float, default=2.0, help="seconds every answer waits under --fault slow")
    parser.add_argument("--slow-route", action="append", type=_slow_route, default=[], metavar="'METHOD /ROUTE=MS'",
                        help="answer requests to ROUTE (a template: {id} is any one path segment) MS milliseconds "
                             "later; '*=MS' delays every request, any method and path; may be repeated, and the "
                             "delays of every switch a request matches add up")
    parser.add_argument("--rate", type=_rate, default=0, metavar="N",
                        help="let at most N answers a second leave, each request waiting for its turn, as a slow "
                             "target does; 0 (the default) does not pace")
    parser.add_argument("--head-first", type=_milliseconds, default=0, metavar="MS",
                        help="write each answer's head, then its body MS milliseconds later, as a target that "
                             "writes them apart does; 0 (the default) writes them at once")
    parser.add_argument("--hold-after", type=_seconds, default=0, metavar="S",
                        help="from S seconds after the last initialize call on, answer nothing: every request waits "
                             "until its connection closes, and stderr says when it came; 0 (the default) never holds")
    args = parser.parse_args(argv)

    store = Store(args.data, args.fault)
    try:
        store.reset()  # usable before the first initialize call
    except (OSError, ValueError) as err:
        print(f"target: cannot load the catalogue: {err}", file=sys.stderr)
        return 1
    try:
        server = Server((args.host, args.port), App(store, args.bots, args.fault, args.delay, args.slow_route),
                        args.rate, args.head_first / 1000, args.hold_after)
    except OSError as err:
        print(f"target: cannot listen on {args.host}:{args.port}: {err}", file=sys.stderr)
        return 1
    host, port = server.server_address[:2]
    print(f"listening on {host}:{port}", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


def _finite_at_least_zero(expected):
    """An argparse type: a number from 0 up; `expected` says what, in the error."""
    def parse(text):
        try:
            value = float(text)
        except ValueError:
            value = -1.0
        if not 0 <= value < float("inf"):
            raise argparse.ArgumentTypeError(f"{text!r}: expected {expected}")
        return value
    return parse


_rate = _finite_at_least_zero("a number of answers a second, 0 for no pacing")
_milliseconds = _finite_at_least_zero("a number of milliseconds")
_seconds = _finite_at_least_zero("a number of seconds")


def _slow_route(text):
    try:
        return slow_routes.parse(text)
    except ValueError as err:
        raise argparse.ArgumentTypeError(str(err)) from None


if __name__ == "__main__":
    sys.exit(main())
