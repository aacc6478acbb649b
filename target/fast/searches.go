package main

// Answers of searches that do not look at nights depend on the catalogue alone, so each is rendered once per
// catalogue and kept with it (a bounded number of them: a client choosing its own filters cannot fill memory).

import (
	"strconv"
	"sync"
	"sync/atomic"
)

const keptSearches = 4096

type searchKey struct {
	kind            byte // 'h' homes, 'a' activities
	location, style string
	people          int64
}

type searchCache struct {
	entries sync.Map // searchKey → *homeSelection or []byte
	size    atomic.Int32
}

func (c *searchCache) get(key searchKey, compute func() any) any {
	if v, ok := c.entries.Load(key); ok {
		return v
	}
	v := compute()
	if c.size.Add(1) <= keptSearches {
		v, _ = c.entries.LoadOrStore(key, v)
	}
	return v
}

// homeSelection is the homes that a search's location, style and people filters let through, and its answer.
type homeSelection struct {
	homes []*home
	body  []byte
}

func (c *catalogue) selectHomes(location, style string, people int64) *homeSelection {
	return c.searches.get(searchKey{'h', location, style, people}, func() any {
		var homes []*home
		for _, h := range c.homes {
			if (location == "" || h.location == location) && (style == "" || h.style == style) &&
				(people == 0 || h.maxPeople >= people) {
				homes = append(homes, h)
			}
		}
		return &homeSelection{homes, renderHomes(homes)}
	}).(*homeSelection)
}

func renderHomes(homes []*home) []byte {
	size := 32
	for _, h := range homes {
		size += len(h.json) + 1
	}
	b := make([]byte, 0, size)
	b = append(b, `{"count":`...)
	b = strconv.AppendInt(b, int64(len(homes)), 10)
	b = append(b, `,"homes":[`...)
	for i, h := range homes {
		if i > 0 {
			b = append(b, ',')
		}
		b = append(b, h.json...)
	}
	return append(b, "]}"...)
}

func (c *catalogue) searchActivities(location string, people int64) []byte {
	return c.searches.get(searchKey{'a', location, "", people}, func() any {
		var found [][]byte
		size := 32
		for _, a := range c.activities {
			if (location == "" || a.location == location) && (people == 0 || a.maxPeople >= people) {
				found = append(found, a.json)
				size += len(a.json) + 1
			}
		}
		b := make([]byte, 0, size)
		b = append(b, `{"count":`...)
		b = strconv.AppendInt(b, int64(len(found)), 10)
		b = append(b, `,"activities":[`...)
		for i, j := range found {
			if i > 0 {
				b = append(b, ',')
			}
			b = append(b, j...)
		}
		return append(b, "]}"...)
	}).([]byte)
}
