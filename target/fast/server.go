package main

// HTTP/1.1 glue: net/http keeps connections alive and chunks a body that outgrows its buffer, as contestants'
// servers do; here the request is read whole, handled, paced if asked, and its answer written.

import (
	"fmt"
	"io"
	"net/http"
	"strconv"
	"strings"
	"time"
)

const maxBody = 16 * 1024 * 1024

var (
	closeConnection = []string{"close"}
	pageEscaper     = strings.NewReplacer("&", "&amp;", "<", "&lt;", ">", "&gt;")
)

type server struct {
	app       *app
	pacer     *pacer        // nil: answers leave unpaced
	headPause time.Duration // between an answer's head and its body, written apart; 0 writes them at once
	holder    holder
}

func (s *server) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	switch r.Method {
	case "GET", "POST", "DELETE", "PUT", "PATCH":
	default:
		unsupported(w, r.Method)
		return
	}
	if len(r.TransferEncoding) > 0 {
		s.send(w, jsonAnswer(411, []byte(`{"error":"send the body with a Content-Length"}`)), true)
		return
	}
	if r.ContentLength > maxBody {
		s.send(w, jsonAnswer(400, []byte(`{"error":"bad Content-Length"}`)), true)
		return
	}
	var body []byte
	if r.ContentLength > 0 {
		body = make([]byte, r.ContentLength)
		if _, err := io.ReadFull(r.Body, body); err != nil {
			panic(http.ErrAbortHandler) // the client went away mid-body: close without an answer
		}
	}
	if s.holder.holds(r.Method, r.RequestURI) {
		hold(w, r)
		return
	}
	a := s.app.handle(r.Method, r.RequestURI, r.Header, body)
	if s.pacer != nil {
		s.pacer.wait()
	}
	s.send(w, a, false)
}

func (s *server) send(w http.ResponseWriter, a answer, closing bool) {
	h := w.Header()
	h["Content-Type"] = a.contentType
	if a.etag != nil {
		h["ETag"] = a.etag
		h["Cache-Control"] = maxAge
	}
	if a.allow != nil {
		h["Allow"] = a.allow
	}
	if closing {
		h["Connection"] = closeConnection
	}
	if s.headPause > 0 && a.length() > 0 {
		h["Content-Length"] = []string{strconv.Itoa(a.length())}
		w.WriteHeader(a.status)
		w.(http.Flusher).Flush()
		time.Sleep(s.headPause)
	} else {
		w.WriteHeader(a.status)
	}
	for _, part := range a.parts {
		if len(part) > 0 {
			if _, err := w.Write(part); err != nil {
				return
			}
		}
	}
}

// unsupported answers a method that the API has no use for, with the page that Python's server sends.
func unsupported(w http.ResponseWriter, method string) {
	h := w.Header()
	h["Content-Type"] = []string{"text/html;charset=utf-8"}
	h["Connection"] = closeConnection
	w.WriteHeader(http.StatusNotImplemented)
	fmt.Fprintf(w, `<!DOCTYPE HTML>
<html lang="en">
    <head>
        <meta charset="utf-8">
        <title>Error response</title>
    </head>
    <body>
        <h1>Error response</h1>
        <p>Error code: 501</p>
        <p>Message: %s.</p>
        <p>Error code explanation: 501 - Server does not support this operation.</p>
    </body>
</html>
`, pageEscaper.Replace("Unsupported method ("+pyRepr(method)+")"))
}
