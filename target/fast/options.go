package main

// The command line, with the Python target's options, defaults and complaints: a bad value is a usage error
// (status 2) that names the option.

import (
	"fmt"
	"math"
	"os"
	"strings"
)

const usage = `usage: fast-target --data DIR --port N [--host 127.0.0.1] [--bots serve|refuse] [--fault NAME]...
       [--delay S] [--slow-route 'METHOD /route=MS' | '*=MS']... [--rate N] [--head-first MS] [--hold-after S]`

type options struct {
	data, host string
	port       int
	refuseBots bool
	faults     faults
	delay      float64 // seconds, under --fault slow
	slowRoutes []slowRoute
	rate       float64
	headFirst  float64 // milliseconds
	holdAfter  float64 // seconds
}

func usageError(format string, args ...any) {
	fmt.Fprintln(os.Stderr, usage)
	fmt.Fprintf(os.Stderr, "fast-target: error: "+format+"\n", args...)
	os.Exit(2)
}

func parseOptions(args []string) options {
	o := options{host: "127.0.0.1", port: -1, delay: 2.0}
	for len(args) > 0 {
		name := args[0]
		args = args[1:]
		if name == "-h" || name == "--help" {
			fmt.Println(usage)
			os.Exit(0)
		}
		value, inline := "", false
		if strings.HasPrefix(name, "--") {
			name, value, inline = strings.Cut(name, "=")
		}
		if !inline {
			if len(args) == 0 || (strings.HasPrefix(args[0], "-") && !isNumber(args[0])) {
				if knownOption(name) {
					usageError("argument %s: expected one argument", name)
				}
				usageError("unrecognized arguments: %s", name)
			}
			value, args = args[0], args[1:]
		}
		if err := o.set(name, value); err != "" {
			usageError("argument %s: %s", name, err)
		}
	}
	var missing []string
	if o.data == "" {
		missing = append(missing, "--data")
	}
	if o.port < 0 {
		missing = append(missing, "--port")
	}
	if len(missing) > 0 {
		usageError("the following arguments are required: %s", strings.Join(missing, ", "))
	}
	return o
}

var numberMeanings = map[string]string{"--rate": "a number of answers a second, 0 for no pacing",
	"--head-first": "a number of milliseconds", "--hold-after": "a number of seconds"}

func knownOption(name string) bool {
	switch name {
	case "--data", "--host", "--port", "--bots", "--fault", "--delay", "--slow-route", "--rate", "--head-first",
		"--hold-after":
		return true
	}
	return false
}

// isNumber: a value such as -1 is taken as a value (and then refused), not as an option.
func isNumber(s string) bool {
	_, ok := parseFloat(s)
	return ok
}

// set takes one option's value; the complaint when it is bad.
func (o *options) set(name, value string) string {
	switch name {
	case "--data":
		o.data = value
	case "--host":
		o.host = value
	case "--port":
		port, status := parseInt(value)
		if status != numberOK || port < 0 || port > 65535 {
			return fmt.Sprintf("invalid int value: %s", pyRepr(value))
		}
		o.port = int(port)
	case "--bots":
		if value != "serve" && value != "refuse" {
			return fmt.Sprintf("invalid choice: %s (choose from 'serve', 'refuse')", pyRepr(value))
		}
		o.refuseBots = value == "refuse"
	case "--fault":
		if !o.faults.set(value) {
			return fmt.Sprintf("invalid choice: %s (choose from '%s')", pyRepr(value), strings.Join(faultNames, "', '"))
		}
	case "--delay":
		delay, ok := parseFloat(value)
		if !ok || !(delay >= 0) || math.IsInf(delay, 0) {
			return fmt.Sprintf("invalid float value: %s", pyRepr(value))
		}
		o.delay = delay
	case "--slow-route":
		r, err := parseSlowRoute(value)
		if err != nil {
			return err.Error()
		}
		o.slowRoutes = append(o.slowRoutes, r)
	case "--rate", "--head-first", "--hold-after":
		n, ok := parseFloat(value)
		if !ok || !(n >= 0) || math.IsInf(n, 0) {
			return pyRepr(value) + ": expected " + numberMeanings[name]
		}
		switch name {
		case "--rate":
			o.rate = n
		case "--head-first":
			o.headFirst = n
		default:
			o.holdAfter = n
		}
	default:
		usageError("unrecognized arguments: %s", name)
	}
	return ""
}

func (f *faults) set(name string) bool {
	switch name {
	case "unlisted-reservation":
		f.unlistedReservation = true
	case "reserved-still-offered":
		f.reservedStillOffered = true
	case "cancel-keeps":
		f.cancelKeeps = true
	case "calendar-ignores":
		f.calendarIgnores = true
	case "photo-404":
		f.photo404 = true
	case "slow":
		f.slow = true
	case "bot-403":
		f.bot403 = true
	default:
		return false
	}
	return true
}
