package main

// Each user's two reservation lists, kept as the ready bytes of their items: a reservation appends its item, a
// cancellation copies the list without it. Readers take the current bytes without a lock.

import (
	"strconv"
	"sync"
	"sync/atomic"
)

type homeReservation struct {
	id         int64
	homeID     string
	first      day
	length     int // nights
	start, end string
	people     int64
	listed     bool
	nights     *nights
	owner      *user
}

type activityReservation struct {
	id       int64
	activity string
	date     string
	people   int64
	owner    *user
}

// listing is one list's items, comma-separated, without the brackets around them.
type listing struct {
	items []byte
}

type span struct {
	id             int64 // the reservation's
	offset, length int
}

// itemList is one list of a user, changed under the user's lock. A new item is appended past the end that
// earlier readers see, so their bytes never change under them; a removal makes new bytes.
type itemList struct {
	items   []byte
	spans   []span // each item's place in items, in list order
	current atomic.Pointer[listing]
}

func (l *itemList) add(id int64, render func([]byte) []byte) {
	if len(l.items) > 0 {
		l.items = append(l.items, ',')
	}
	offset := len(l.items)
	l.items = render(l.items)
	l.spans = append(l.spans, span{id, offset, len(l.items) - offset})
	l.current.Store(&listing{l.items})
}

func (l *itemList) remove(id int64) {
	for i, s := range l.spans {
		if s.id != id {
			continue
		}
		from, to := s.offset-1, s.offset+s.length // the comma before the item, or after the first one
		if i == 0 {
			from, to = 0, s.offset+s.length+1
		}
		if len(l.spans) == 1 {
			from, to = 0, len(l.items)
		}
		// Appended rather than made: a new array need not be cleared before it is written.
		l.items = append(l.items[:from:from], l.items[to:]...)
		l.spans = append(l.spans[:i:i], l.spans[i+1:]...)
		for j := i; j < len(l.spans); j++ {
			l.spans[j].offset -= to - from
		}
		l.current.Store(&listing{l.items})
		return
	}
}

// rerender renders every item anew.
func (l *itemList) rerender(render func(b []byte, id int64) []byte) {
	var items []byte
	for i := range l.spans {
		if i > 0 {
			items = append(items, ',')
		}
		offset := len(items)
		items = render(items, l.spans[i].id)
		l.spans[i].offset, l.spans[i].length = offset, len(items)-offset
	}
	l.items = items
	l.current.Store(&listing{l.items})
}

type user struct {
	mu         sync.Mutex // orders this user's reservations: their ids rise in the order they are listed
	homes      itemList
	activities itemList
	homeByID   map[int64]*homeReservation // the listed ones, for rendering them anew
}

type userTable struct {
	m sync.Map // user id → *user
}

// get is the user's record; nil for a user never seen unless create.
func (t *userTable) get(id string, create bool) *user {
	if u, ok := t.m.Load(id); ok {
		return u.(*user)
	}
	if !create {
		return nil
	}
	u := &user{homeByID: map[int64]*homeReservation{}}
	u.homes.current.Store(&listing{})
	u.activities.current.Store(&listing{})
	actual, _ := t.m.LoadOrStore(id, u)
	return actual.(*user)
}

func (t *userTable) each(f func(*user)) {
	t.m.Range(func(_, u any) bool {
		f(u.(*user))
		return true
	})
}

func appendHomeItem(b []byte, r *homeReservation, homeJSON []byte) []byte {
	b = append(b, `{"reserve_id":"`...)
	b = strconv.AppendInt(b, r.id, 10)
	b = append(b, `","start_date":"`...)
	b = append(b, r.start...)
	b = append(b, `","end_date":"`...)
	b = append(b, r.end...)
	b = append(b, `","number_of_people":`...)
	b = strconv.AppendInt(b, r.people, 10)
	b = append(b, `,"reserve_home":`...)
	b = append(b, homeJSON...)
	return append(b, '}')
}

func appendActivityItem(b []byte, r *activityReservation, activityJSON []byte) []byte {
	b = append(b, `{"reserve_id":"`...)
	b = strconv.AppendInt(b, r.id, 10)
	b = append(b, `","reserve_date":"`...)
	b = append(b, r.date...)
	b = append(b, `","number_of_people":`...)
	b = strconv.AppendInt(b, r.people, 10)
	b = append(b, `,"reserve_activity":`...)
	b = append(b, activityJSON...)
	return append(b, '}')
}

// homeJSON is the home's record; only a reservation made across an initialize can miss it.
func homeJSON(c *catalogue, id string) []byte {
	if h := c.homeByID[id]; h != nil {
		return h.json
	}
	return []byte("null")
}

// listHome and listActivity are called with u.mu held.

func (u *user) listHome(r *homeReservation, c *catalogue) {
	u.homeByID[r.id] = r
	u.homes.add(r.id, func(b []byte) []byte { return appendHomeItem(b, r, homeJSON(c, r.homeID)) })
}

func (u *user) listActivity(r *activityReservation, c *catalogue) {
	u.activities.add(r.id, func(b []byte) []byte { return appendActivityItem(b, r, c.activityByID[r.activity].json) })
}

func (u *user) unlistHome(r *homeReservation) {
	u.mu.Lock()
	defer u.mu.Unlock()
	delete(u.homeByID, r.id)
	u.homes.remove(r.id)
}

func (u *user) unlistActivity(r *activityReservation) {
	u.mu.Lock()
	defer u.mu.Unlock()
	u.activities.remove(r.id)
}

// rerenderHomes renders the home list anew when one of its homes was replaced, so that it shows the new record.
func (u *user) rerenderHomes(c *catalogue, replaced map[string]bool) {
	u.mu.Lock()
	defer u.mu.Unlock()
	for _, r := range u.homeByID {
		if replaced[r.homeID] {
			u.homes.rerender(func(b []byte, id int64) []byte {
				r := u.homeByID[id]
				return appendHomeItem(b, r, homeJSON(c, r.homeID))
			})
			return
		}
	}
}
