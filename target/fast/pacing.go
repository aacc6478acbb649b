package main

// --rate N: the whole server lets at most N answers a second leave, as a target with little capacity does.

import (
	"sync"
	"time"
)

// pacer hands out answer slots 1/rate apart, in the order answers are ready; each answer waits for its slot.
// An idle spell earns no credit: the first answer after it leaves at once, the next one a slot later.
type pacer struct {
	interval time.Duration
	mu       sync.Mutex
	next     time.Time // the first free slot
}

func newPacer(rate float64) *pacer {
	return &pacer{interval: time.Duration(float64(time.Second) / rate)}
}

func (p *pacer) wait() {
	p.mu.Lock()
	now := time.Now()
	slot := p.next
	if slot.Before(now) {
		slot = now
	}
	p.next = slot.Add(p.interval)
	p.mu.Unlock()
	if wait := slot.Sub(now); wait > 0 {
		time.Sleep(wait)
	}
}
