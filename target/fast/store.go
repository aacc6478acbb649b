package main

// The target's data, all in memory. The catalogue is read by every request and changed by initialize and
// uploads only, so it is an immutable snapshot replaced whole; reservations and booked nights change under one
// lock, taken for reading by the answers that look at nights; each user's lists are ready bytes (users.go).

import (
	"strconv"
	"sync"
	"sync/atomic"
)

type home struct {
	id, location, style string
	maxPeople           int64
	json                []byte
	nights              *nights // kept by a record that replaces this one: the nights belong to the id
}

// nights maps each booked night of one home to its reservation; under Store.mu.
type nights struct {
	booked map[day]int64
}

// free: no night in [first, end) is booked.
func (n *nights) free(first, end day) bool {
	if len(n.booked) < int(end-first) {
		for night := range n.booked {
			if night >= first && night < end {
				return false
			}
		}
		return true
	}
	for night := first; night < end; night++ {
		if _, taken := n.booked[night]; taken {
			return false
		}
	}
	return true
}

type activity struct {
	id, location string
	maxPeople    int64
	json         []byte
}

type catalogue struct {
	homes        []*home // in the order they were added; a record that replaces another moves to the end
	homeByID     map[string]*home
	activities   []*activity
	activityByID map[string]*activity
	searches     searchCache // answers of searches that do not look at nights
}

// putHome adds a row, or replaces the home with its id; a row without an id gets one.
func (c *catalogue) putHome(r row) *home {
	if r.fields[0] == "" {
		r.fields[0] = "h" + strconv.Itoa(len(c.homeByID)+1)
	}
	h := &home{id: r.fields[0], location: r.fields[3], style: r.fields[kindColumn], maxPeople: r.maxPeople,
		json: renderRow(r, homeKeys)}
	if old := c.homeByID[h.id]; old != nil {
		h.nights = old.nights
		for i, other := range c.homes {
			if other == old {
				c.homes = append(c.homes[:i:i], c.homes[i+1:]...)
				break
			}
		}
	} else {
		h.nights = &nights{booked: map[day]int64{}}
	}
	c.homes = append(c.homes, h)
	c.homeByID[h.id] = h
	return h
}

func (c *catalogue) putActivity(r row) {
	if r.fields[0] == "" {
		r.fields[0] = "a" + strconv.Itoa(len(c.activityByID)+1)
	}
	a := &activity{id: r.fields[0], location: r.fields[3], maxPeople: r.maxPeople, json: renderRow(r, activityKeys)}
	if old := c.activityByID[a.id]; old != nil {
		for i, other := range c.activities {
			if other == old {
				c.activities = append(c.activities[:i:i], c.activities[i+1:]...)
				break
			}
		}
	}
	c.activities = append(c.activities, a)
	c.activityByID[a.id] = a
}

type faults struct {
	unlistedReservation, reservedStillOffered, cancelKeeps, calendarIgnores, photo404, slow, bot403 bool
}

type Store struct {
	dataDir string
	faults  faults

	catalogue atomic.Pointer[catalogue]
	users     atomic.Pointer[userTable]
	window    atomic.Pointer[window] // the calendar's dates, fixed by initialize; nil before it

	// mu: taken to write reservations and nights (and to swap the catalogue), for reading to look at nights.
	mu                   sync.RWMutex
	homeReservations     map[int64]*homeReservation
	activityReservations map[int64]*activityReservation
	lastHomeID           int64
	lastActivityID       int64
}

func newStore(dataDir string, f faults) *Store {
	s := &Store{dataDir: dataDir, faults: f}
	s.users.Store(&userTable{})
	s.catalogue.Store(&catalogue{homeByID: map[string]*home{}, activityByID: map[string]*activity{}})
	s.homeReservations = map[int64]*homeReservation{}
	s.activityReservations = map[int64]*activityReservation{}
	return s
}

// reset empties everything and loads home1.csv and activity1.csv; nothing changes when a file is unusable.
func (s *Store) reset() error {
	homes, err := readRows(s.dataDir, "home1.csv", homeKeys)
	if err != nil {
		return err
	}
	activities, err := readRows(s.dataDir, "activity1.csv", activityKeys)
	if err != nil {
		return err
	}
	if tooBig(homes) || tooBig(activities) {
		return errTooBig
	}
	c := &catalogue{homeByID: map[string]*home{}, activityByID: map[string]*activity{}}
	for _, r := range homes {
		c.putHome(r)
	}
	for _, r := range activities {
		c.putActivity(r)
	}
	s.mu.Lock()
	defer s.mu.Unlock()
	s.catalogue.Store(c)
	s.users.Store(&userTable{})
	s.homeReservations = map[int64]*homeReservation{}
	s.activityReservations = map[int64]*activityReservation{}
	s.lastHomeID, s.lastActivityID = 0, 0
	return nil
}

func tooBig(rows []row) bool {
	for _, r := range rows {
		if r.tooBig {
			return true
		}
	}
	return false
}

// addHomes adds uploaded rows to the catalogue; a listed reservation of a home that a row replaces shows the
// new record from now on, as its listing looks the home up when it is read.
func (s *Store) addHomes(rows []row) {
	s.mu.Lock()
	old := s.catalogue.Load()
	c := &catalogue{homes: append([]*home(nil), old.homes...), homeByID: make(map[string]*home, len(old.homeByID)+len(rows)),
		activities: old.activities, activityByID: old.activityByID}
	for id, h := range old.homeByID {
		c.homeByID[id] = h
	}
	replaced := map[string]bool{}
	for _, r := range rows {
		if h := c.putHome(r); old.homeByID[h.id] != nil {
			replaced[h.id] = true
		}
	}
	s.catalogue.Store(c)
	s.mu.Unlock()
	if len(replaced) > 0 {
		s.users.Load().each(func(u *user) { u.rerenderHomes(c, replaced) })
	}
}

func (s *Store) hasHome(id string) bool {
	return s.catalogue.Load().homeByID[id] != nil
}

func (s *Store) hasActivity(id string) bool {
	return s.catalogue.Load().activityByID[id] != nil
}
