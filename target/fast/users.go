package main

// Each user's two reservation lists, kept as the ready bytes of their items: a reservation appends its item,
// a cancellation renders the list anew. Readers take the current bytes without a lock.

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

// listing is one list's items, comma-separated, without the brackets around them. A new item is appended
// past the end that earlier readers see, so their bytes never change under them.
type listing struct {
	items []byte
}

type user struct {
	mu           sync.Mutex // orders this user's reservations: their ids rise in the order they are listed
	homes        []*homeReservation
	activities   []*activityReservation
	homeList     atomic.Pointer[listing]
	activityList atomic.Pointer[listing]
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
	u := &user{}
	u.homeList.Store(&listing{})
	u.activityList.Store(&listing{})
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

func appendItem(l *atomic.Pointer[listing], render func([]byte) []byte) {
	items := l.Load().items
	if len(items) > 0 {
		items = append(items, ',')
	}
	l.Store(&listing{items: render(items)})
}

// homeJSON is the home's record; only a reservation made across an initialize can miss it.
func homeJSON(c *catalogue, id string) []byte {
	if h := c.homeByID[id]; h != nil {
		return h.json
	}
	return []byte("null")
}

func activityJSON(c *catalogue, id string) []byte {
	if a := c.activityByID[id]; a != nil {
		return a.json
	}
	return []byte("null")
}

// listHome and listActivity are called with u.mu held.

func (u *user) listHome(r *homeReservation, c *catalogue) {
	u.homes = append(u.homes, r)
	appendItem(&u.homeList, func(b []byte) []byte { return appendHomeItem(b, r, homeJSON(c, r.homeID)) })
}

func (u *user) listActivity(r *activityReservation, c *catalogue) {
	u.activities = append(u.activities, r)
	appendItem(&u.activityList, func(b []byte) []byte {
		return appendActivityItem(b, r, activityJSON(c, r.activity))
	})
}

func (u *user) unlistHome(r *homeReservation, c *catalogue) {
	u.mu.Lock()
	defer u.mu.Unlock()
	for i, other := range u.homes {
		if other == r {
			u.homes = append(u.homes[:i:i], u.homes[i+1:]...)
			u.renderHomes(c)
			return
		}
	}
}

func (u *user) unlistActivity(r *activityReservation, c *catalogue) {
	u.mu.Lock()
	defer u.mu.Unlock()
	for i, other := range u.activities {
		if other == r {
			u.activities = append(u.activities[:i:i], u.activities[i+1:]...)
			var b []byte
			for j, a := range u.activities {
				if j > 0 {
					b = append(b, ',')
				}
				b = appendActivityItem(b, a, activityJSON(c, a.activity))
			}
			u.activityList.Store(&listing{items: b})
			return
		}
	}
}

func (u *user) renderHomes(c *catalogue) {
	var b []byte
	for i, r := range u.homes {
		if i > 0 {
			b = append(b, ',')
		}
		b = appendHomeItem(b, r, homeJSON(c, r.homeID))
	}
	u.homeList.Store(&listing{items: b})
}

// rerenderHomes renders the home list again when one of its homes was replaced.
func (u *user) rerenderHomes(c *catalogue, replaced map[string]bool) {
	u.mu.Lock()
	defer u.mu.Unlock()
	for _, r := range u.homes {
		if replaced[r.homeID] {
			u.renderHomes(c)
			return
		}
	}
}
