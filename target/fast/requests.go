package main

// What a request must hold, checked with the Python target's rules and complaints; a badRequest is answered
// 400 with its text, any other error 500.

import (
	"bytes"
	"encoding/json"
	"errors"
	"strconv"
	"strings"
	"unicode/utf16"
	"unicode/utf8"
)

type badRequest string

func (b badRequest) Error() string { return string(b) }

// errTooBig: a number that the Python target accepts but cannot store, which it answers with 500.
var errTooBig = errors.New("Python int too large to convert to SQLite INTEGER")

const longestStay = 366

// count reads a query's whole number: one to nine digits.
func count(text, what string) (int64, error) {
	if utf8.RuneCountInString(text) > 9 || !allDigits(text) {
		return 0, badRequest(what + " must be a whole number")
	}
	n, _ := strconv.ParseInt(asciiDigits(text), 10, 64)
	return n, nil
}

// stay is the number of nights from first up to the day before end.
func stay(first, end day) (int, error) {
	length := int(end - first)
	if length <= 0 || length > longestStay {
		return 0, badRequest("the end date must be 1 to 366 days after the start date")
	}
	return length, nil
}

// jsonText is a JSON body's text: UTF-8, or UTF-16 or UTF-32 told by a byte order mark or by the zero bytes
// that ASCII leaves, as JSON's own rules allow a reader to find them.
func jsonText(body []byte) ([]byte, bool) {
	units := func(size int, big bool, b []byte) ([]byte, bool) {
		if len(b)%size != 0 {
			return nil, false
		}
		var runes []rune
		for i := 0; i < len(b); i += size {
			var v uint32
			for j := 0; j < size; j++ {
				k := j
				if !big {
					k = size - 1 - j
				}
				v = v<<8 | uint32(b[i+k])
			}
			runes = append(runes, rune(v))
		}
		if size == 2 {
			u := make([]uint16, len(runes))
			for i, r := range runes {
				u[i] = uint16(r)
			}
			runes = utf16.Decode(u)
		}
		text := []byte(string(runes))
		return text, utf8.Valid(text) && !bytes.ContainsRune(text, utf8.RuneError)
	}
	switch {
	case bytes.HasPrefix(body, []byte{0, 0, 0xfe, 0xff}):
		return units(4, true, body[4:])
	case bytes.HasPrefix(body, []byte{0xff, 0xfe, 0, 0}):
		return units(4, false, body[4:])
	case bytes.HasPrefix(body, []byte{0xfe, 0xff}):
		return units(2, true, body[2:])
	case bytes.HasPrefix(body, []byte{0xff, 0xfe}):
		return units(2, false, body[2:])
	case bytes.HasPrefix(body, []byte{0xef, 0xbb, 0xbf}):
		body = body[3:]
	case len(body) >= 4 && body[0] == 0:
		return units(unitSize(body[1] != 0), true, body)
	case len(body) >= 4 && body[1] == 0:
		return units(unitSize(body[2] != 0 || body[3] != 0), false, body)
	case len(body) == 2 && body[0] == 0:
		return units(2, true, body)
	case len(body) == 2 && body[1] == 0:
		return units(2, false, body)
	}
	return body, utf8.Valid(body)
}

// unitSize: after a zero byte, a second byte that is not zero means UTF-16, else UTF-32.
func unitSize(twoBytes bool) int {
	if twoBytes {
		return 2
	}
	return 4
}

// jsonObject reads a body that must be one JSON object; numbers stay as their text.
func jsonObject(body []byte) (map[string]any, error) {
	body, ok := jsonText(body)
	if !ok || !json.Valid(body) {
		return nil, badRequest("the body is not JSON")
	}
	decoder := json.NewDecoder(bytes.NewReader(body))
	decoder.UseNumber()
	var value any
	if err := decoder.Decode(&value); err != nil {
		return nil, badRequest("the body is not JSON")
	}
	object, ok := value.(map[string]any)
	if !ok {
		return nil, badRequest("the body must be a JSON object")
	}
	return object, nil
}

// integer is the text of a JSON number without fraction or exponent.
func integer(value any) (string, bool) {
	number, ok := value.(json.Number)
	if !ok || strings.ContainsAny(string(number), ".eE") {
		return "", false
	}
	if number == "-0" {
		return "0", true
	}
	return string(number), true
}

// identifier: identifiers arrive as JSON strings; plain integers are taken too.
func identifier(value any, what string) (string, error) {
	if text, ok := value.(string); ok && text != "" {
		return text, nil
	}
	if text, ok := integer(value); ok {
		return text, nil
	}
	return "", badRequest(what + " must be a non-empty string")
}

// party is a positive number of people; -1 stands for one too big to store.
func party(value any) (int64, error) {
	text, ok := integer(value)
	if !ok || text[0] == '-' || text == "0" {
		return 0, badRequest("number_of_people must be a positive integer")
	}
	n, err := strconv.ParseInt(text, 10, 64)
	if err != nil {
		return -1, nil
	}
	return n, nil
}

// dateField reads a JSON member that must be a date text.
func dateField(value any, what string) (day, string, error) {
	text, ok := value.(string)
	if !ok {
		return 0, "", badRequest(what + " must be a date written YYYY-MM-DD")
	}
	d, err := parseDate(text, what)
	return d, text, err
}

// trimASCIISpace strips what bytes.strip() strips.
func trimASCIISpace(b []byte) []byte {
	return bytes.Trim(b, " \t\n\r\x0b\x0c")
}
