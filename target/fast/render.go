package main

// JSON written as the Python target writes it (compact, non-ASCII left as it is, floats as Python prints them),
// so that both targets send the same bytes for the same record.

import (
	"math"
	"strconv"
	"strings"
)

// appendString writes s as a JSON string: only '"', '\\' and control characters are escaped.
func appendString(b []byte, s string) []byte {
	b = append(b, '"')
	start := 0
	for i := 0; i < len(s); i++ {
		c := s[i]
		if c >= 0x20 && c != '"' && c != '\\' {
			continue
		}
		b = append(b, s[start:i]...)
		switch c {
		case '"':
			b = append(b, `\"`...)
		case '\\':
			b = append(b, `\\`...)
		case '\n':
			b = append(b, `\n`...)
		case '\r':
			b = append(b, `\r`...)
		case '\t':
			b = append(b, `\t`...)
		case '\b':
			b = append(b, `\b`...)
		case '\f':
			b = append(b, `\f`...)
		default:
			b = append(b, `\u00`...)
			b = append(b, "0123456789abcdef"[c>>4], "0123456789abcdef"[c&15])
		}
		start = i + 1
	}
	b = append(b, s[start:]...)
	return append(b, '"')
}

// appendFloat writes a finite f as Python's repr(): the shortest digits that read back, in positional notation
// with at least one decimal from 1e-4 up to 1e16, in exponent notation outside.
func appendFloat(b []byte, f float64) []byte {
	if f == 0 {
		if math.Signbit(f) {
			return append(b, "-0.0"...)
		}
		return append(b, "0.0"...)
	}
	e := strconv.FormatFloat(f, 'e', -1, 64)
	exponent, _ := strconv.Atoi(e[strings.IndexByte(e, 'e')+1:])
	if exponent < -4 || exponent >= 16 {
		return append(b, e...)
	}
	text := strconv.FormatFloat(f, 'f', -1, 64)
	b = append(b, text...)
	if !strings.ContainsRune(text, '.') {
		b = append(b, ".0"...)
	}
	return b
}

// errorBody is {"error": message}.
func errorBody(message string) []byte {
	b := append([]byte(nil), `{"error":`...)
	return append(appendString(b, message), '}')
}
