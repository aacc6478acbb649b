package main

import (
	"time"
	"unicode/utf8"
)

// day is a calendar date as a day number (days since 1970-01-01), so that nights compare and step as integers.
type day int32

func dayOf(year, month, date int) day {
	return day(time.Date(year, time.Month(month), date, 0, 0, 0, 0, time.UTC).Unix() / 86400)
}

// The dates a date text can name: years 1 to 9999.
var (
	earliestDay = dayOf(1, 1, 1)
	latestDay   = dayOf(9999, 12, 31)
)

func today() day {
	year, month, date := time.Now().Date() // the local date, as the Python target takes it
	return dayOf(year, int(month), date)
}

// appendDate writes d as YYYY-MM-DD.
func appendDate(b []byte, d day) []byte {
	year, month, date := time.Unix(int64(d)*86400, 0).UTC().Date()
	b = append(b, byte('0'+year/1000), byte('0'+year/100%10), byte('0'+year/10%10), byte('0'+year%10), '-')
	b = append(b, byte('0'+int(month)/10), byte('0'+int(month)%10), '-')
	return append(b, byte('0'+date/10), byte('0'+date%10))
}

func (d day) String() string { return string(appendDate(nil, d)) }

// parseDate reads a YYYY-MM-DD text; what names it in the complaint.
func parseDate(text, what string) (day, error) {
	// The shape allows a digit of any script, as a regular expression's \d does; the calendar reads ASCII only.
	shape := []rune{'d', 'd', 'd', 'd', '-', 'd', 'd', '-', 'd', 'd'}
	if utf8.RuneCountInString(text) != len(shape) {
		return 0, badRequest(what + " must be a date written YYYY-MM-DD")
	}
	i := 0
	for _, r := range text {
		if shape[i] == '-' && r != '-' {
			return 0, badRequest(what + " must be a date written YYYY-MM-DD")
		}
		if _, digit := digitValue(r); shape[i] == 'd' && !digit {
			return 0, badRequest(what + " must be a date written YYYY-MM-DD")
		}
		i++
	}
	notADate := badRequest(what + " is not a calendar date")
	if len(text) != len(shape) {
		return 0, notADate
	}
	number := func(s string) int {
		n := 0
		for i := 0; i < len(s); i++ {
			n = n*10 + int(s[i]-'0')
		}
		return n
	}
	year, month, date := number(text[0:4]), number(text[5:7]), number(text[8:10])
	if year < 1 || month < 1 || month > 12 || date < 1 {
		return 0, notADate
	}
	d := dayOf(year, month, date)
	if y, m, dd := time.Unix(int64(d)*86400, 0).UTC().Date(); y != year || int(m) != month || dd != date {
		return 0, notADate // a day past the month's end
	}
	return d, nil
}
