package main

// --slow-route 'GET /api/v1/home/{id}/calendar=20': a known delay on one route, to show a known regression.
// --slow-route '*=10' delays every request, whatever its method and path. A request waits the sum of the delays
// of every switch it matches.

import (
	"fmt"
	"strings"
	"time"
	"unicode/utf8"
)

type slowRoute struct {
	any      bool // '*': every request
	method   string
	segments []string // "" stands for a placeholder: any one non-empty segment
	holes    []bool
	delay    time.Duration
}

func parseSlowRoute(text string) (slowRoute, error) {
	quoted := pyRepr(text)
	cut := strings.LastIndexByte(text, '=')
	if cut < 0 {
		return slowRoute{}, fmt.Errorf("%s: expected 'METHOD /route=MILLISECONDS' or '*=MILLISECONDS'", quoted)
	}
	route, milliseconds := text[:cut], text[cut+1:]
	if !millisecondsShape(milliseconds) {
		return slowRoute{}, fmt.Errorf("%s: the delay after '=' must be a number of milliseconds", quoted)
	}
	ms, _ := parseFloat(milliseconds)
	delay := time.Duration(ms * float64(time.Millisecond))
	if route == "*" {
		return slowRoute{any: true, delay: delay}, nil
	}
	if strings.Contains(route, "*") {
		// Routes have no wildcards: a '*' that is not alone would match nothing, silently.
		return slowRoute{}, fmt.Errorf("%s: '*' stands alone before '=' (as in '*=10') and slows every request; "+
			"it takes no method, and a route has no wildcards", quoted)
	}
	method, template, space := strings.Cut(route, " ")
	if !space || !upperCase(method) {
		return slowRoute{}, fmt.Errorf("%s: expected an upper-case method, one space, then the route", quoted)
	}
	if !strings.HasPrefix(template, "/") || strings.ContainsAny(template, " ?") {
		return slowRoute{}, fmt.Errorf("%s: the route must be a path starting with '/', without a query", quoted)
	}
	r := slowRoute{method: method, delay: delay}
	for _, segment := range strings.Split(template, "/")[1:] {
		switch {
		case placeholder(segment):
			r.segments, r.holes = append(r.segments, ""), append(r.holes, true)
		case strings.ContainsAny(segment, "{}"):
			return slowRoute{}, fmt.Errorf("%s: a placeholder such as {id} must fill a whole path segment", quoted)
		default:
			r.segments, r.holes = append(r.segments, unquote(segment, false)), append(r.holes, false)
		}
	}
	return r, nil
}

// millisecondsShape: one to six digits, then maybe a point and more digits.
func millisecondsShape(s string) bool {
	whole, fraction, point := strings.Cut(s, ".")
	if utf8.RuneCountInString(whole) > 6 || !allDigits(whole) {
		return false
	}
	return !point || allDigits(fraction)
}

func upperCase(s string) bool {
	for i := 0; i < len(s); i++ {
		if s[i] < 'A' || s[i] > 'Z' {
			return false
		}
	}
	return s != ""
}

// placeholder: "{name}" filling the whole segment, the name without braces or slashes.
func placeholder(segment string) bool {
	return len(segment) > 2 && segment[0] == '{' && segment[len(segment)-1] == '}' &&
		!strings.ContainsAny(segment[1:len(segment)-1], "{}/")
}

func (r slowRoute) matches(method string, segments []string) bool {
	if r.any {
		return true
	}
	if method != r.method || len(segments) != len(r.segments) {
		return false
	}
	for i, s := range segments {
		if (r.holes[i] && s == "") || (!r.holes[i] && s != r.segments[i]) {
			return false
		}
	}
	return true
}

// delayOf is how long a request waits: the sum over the switches that its method and path match.
func delayOf(routes []slowRoute, method, target string) time.Duration {
	if len(routes) == 0 {
		return 0
	}
	path, _, _ := strings.Cut(target, "?")
	segments := strings.Split(path, "/")[1:]
	for i, s := range segments {
		segments[i] = unquote(s, false)
	}
	var total time.Duration
	for _, r := range routes {
		if r.matches(method, segments) {
			total += r.delay
		}
	}
	return total
}
