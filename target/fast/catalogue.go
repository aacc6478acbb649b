package main

// Catalogue rows: CSV text (no header) read with the same rules and complaints as the Python target's reader,
// and each row rendered once as its JSON object.

import (
	"bytes"
	"fmt"
	"math"
	"os"
	"path/filepath"
	"strconv"
	"unicode/utf8"
)

var homeKeys = []string{"id", "name", "address", "location", "max_people_num", "description", "catch_phrase",
	"attribute", "style", "price", "photo_1", "photo_2", "photo_3", "photo_4", "photo_5", "rate", "owner_id"}
var activityKeys = append(append(append([]string(nil), homeKeys[:8]...), "category"), homeKeys[9:]...)

const (
	peopleColumn = 4
	kindColumn   = 8 // style of a home, category of an activity
	priceColumn  = 9
	rateColumn   = 15
	fieldLimit   = 131072 // characters in one field
)

// row is one catalogue record as read: the texts, with the two whole numbers and the rate converted.
type row struct {
	fields    []string
	maxPeople int64
	price     int64
	rate      float64
	tooBig    bool // a whole number beyond 64 bits: the Python target reads it, then fails to store it
}

// catalogueError is a file or row that the target cannot take.
type catalogueError struct {
	msg string
}

func (e *catalogueError) Error() string { return e.msg }

const (
	startRecord = iota
	startField
	inField
	inQuotedField
	quoteInQuotedField
	eatNewline
)

// afterRecordEnd: a record's last field ends at the end of its line, or at a line break that the rest of
// the line must follow.
func afterRecordEnd(atEOL bool) int {
	if atEOL {
		return startRecord
	}
	return eatNewline
}

// csvRecords splits text into records as a strict RFC 4180 reader over universal-newline lines does; an
// empty line is an empty record. line numbers the last line read, for messages.
func csvRecords(text string, each func(record []string, line int) error) error {
	state := startRecord
	var fields []string
	var field []rune
	line := 0
	fail := func(msg string) error { return &catalogueError{msg: fmt.Sprintf("line %d: %s", line, msg)} }
	add := func(r rune) error {
		if len(field) >= fieldLimit {
			return fail(fmt.Sprintf("field larger than field limit (%d)", fieldLimit))
		}
		field = append(field, r)
		return nil
	}
	save := func() {
		fields = append(fields, string(field))
		field = field[:0]
	}
	const eol = -2
	// step feeds one character, or eol at the end of a line.
	step := func(c rune) error {
		switch state {
		case startRecord:
			if c == eol {
				return nil
			}
			if c == '\n' || c == '\r' {
				state = eatNewline
				return nil
			}
			state = startField
			fallthrough
		case startField:
			switch c {
			case '\n', '\r', eol:
				save()
				state = afterRecordEnd(c == eol)
			case '"':
				state = inQuotedField
			case ',':
				save()
			default:
				state = inField
				return add(c)
			}
		case inField:
			switch c {
			case '\n', '\r', eol:
				save()
				state = afterRecordEnd(c == eol)
			case ',':
				save()
				state = startField
			default:
				return add(c)
			}
		case inQuotedField:
			switch c {
			case eol:
			case '"':
				state = quoteInQuotedField
			default:
				return add(c)
			}
		case quoteInQuotedField:
			switch c {
			case '"':
				state = inQuotedField
				return add(c)
			case ',':
				save()
				state = startField
			case '\n', '\r', eol:
				save()
				state = afterRecordEnd(c == eol)
			default:
				return fail(`',' expected after '"'`)
			}
		case eatNewline:
			switch c {
			case '\n', '\r':
			case eol:
				state = startRecord
			default:
				return fail("new-line character seen in unquoted field - do you need to open the file with newline=''?")
			}
		}
		return nil
	}
	for len(text) > 0 {
		// One line, with its ending: "\n", "\r\n" or a lone "\r".
		end := len(text)
		for i := 0; i < len(text); i++ {
			if text[i] == '\n' {
				end = i + 1
				break
			}
			if text[i] == '\r' {
				end = i + 1
				if i+1 < len(text) && text[i+1] == '\n' {
					end++
				}
				break
			}
		}
		current := text[:end]
		text = text[end:]
		line++
		for _, c := range current {
			if err := step(c); err != nil {
				return err
			}
		}
		if err := step(eol); err != nil {
			return err
		}
		if state == startRecord {
			record := fields
			fields = nil
			if err := each(record, line); err != nil {
				return err
			}
		}
	}
	if state == inQuotedField || len(field) > 0 {
		return fail("unexpected end of data")
	}
	return nil
}

// parseRows reads CSV text into rows of len(keys) fields (the last, the owner, may be missing).
func parseRows(text string, keys []string) ([]row, error) {
	var rows []row
	err := csvRecords(text, func(record []string, line int) error {
		if len(record) == 0 {
			return nil
		}
		r, msg := makeRow(record, len(keys))
		if msg != "" {
			return &catalogueError{msg: fmt.Sprintf("line %d: %s", line, msg)}
		}
		rows = append(rows, r)
		return nil
	})
	return rows, err
}

func makeRow(record []string, width int) (row, string) {
	if len(record) < width-1 {
		return row{}, fmt.Sprintf("%d fields, at least %d needed", len(record), width-1)
	}
	r := row{fields: make([]string, width)}
	copy(r.fields, record)
	for _, column := range []int{peopleColumn, priceColumn} {
		v, status := parseInt(r.fields[column])
		if status == numberInvalid {
			return row{}, "invalid literal for int() with base 10: " + pyRepr(r.fields[column])
		}
		r.tooBig = r.tooBig || status == numberTooBig
		if column == peopleColumn {
			r.maxPeople = v
		} else {
			r.price = v
		}
	}
	rate, ok := parseFloat(r.fields[rateColumn])
	if !ok {
		return row{}, "could not convert string to float: " + pyRepr(r.fields[rateColumn])
	}
	if math.IsInf(rate, 0) || math.IsNaN(rate) {
		return row{}, fmt.Sprintf("rate %s is not a finite number", pyRepr(record[rateColumn]))
	}
	r.rate = rate
	return r, ""
}

// renderRow is the row's compact JSON object, its keys in the order of keys.
func renderRow(r row, keys []string) []byte {
	b := make([]byte, 0, 64+len(keys)*16+len(r.fields)*24)
	b = append(b, '{')
	for i, key := range keys {
		if i > 0 {
			b = append(b, ',')
		}
		b = appendString(b, key)
		b = append(b, ':')
		switch i {
		case peopleColumn:
			b = strconv.AppendInt(b, r.maxPeople, 10)
		case priceColumn:
			b = strconv.AppendInt(b, r.price, 10)
		case rateColumn:
			b = appendFloat(b, r.rate)
		default:
			b = appendString(b, r.fields[i])
		}
	}
	return append(b, '}')
}

// decodeCSV is the text of a catalogue file's bytes: UTF-8, a leading byte order mark dropped.
func decodeCSV(data []byte) (string, bool) {
	data = bytes.TrimPrefix(data, []byte("\xef\xbb\xbf"))
	return string(data), utf8.Valid(data)
}

func readRows(dir, name string, keys []string) ([]row, error) {
	path := filepath.Join(dir, name)
	data, err := os.ReadFile(path)
	if err != nil {
		return nil, err
	}
	text, ok := decodeCSV(data)
	if !ok {
		return nil, fmt.Errorf("%s: not UTF-8 text", path)
	}
	return parseRows(text, keys)
}
