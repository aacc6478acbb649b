package main

// Reservations and cancellations. A user's lock is taken before the store's, so that the ids of one user's
// reservations rise in the order they are listed; the store's lock makes a stay's check of its nights and
// their booking one step, so that no night is booked twice.

import "strconv"

// reserveHome books every night of the stay: false when one is taken or the home is unknown.
func (s *Store) reserveHome(homeID, userID, start, end string, first day, length int, people int64) (bool, error) {
	c := s.catalogue.Load()
	h := c.homeByID[homeID]
	if h == nil {
		return false, nil
	}
	if people < 0 {
		return false, errTooBig
	}
	u := s.users.Load().get(userID, true)
	u.mu.Lock()
	defer u.mu.Unlock()
	last := first + day(length)
	s.mu.Lock()
	if !h.nights.free(first, last) {
		s.mu.Unlock()
		return false, nil
	}
	s.lastHomeID++
	r := &homeReservation{id: s.lastHomeID, homeID: homeID, first: first, length: length, start: start, end: end,
		people: people, listed: !s.faults.unlistedReservation, nights: h.nights, owner: u}
	for night := first; night < last; night++ {
		h.nights.booked[night] = r.id
	}
	s.homeReservations[r.id] = r
	s.mu.Unlock()
	if r.listed {
		u.listHome(r, c)
	}
	return true, nil
}

func (s *Store) reserveActivity(activityID, userID, date string, people int64) (bool, error) {
	c := s.catalogue.Load()
	if c.activityByID[activityID] == nil {
		return false, nil
	}
	if people < 0 {
		return false, errTooBig
	}
	u := s.users.Load().get(userID, true)
	u.mu.Lock()
	defer u.mu.Unlock()
	s.mu.Lock()
	s.lastActivityID++
	r := &activityReservation{id: s.lastActivityID, activity: activityID, date: date, people: people, owner: u}
	s.activityReservations[r.id] = r
	s.mu.Unlock()
	u.listActivity(r, c)
	return true, nil
}

// reservationID reads a reservation's id from its path segment; ok is false for anything but ASCII digits.
func reservationID(text string) (id int64, ok bool, err error) {
	if text == "" {
		return 0, false, nil
	}
	for i := 0; i < len(text); i++ {
		if text[i] < '0' || text[i] > '9' {
			return 0, false, nil
		}
	}
	id, parseErr := strconv.ParseInt(text, 10, 64)
	if parseErr != nil {
		return 0, false, errTooBig
	}
	return id, true, nil
}

// cancelHome frees the reservation's nights and takes it off its user's list; false when there is none.
func (s *Store) cancelHome(text string) (bool, error) {
	id, ok, err := reservationID(text)
	if !ok {
		return false, err
	}
	s.mu.Lock()
	r := s.homeReservations[id]
	if r == nil || s.faults.cancelKeeps {
		s.mu.Unlock()
		return r != nil, nil
	}
	delete(s.homeReservations, id)
	for night := r.first; night < r.first+day(r.length); night++ {
		if r.nights.booked[night] == id {
			delete(r.nights.booked, night)
		}
	}
	s.mu.Unlock()
	if r.listed {
		r.owner.unlistHome(r)
	}
	return true, nil
}

func (s *Store) cancelActivity(text string) (bool, error) {
	id, ok, err := reservationID(text)
	if !ok {
		return false, err
	}
	s.mu.Lock()
	r := s.activityReservations[id]
	if r == nil || s.faults.cancelKeeps {
		s.mu.Unlock()
		return r != nil, nil
	}
	delete(s.activityReservations, id)
	s.mu.Unlock()
	r.owner.unlistActivity(r)
	return true, nil
}

// homeList and activityList are the items of the user's list, comma-separated.
func (s *Store) homeList(userID string) []byte {
	if u := s.users.Load().get(userID, false); u != nil {
		return u.homes.current.Load().items
	}
	return nil
}

func (s *Store) activityList(userID string) []byte {
	if u := s.users.Load().get(userID, false); u != nil {
		return u.activities.current.Load().items
	}
	return nil
}
