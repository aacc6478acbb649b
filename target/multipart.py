"""Reads the parts of a multipart/form-data body (RFC 7578) held in memory."""

import re

_BOUNDARY = re.compile(r'boundary=(?:"([^"]+)"|([^;\s]+))', re.IGNORECASE)
_NAME = re.compile(rb'\bname="([^"]*)"', re.IGNORECASE)


def boundary_of(content_type):
    """The boundary parameter of a multipart Content-Type value, or None."""
    if not content_type.lower().startswith("multipart/form-data"):
        return None
    match = _BOUNDARY.search(content_type)
    return (match.group(1) or match.group(2)) if match else None


def parts(body, boundary):
    """{field name: content bytes}; raises ValueError when the body is not a closed multipart body."""
    delimiter = b"--" + boundary.encode("latin-1")
    found = {}
    # The first delimiter may start the body; every later one follows a CRLF that belongs to it (RFC 2046).
    position = 0 if body.startswith(delimiter) else body.find(b"\r\n" + delimiter)
    if position < 0:
        raise ValueError("no boundary in the body")
    position = body.index(delimiter, position) + len(delimiter)
    while True:
        if body.startswith(b"--", position):
            return found
        headers_start = body.find(b"\r\n", position)
        headers_end = body.find(b"\r\n\r\n", headers_start)
        next_delimiter = body.find(b"\r\n" + delimiter, headers_end)
        if min(headers_start, headers_end, next_delimiter) < 0:
            raise ValueError("multipart body is cut short")
        name = _NAME.search(body[headers_start:headers_end])
        if name:
            found[name.group(1).decode("utf-8", "replace")] = body[headers_end + 4:next_delimiter]
        position = next_delimiter + 2 + len(delimiter)
