package main

import "fmt"

// window is the calendar's run of dates, each item's text ready up to its availability.
type window struct {
	first day
	dates [][]byte // `{"date":"YYYY-MM-DD","available":`
}

func newWindow(first day, days int) *window {
	w := &window{first: first, dates: make([][]byte, days)}
	for i := range w.dates {
		b := append([]byte(nil), `{"date":"`...)
		b = appendDate(b, first+day(i))
		w.dates[i] = append(b, `","available":`...)
	}
	return w
}

// dayBefore and dayAfter step a date, failing past the calendar's ends as the Python target does (with 500).
func dayBefore(d day) (day, error) {
	if d <= earliestDay {
		return 0, fmt.Errorf("date value out of range")
	}
	return d - 1, nil
}

func dayAfter(d day) (day, error) {
	if d >= latestDay {
		return 0, fmt.Errorf("date value out of range")
	}
	return d + 1, nil
}

func (a *app) searchHomes(rq *request) (answer, error) {
	q := rq.query()
	firstText, endText := last(q, "start_date"), last(q, "end_date")
	var first, end day
	var err error
	dated := firstText != "" || endText != ""
	if dated {
		// One date alone asks about a single night: the start night, or the last night before the end.
		if firstText != "" {
			first, err = parseDate(firstText, "start_date")
		} else if end, err = parseDate(endText, "end_date"); err == nil {
			first, err = dayBefore(end)
		}
		if err != nil {
			return answer{}, err
		}
		if endText != "" {
			end, err = parseDate(endText, "end_date")
		} else {
			end, err = dayAfter(first)
		}
		if err != nil {
			return answer{}, err
		}
		if _, err = stay(first, end); err != nil {
			return answer{}, err
		}
	}
	var people int64
	if text := last(q, "number_of_people"); text != "" {
		if people, err = count(text, "number_of_people"); err != nil {
			return answer{}, err
		}
	}
	selection := a.store.catalogue.Load().selectHomes(last(q, "location"), last(q, "style"), people)
	if !dated || a.store.faults.reservedStillOffered {
		return jsonAnswer(200, selection.body), nil
	}
	return jsonAnswer(200, a.store.freeHomes(selection, first, end)), nil
}

// freeHomes is the answer of the selection's homes that are free on every night in [first, end).
func (s *Store) freeHomes(selection *homeSelection, first, end day) []byte {
	free := make([]*home, 0, len(selection.homes))
	s.mu.RLock()
	for _, h := range selection.homes {
		if h.nights.free(first, end) {
			free = append(free, h)
		}
	}
	s.mu.RUnlock()
	if len(free) == len(selection.homes) {
		return selection.body
	}
	return renderHomes(free)
}

func (a *app) reserveHome(rq *request) (answer, error) {
	request, err := jsonObject(rq.body)
	if err != nil {
		return answer{}, err
	}
	first, start, err := dateField(request["start_date"], "start_date")
	if err != nil {
		return answer{}, err
	}
	end, endText, err := dateField(request["end_date"], "end_date")
	if err != nil {
		return answer{}, err
	}
	length, err := stay(first, end)
	if err != nil {
		return answer{}, err
	}
	homeID, err := identifier(request["home_id"], "home_id")
	if err != nil {
		return answer{}, err
	}
	userID, err := identifier(request["user_id"], "user_id")
	if err != nil {
		return answer{}, err
	}
	people, err := party(request["number_of_people"])
	if err != nil {
		return answer{}, err
	}
	ok, err := a.store.reserveHome(homeID, userID, start, endText, first, length, people)
	return result(ok), err
}

func (a *app) cancelHome(rq *request) (answer, error) {
	ok, err := a.store.cancelHome(rq.vars[0])
	return result(ok), err
}

func (a *app) userHomes(rq *request) (answer, error) {
	return listAnswer(a.store.homeList(rq.vars[0])), nil
}

func (a *app) calendar(rq *request) (answer, error) {
	h := a.store.catalogue.Load().homeByID[rq.vars[0]]
	if h == nil {
		return jsonAnswer(404, errorBody("no such home")), nil
	}
	w := a.store.window.Load()
	if w == nil {
		w = newWindow(today(), 30) // before the first initialize
	}
	b := make([]byte, 0, 16+len(w.dates)*48)
	b = append(b, `{"items":[`...)
	ignore := a.store.faults.calendarIgnores
	a.store.mu.RLock()
	for i, item := range w.dates {
		if i > 0 {
			b = append(b, ',')
		}
		b = append(b, item...)
		if _, taken := h.nights.booked[w.first+day(i)]; taken && !ignore {
			b = append(b, "false}"...)
		} else {
			b = append(b, "true}"...)
		}
	}
	a.store.mu.RUnlock()
	return jsonAnswer(200, append(b, "]}"...)), nil
}

func (a *app) homePhoto(rq *request) (answer, error) {
	return a.photo(a.store.hasHome(rq.vars[0]), rq.vars[1]), nil
}

func (a *app) uploadHomes(rq *request) (answer, error) {
	boundary, ok := boundaryOf(rq.header.Get("Content-Type"))
	if !ok {
		return answer{}, badRequest("expected multipart/form-data with a boundary")
	}
	fields, err := formParts(rq.body, boundary)
	if err != nil {
		return answer{}, badRequest(err.Error())
	}
	content, ok := fields["homes.csv"]
	if !ok {
		return answer{}, badRequest(`no part named "homes.csv"`)
	}
	text, ok := decodeCSV(content)
	if !ok {
		return answer{}, badRequest("homes.csv: 'utf-8' codec can't decode the part")
	}
	rows, err := parseRows(text, homeKeys)
	if err != nil {
		return answer{}, badRequest("homes.csv: " + err.Error())
	}
	if tooBig(rows) {
		return answer{}, errTooBig
	}
	a.store.addHomes(rows)
	return jsonAnswer(200, fmt.Appendf(nil, `{"count":%d}`, len(rows))), nil
}
