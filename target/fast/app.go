package main

// The API: turns one request (method, target, headers, body) into one answer (status, headers, body parts).

import (
	"errors"
	"fmt"
	"net/http"
	"os"
	"strings"
	"time"
)

var botUserAgents = map[string]bool{"TRELLIS-BOT": true, "heron-Crawler": true, "AI-Pomelo": true,
	"Quill-scraper": true, "Marble-Spider": true, "sleepy-agent": true, "scraping-lantern": true,
	"relayingMachine": true}

var faultNames = []string{"unlisted-reservation", "reserved-still-offered", "cancel-keeps", "calendar-ignores",
	"photo-404", "slow", "bot-403"}

// Header values shared by every answer; net/http only reads them.
var (
	jsonType  = []string{"application/json; charset=utf-8"}
	pngType   = []string{"image/png"}
	maxAge    = []string{"max-age=60"}
	trueBody  = []byte(`{"result":true}`)
	falseBody = []byte(`{"result":false}`)
	listOpen  = []byte(`{"reservations":[`)
	listClose = []byte(`]}`)
)

// answer is what a handler gives back: the body is its parts written one after the other, so that a long
// list goes out from its ready bytes without a copy.
type answer struct {
	status      int
	contentType []string
	etag        []string // a photo's, sent with Cache-Control
	allow       []string
	parts       [3][]byte
}

func (a *answer) length() int {
	return len(a.parts[0]) + len(a.parts[1]) + len(a.parts[2])
}

func jsonAnswer(status int, body []byte) answer {
	return answer{status: status, contentType: jsonType, parts: [3][]byte{body}}
}

func result(ok bool) answer {
	if ok {
		return jsonAnswer(200, trueBody)
	}
	return jsonAnswer(200, falseBody)
}

func listAnswer(items []byte) answer {
	return answer{status: 200, contentType: jsonType, parts: [3][]byte{listOpen, items, listClose}}
}

type request struct {
	method, target string
	vars           []string // the path's variable segments
	rawQuery       string
	header         http.Header
	body           []byte
}

func (rq *request) query() []queryPair { return parseQuery(rq.rawQuery) }

type handler func(*app, *request) (answer, error)

type route struct {
	pattern  []string // "" stands for a variable segment
	methods  []string
	handlers []handler
	allow    []string
}

var routes = []route{
	{pattern: []string{"initialize"}, methods: []string{"POST"}, handlers: []handler{(*app).initialize}},
	{pattern: []string{"homes"}, methods: []string{"GET", "POST"},
		handlers: []handler{(*app).searchHomes, (*app).uploadHomes}},
	{pattern: []string{"activities"}, methods: []string{"GET"}, handlers: []handler{(*app).searchActivities}},
	{pattern: []string{"reservation_home"}, methods: []string{"POST"}, handlers: []handler{(*app).reserveHome}},
	{pattern: []string{"reservation_activity"}, methods: []string{"POST"},
		handlers: []handler{(*app).reserveActivity}},
	{pattern: []string{"reservation_home", ""}, methods: []string{"DELETE"}, handlers: []handler{(*app).cancelHome}},
	{pattern: []string{"reservation_activity", ""}, methods: []string{"DELETE"},
		handlers: []handler{(*app).cancelActivity}},
	{pattern: []string{"user", "", "reservation_home"}, methods: []string{"GET"}, handlers: []handler{(*app).userHomes}},
	{pattern: []string{"user", "", "reservation_activity"}, methods: []string{"GET"},
		handlers: []handler{(*app).userActivities}},
	{pattern: []string{"home", "", "calendar"}, methods: []string{"GET"}, handlers: []handler{(*app).calendar}},
	{pattern: []string{"home", "", "image", ""}, methods: []string{"GET"}, handlers: []handler{(*app).homePhoto}},
	{pattern: []string{"activity", "", "image", ""}, methods: []string{"GET"},
		handlers: []handler{(*app).activityPhoto}},
}

func init() {
	for i := range routes {
		routes[i].allow = []string{strings.Join(routes[i].methods, ", ")}
	}
}

type app struct {
	store      *Store
	refuseBots bool
	delay      time.Duration // every request's, under --fault slow
	slowRoutes []slowRoute
}

// handle never fails: a fault in a handler becomes a 500 answer.
func (a *app) handle(method, target string, header http.Header, body []byte) (ans answer) {
	if delay := a.delay + delayOf(a.slowRoutes, method, target); delay > 0 {
		time.Sleep(delay)
	}
	if botUserAgents[header.Get("User-Agent")] {
		if a.store.faults.bot403 {
			return jsonAnswer(403, errorBody("bots are not welcome"))
		}
		if a.refuseBots {
			return jsonAnswer(503, errorBody("bots are turned away"))
		}
	}
	path, rawQuery, _ := strings.Cut(target, "?")
	rq := &request{method: method, target: target, rawQuery: rawQuery, header: header, body: body}
	h, refusal := find(method, path, rq)
	if h == nil {
		return refusal
	}
	defer func() {
		if recovered := recover(); recovered != nil {
			fmt.Fprintf(os.Stderr, "fast-target: %s %s: %v\n", method, target, recovered)
			ans = jsonAnswer(500, errorBody("internal error"))
		}
	}()
	ans, err := h(a, rq)
	var bad badRequest
	switch {
	case err == nil:
		return ans
	case errors.As(err, &bad):
		return jsonAnswer(400, errorBody(string(bad)))
	default:
		fmt.Fprintf(os.Stderr, "fast-target: %s %s: %v\n", method, target, err)
		return jsonAnswer(500, errorBody("internal error"))
	}
}

// find is the handler of the method and path, with the path's variable segments put in rq; or a 404 or 405.
func find(method, path string, rq *request) (handler, answer) {
	notFound := jsonAnswer(404, errorBody("not found"))
	segments := strings.Split(path, "/")
	for i, s := range segments {
		segments[i] = unquote(s, false)
	}
	if len(segments) < 3 || segments[0] != "" || segments[1] != "api" || segments[2] != "v1" {
		return nil, notFound
	}
	rest := segments[3:]
	for _, r := range routes {
		if len(r.pattern) != len(rest) || !fits(r.pattern, rest) {
			continue
		}
		for i, m := range r.methods {
			if m == method {
				for j, p := range r.pattern {
					if p == "" {
						rq.vars = append(rq.vars, rest[j])
					}
				}
				return r.handlers[i], answer{}
			}
		}
		refusal := jsonAnswer(405, []byte(`{"error":"method not allowed"}`))
		refusal.allow = r.allow
		return nil, refusal
	}
	return nil, notFound
}

func fits(pattern, segments []string) bool {
	for i, p := range pattern {
		if p != "" && p != segments[i] {
			return false
		}
	}
	return true
}

func (a *app) initialize(rq *request) (answer, error) {
	request := map[string]any{}
	if len(trimASCIISpace(rq.body)) > 0 {
		var err error
		if request, err = jsonObject(rq.body); err != nil {
			return answer{}, err
		}
	}
	days := int64(30)
	if value, given := request["reservable_days"]; given {
		text, ok := integer(value)
		n, err := parseInt(text)
		if !ok || err != numberOK || n < 1 || n > 365 {
			return answer{}, badRequest("reservable_days must be an integer from 1 to 365")
		}
		days = n
	}
	if err := a.store.reset(); errors.Is(err, errTooBig) {
		return answer{}, err
	} else if err != nil {
		return jsonAnswer(500, errorBody("cannot load the catalogue: "+err.Error())), nil
	}
	// The benchmarker fixes its window of dates when its run starts: a run that crosses midnight must still
	// find the first night in the calendar.
	a.store.window.Store(newWindow(today(), int(days)))
	return jsonAnswer(200, []byte(`{"language":"go"}`)), nil
}

func (a *app) photo(known bool, number string) answer {
	image, ok := photos[number]
	if !known || !ok || a.store.faults.photo404 {
		return jsonAnswer(404, errorBody("no such photo"))
	}
	// Always the full image: the benchmarker counts a 304 as a failed fetch.
	return answer{status: 200, contentType: pngType, etag: image.etag, parts: [3][]byte{image.data}}
}
