package main

// --hold-after S: from S seconds after the last initialize call on, no request is answered: each waits until its
// connection closes, and stderr says when it came (on the system's monotonic clock, which other processes can
// read too), so that a test can tell whether anything reached the target after a given moment.

import (
	"fmt"
	"io"
	"net/http"
	"os"
	"strings"
	"sync"
	"syscall"
	"time"
	"unsafe"
)

type holder struct {
	after         time.Duration // 0: never holds
	mu            sync.Mutex
	initialized   bool
	initializedAt time.Time
}

// holds says whether this request is held; an initialize call starts the clock again and is answered.
func (h *holder) holds(method, target string) bool {
	if h.after <= 0 {
		return false
	}
	now := time.Now()
	h.mu.Lock()
	defer h.mu.Unlock()
	if path, _, _ := strings.Cut(target, "?"); method == "POST" && path == "/api/v1/initialize" {
		h.initialized, h.initializedAt = true, now
		return false
	}
	return h.initialized && now.Sub(h.initializedAt) >= h.after
}

// hold never answers: it says when the request came, then reads the connection until the peer closes it.
func hold(w http.ResponseWriter, r *http.Request) {
	fmt.Fprintf(os.Stderr, "held %s %s at %.3f\n", r.Method, r.RequestURI, monotonicSeconds())
	conn, buffered, err := w.(http.Hijacker).Hijack()
	if err != nil {
		return
	}
	defer conn.Close()
	_, _ = io.Copy(io.Discard, buffered)
}

// monotonicSeconds reads CLOCK_MONOTONIC, the clock of Python's time.monotonic().
func monotonicSeconds() float64 {
	var ts syscall.Timespec
	const clockMonotonic = 1
	syscall.Syscall(syscall.SYS_CLOCK_GETTIME, clockMonotonic, uintptr(unsafe.Pointer(&ts)), 0)
	return float64(ts.Sec) + float64(ts.Nsec)/1e9
}
