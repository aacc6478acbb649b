"""--slow-route 'GET /api/v1/home/{id}/calendar=20': a known delay on one route, to show a known regression.

--slow-route '*=10' delays every request, whatever its method and path (photos too): a target that is slower
everywhere at once. Delays add up: a request waits the sum over every switch it matches."""

import re
import urllib.parse

_METHOD = re.compile(r"[A-Z]+\Z")
_PLACEHOLDER = re.compile(r"\{[^{}/]+\}\Z")
_MILLISECONDS = re.compile(r"\d{1,6}(\.\d+)?\Z")


class SlowRoute:
    __slots__ = ("method", "segments", "seconds")

    def __init__(self, method, segments, seconds):
        # None in segments stands for a placeholder: any one non-empty path segment; None for the method (and
        # the segments) stands for '*', any request at all.
        self.method, self.segments, self.seconds = method, segments, seconds

    def matches(self, method, segments):
        if self.method is None:
            return True
        return (method == self.method and len(segments) == len(self.segments)
                and all(s if p is None else p == s for p, s in zip(self.segments, segments)))


def parse(text):
    """One switch value into a SlowRoute; ValueError says what is wrong with it."""
    route, equals, milliseconds = text.rpartition("=")
    if not equals:
        raise ValueError(f"{text!r}: expected 'METHOD /route=MILLISECONDS' or '*=MILLISECONDS'")
    if not _MILLISECONDS.match(milliseconds):
        raise ValueError(f"{text!r}: the delay after '=' must be a number of milliseconds")
    if route == "*":
        return SlowRoute(None, None, float(milliseconds) / 1000)
    if "*" in route:
        # Routes have no wildcards: a '*' that is not alone would match nothing, silently.
        raise ValueError(f"{text!r}: '*' stands alone before '=' (as in '*=10') and slows every request; "
                         "it takes no method, and a route has no wildcards")
    method, space, template = route.partition(" ")
    if not space or not _METHOD.match(method):
        raise ValueError(f"{text!r}: expected an upper-case method, one space, then the route")
    if not template.startswith("/") or " " in template or "?" in template:
        raise ValueError(f"{text!r}: the route must be a path starting with '/', without a query")
    segments = []
    for segment in template.split("/")[1:]:
        if _PLACEHOLDER.match(segment):
            segments.append(None)
        elif "{" in segment or "}" in segment:
            raise ValueError(f"{text!r}: a placeholder such as {{id}} must fill a whole path segment")
        else:
            segments.append(urllib.parse.unquote(segment))
    return SlowRoute(method, segments, float(milliseconds) / 1000)


def delay_of(routes, method, path):
    """Seconds a request waits: the sum over the switches its method and path (query left out) match."""
    if not routes:
        return 0.0
    segments = [urllib.parse.unquote(s) for s in path.partition("?")[0].split("/")[1:]]
    return sum(r.seconds for r in routes if r.matches(method, segments))
