// fast-target: the reservation API of the Python reference target, answered from memory and from ready bytes,
// so that the benchmarker meets a target as fast as the best contestants write.
//
//	fast-target --data DIR --port N [--host 127.0.0.1] [--bots serve|refuse] [--fault NAME]... [--delay S]
//	            [--slow-route 'METHOD /route=MS' | '*=MS']... [--rate N] [--head-first MS] [--hold-after S]
package main

import (
	"fmt"
	"net"
	"net/http"
	"os"
	"os/signal"
	"strconv"
	"time"
)

func main() {
	o := parseOptions(os.Args[1:])
	store := newStore(o.data, o.faults)
	if err := store.reset(); err != nil { // usable before the first initialize call
		fmt.Fprintf(os.Stderr, "fast-target: cannot load the catalogue: %v\n", err)
		os.Exit(1)
	}
	a := &app{store: store, refuseBots: o.refuseBots, slowRoutes: o.slowRoutes}
	if o.faults.slow {
		a.delay = time.Duration(o.delay * float64(time.Second))
	}
	s := &server{app: a, headPause: time.Duration(o.headFirst * float64(time.Millisecond))}
	s.holder.after = time.Duration(o.holdAfter * float64(time.Second))
	if o.rate > 0 {
		s.pacer = newPacer(o.rate)
	}
	listener, err := net.Listen("tcp4", net.JoinHostPort(o.host, strconv.Itoa(o.port)))
	if err != nil {
		fmt.Fprintf(os.Stderr, "fast-target: cannot listen on %s:%d: %v\n", o.host, o.port, err)
		os.Exit(1)
	}
	address := listener.Addr().(*net.TCPAddr)
	fmt.Fprintf(os.Stderr, "listening on %s:%d\n", address.IP, address.Port)

	interrupted := make(chan os.Signal, 1)
	signal.Notify(interrupted, os.Interrupt)
	go func() {
		<-interrupted
		os.Exit(0)
	}()
	err = (&http.Server{Handler: s, MaxHeaderBytes: 1 << 20}).Serve(listener)
	fmt.Fprintf(os.Stderr, "fast-target: %v\n", err)
	os.Exit(1)
}
