package main

// The parts of a multipart/form-data body (RFC 7578) held in memory, found as the Python target finds them.

import (
	"bytes"
	"errors"
	"regexp"
)

var partName = regexp.MustCompile(`(?i)\bname="([^"]*)"`)

// isLatin1Space: the header is read as Latin-1 text, whose white space includes a few bytes beyond ASCII's.
func isLatin1Space(c byte) bool {
	return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0
}

// boundaryOf is the boundary parameter of a multipart Content-Type value.
func boundaryOf(contentType string) (string, bool) {
	const kind, key = "multipart/form-data", "boundary="
	if len(contentType) < len(kind) || !asciiEqualFold(contentType[:len(kind)], kind) {
		return "", false
	}
	for i := 0; i+len(key) <= len(contentType); i++ {
		if !asciiEqualFold(contentType[i:i+len(key)], key) {
			continue
		}
		rest := contentType[i+len(key):]
		if len(rest) > 1 && rest[0] == '"' {
			if end := bytes.IndexByte([]byte(rest[1:]), '"'); end >= 1 {
				return rest[1 : 1+end], true
			}
		}
		end := 0
		for end < len(rest) && rest[end] != ';' && !isLatin1Space(rest[end]) {
			end++
		}
		if end > 0 {
			return rest[:end], true
		}
	}
	return "", false
}

func asciiEqualFold(a, b string) bool {
	if len(a) != len(b) {
		return false
	}
	for i := 0; i < len(a); i++ {
		x, y := a[i], b[i]
		if 'A' <= x && x <= 'Z' {
			x += 'a' - 'A'
		}
		if 'A' <= y && y <= 'Z' {
			y += 'a' - 'A'
		}
		if x != y {
			return false
		}
	}
	return true
}

// formParts maps each part's field name to its content; an error when the body is not a closed multipart body.
func formParts(body []byte, boundary string) (map[string][]byte, error) {
	delimiter := append([]byte("--"), boundary...)
	lineDelimiter := append([]byte("\r\n"), delimiter...)
	found := map[string][]byte{}
	// The first delimiter may start the body; every later one follows a CRLF that belongs to it (RFC 2046).
	position := 0
	if !bytes.HasPrefix(body, delimiter) {
		if position = bytes.Index(body, lineDelimiter); position < 0 {
			return nil, errors.New("no boundary in the body")
		}
	}
	position += bytes.Index(body[position:], delimiter) + len(delimiter)
	cutShort := errors.New("multipart body is cut short")
	for {
		if bytes.HasPrefix(body[position:], []byte("--")) {
			return found, nil
		}
		headersStart := indexFrom(body, []byte("\r\n"), position)
		if headersStart < 0 {
			return nil, cutShort
		}
		headersEnd := indexFrom(body, []byte("\r\n\r\n"), headersStart)
		if headersEnd < 0 {
			return nil, cutShort
		}
		next := indexFrom(body, lineDelimiter, headersEnd)
		if next < 0 {
			return nil, cutShort
		}
		if name := partName.FindSubmatch(body[headersStart:headersEnd]); name != nil {
			content := []byte{}
			if headersEnd+4 < next {
				content = body[headersEnd+4 : next]
			}
			found[string(name[1])] = content
		}
		position = next + len(lineDelimiter)
	}
}

func indexFrom(b, sep []byte, from int) int {
	if i := bytes.Index(b[from:], sep); i >= 0 {
		return from + i
	}
	return -1
}
