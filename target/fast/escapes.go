package main

// Percent-decoding of paths and queries as the Python target does it: bytes outside ASCII in the raw request
// target stand for themselves as Latin-1 characters (its request line is read as Latin-1), runs of ASCII are
// percent-decoded and read as UTF-8 with a replacement character for each bad byte.

import (
	"strings"
	"unicode/utf8"
)

func unhex(c byte) (byte, bool) {
	switch {
	case c >= '0' && c <= '9':
		return c - '0', true
	case c >= 'a' && c <= 'f':
		return c - 'a' + 10, true
	case c >= 'A' && c <= 'F':
		return c - 'A' + 10, true
	}
	return 0, false
}

func plainASCII(s string) bool {
	for i := 0; i < len(s); i++ {
		if s[i] >= 0x80 || s[i] == '%' {
			return false
		}
	}
	return true
}

// unquote decodes %XX escapes; with plus, '+' is a space first (a query's form encoding).
func unquote(s string, plus bool) string {
	if plus && strings.IndexByte(s, '+') >= 0 {
		s = strings.ReplaceAll(s, "+", " ")
	}
	if plainASCII(s) {
		return s
	}
	var out strings.Builder
	var run []byte // decoded bytes of the current ASCII run
	flush := func() {
		for i := 0; i < len(run); {
			r, size := utf8.DecodeRune(run[i:])
			out.WriteRune(r) // a bad byte decodes as U+FFFD, one each
			i += size
		}
		run = run[:0]
	}
	for i := 0; i < len(s); i++ {
		c := s[i]
		switch {
		case c >= 0x80:
			flush()
			out.WriteRune(rune(c))
		case c == '%' && i+2 < len(s):
			hi, ok1 := unhex(s[i+1])
			lo, ok2 := unhex(s[i+2])
			if ok1 && ok2 {
				run = append(run, hi<<4|lo)
				i += 2
			} else {
				run = append(run, c)
			}
		default:
			run = append(run, c)
		}
	}
	flush()
	return out.String()
}

type queryPair struct{ key, value string }

// parseQuery splits a query as the Python target's parse_qs does: pairs at '&', a pair without '=' or with an
// empty value left out.
func parseQuery(raw string) []queryPair {
	var pairs []queryPair
	for raw != "" {
		var item string
		item, raw, _ = strings.Cut(raw, "&")
		key, value, found := strings.Cut(item, "=")
		if !found || value == "" {
			continue
		}
		pairs = append(pairs, queryPair{unquote(key, true), unquote(value, true)})
	}
	return pairs
}

// last is the last value given for key, "" when none.
func last(pairs []queryPair, key string) string {
	for i := len(pairs) - 1; i >= 0; i-- {
		if pairs[i].key == key {
			return pairs[i].value
		}
	}
	return ""
}
