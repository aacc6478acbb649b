package main

// Numbers read as the Python target reads them: its int() and float() take any Unicode decimal digit, single
// underscores between digits and surrounding white space, so the same texts pass or fail here.

import (
	"math"
	"strconv"
	"strings"
	"unicode"
	"unicode/utf8"
)

type numberError int

const (
	numberOK numberError = iota
	numberInvalid
	numberTooBig // valid, but beyond what a 64-bit column holds: the Python target fails on storing it
)

// isSpace is str.isspace: Go's white space plus the four separators U+001C..U+001F.
func isSpace(r rune) bool {
	return unicode.IsSpace(r) || (r >= 0x1c && r <= 0x1f)
}

// digitValue is the value of a Unicode decimal digit (category Nd): each script's digits are a run of ten.
func digitValue(r rune) (int, bool) {
	if r >= '0' && r <= '9' {
		return int(r - '0'), true
	}
	if r < 0x80 || !unicode.Is(unicode.Nd, r) {
		return 0, false
	}
	for _, rg := range unicode.Nd.R16 {
		if r >= rune(rg.Lo) && r <= rune(rg.Hi) {
			return int(r-rune(rg.Lo)) % 10, true
		}
	}
	for _, rg := range unicode.Nd.R32 {
		if r >= rune(rg.Lo) && r <= rune(rg.Hi) {
			return int(r-rune(rg.Lo)) % 10, true
		}
	}
	return 0, false
}

// allDigits: s is one or more decimal digits of any script (a regular expression's \d+).
func allDigits(s string) bool {
	if s == "" {
		return false
	}
	for _, r := range s {
		if _, ok := digitValue(r); !ok {
			return false
		}
	}
	return true
}

// asciiDigits writes the digits of s (all digits, see allDigits) as ASCII ones.
func asciiDigits(s string) string {
	var b strings.Builder
	for _, r := range s {
		v, _ := digitValue(r)
		b.WriteByte(byte('0' + v))
	}
	return b.String()
}

// digitRun copies a run of digits with single underscores between them (Python's number syntax) as ASCII
// digits; ok is false for an empty run or a misplaced underscore.
func digitRun(s string) (string, bool) {
	var b strings.Builder
	underscore := false
	for _, r := range s {
		if r == '_' {
			if b.Len() == 0 || underscore {
				return "", false
			}
			underscore = true
			continue
		}
		v, ok := digitValue(r)
		if !ok {
			return "", false
		}
		b.WriteByte(byte('0' + v))
		underscore = false
	}
	return b.String(), b.Len() > 0 && !underscore
}

func trimSpace(s string) string {
	return strings.TrimFunc(s, isSpace)
}

// parseInt is int(s).
func parseInt(s string) (int64, numberError) {
	t := trimSpace(s)
	negative := false
	if t != "" && (t[0] == '+' || t[0] == '-') {
		negative = t[0] == '-'
		t = t[1:]
	}
	digits, ok := digitRun(t)
	if !ok {
		return 0, numberInvalid
	}
	if negative {
		digits = "-" + digits
	}
	v, err := strconv.ParseInt(digits, 10, 64)
	if err != nil {
		return 0, numberTooBig
	}
	return v, numberOK
}

// parseFloat is float(s): decimal notation, "inf", "infinity" and "nan" in any case; no hexadecimal.
func parseFloat(s string) (float64, bool) {
	t := trimSpace(s)
	sign := ""
	if t != "" && (t[0] == '+' || t[0] == '-') {
		sign, t = t[:1], t[1:]
	}
	switch strings.ToLower(t) {
	case "inf", "infinity":
		if sign == "-" {
			return math.Inf(-1), true
		}
		return math.Inf(1), true
	case "nan":
		return math.NaN(), true
	}
	mantissa, exponent := t, ""
	if i := strings.IndexAny(t, "eE"); i >= 0 {
		mantissa, exponent = t[:i], t[i+1:]
		if exponent == "" {
			return 0, false
		}
	}
	whole, fraction, point := strings.Cut(mantissa, ".")
	text := sign
	if whole != "" {
		d, ok := digitRun(whole)
		if !ok {
			return 0, false
		}
		text += d
	} else {
		text += "0"
	}
	if point {
		if fraction != "" {
			d, ok := digitRun(fraction)
			if !ok {
				return 0, false
			}
			text += "." + d
		} else if whole == "" {
			return 0, false
		}
	} else if whole == "" {
		return 0, false
	}
	if exponent != "" {
		esign := ""
		if exponent[0] == '+' || exponent[0] == '-' {
			esign, exponent = exponent[:1], exponent[1:]
		}
		d, ok := digitRun(exponent)
		if !ok {
			return 0, false
		}
		text += "e" + esign + d
	}
	v, err := strconv.ParseFloat(text, 64)
	if err != nil && !math.IsInf(v, 0) && v != 0 {
		return 0, false
	}
	return v, true
}

// pyRepr quotes a text as Python's repr() does, for messages that name a bad value.
func pyRepr(s string) string {
	quote := byte('\'')
	if strings.ContainsRune(s, '\'') && !strings.ContainsRune(s, '"') {
		quote = '"'
	}
	b := []byte{quote}
	for i := 0; i < len(s); {
		r, size := utf8.DecodeRuneInString(s[i:])
		switch {
		case r == '\\' || r == rune(quote):
			b = append(b, '\\', byte(r))
		case r == '\n':
			b = append(b, `\n`...)
		case r == '\r':
			b = append(b, `\r`...)
		case r == '\t':
			b = append(b, `\t`...)
		case r < 0x20 || r == 0x7f:
			b = append(b, `\x`...)
			b = append(b, "0123456789abcdef"[r>>4], "0123456789abcdef"[r&15])
		default:
			b = append(b, s[i:i+size]...)
		}
		i += size
	}
	return string(append(b, quote))
}
