import unittest
import urllib.parse

from target import catalogue, multipart
from target.tests.support import RunningTarget, python_only

TRICKY_ROW = ('21,"岬の宿, 別館",神奈川県鎌倉市,神奈川県,3,"""潮騒""が聞こえる。\r\n朝日も。",c,a,モダン,9900,'
              '/api/v1/home/21/image/1,/api/v1/home/21/image/2,/api/v1/home/21/image/3,/api/v1/home/21/image/4,'
              '/api/v1/home/21/image/5,4.2,5\n')
PLAIN_ROW = '22,丘の宿,東京都,東京都,2,d,c,a,和風,100,/p1,/p2,/p3,/p4,/p5,3.9,6'  # no final line break


def form(boundary, fields):
    body = b"preamble to ignore\r\n"
    for name, content in fields:
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"{name}\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n").encode() + content + b"\r\n"
    return body + f"--{boundary}--\r\n".encode()


@python_only("it calls the multipart reader directly")
class MultipartTest(unittest.TestCase):
    def test_parts_keep_their_bytes(self):
        content = b"a,b\r\n--not-the-boundary\r\n\xe5\xae\xbf"
        body = form("XyZ", [("other", b"x"), ("homes.csv", content)])
        self.assertEqual(multipart.parts(body, "XyZ"), {"other": b"x", "homes.csv": content})

    def test_boundary_parameter(self):
        cases = [("multipart/form-data; boundary=abc123", "abc123"),
                 ('multipart/form-data; boundary="a b"', "a b"),
                 ("application/json", None),
                 ("multipart/form-data", None)]
        for value, expected in cases:
            self.assertEqual(multipart.boundary_of(value), expected, value)

    def test_unclosed_body_is_an_error(self):
        body = form("XyZ", [("homes.csv", b"x")])
        for cut in (body[:-8], b"no boundary here"):
            with self.assertRaises(ValueError):
                multipart.parts(cut, "XyZ")


@python_only("it calls the catalogue reader directly")
class CatalogueRowsTest(unittest.TestCase):
    def test_bad_rows_name_their_line(self):
        good = PLAIN_ROW + "\n"
        cases = [good + PLAIN_ROW.replace(",2,d", ",two,d"),      # capacity not a number
                 good + PLAIN_ROW.replace(",3.9,", ",high,"),      # rate not a number
                 good + ",".join(PLAIN_ROW.split(",")[:10]),        # too few fields
                 good + PLAIN_ROW.replace("丘の宿", '"unclosed')]   # quote never closed
        for text in cases:
            with self.assertRaisesRegex(ValueError, "line 2"):
                catalogue.parse_rows(text, catalogue.HOME_KEYS)

    def test_owner_column_is_optional(self):
        [row] = catalogue.parse_rows(PLAIN_ROW.rsplit(",", 1)[0], catalogue.HOME_KEYS)
        self.assertEqual((row["rate"], row["owner_id"]), (3.9, ""))


def test_row(home_id, rate="4.5", people="2", price="100", name="試験の宿", tail=",7"):
    return f"{home_id},{name},住所,試験県,{people},d,c,a,和風,{price},/p1,/p2,/p3,/p4,/p5,{rate}{tail}"


class UploadedRowsTest(unittest.TestCase):
    """Each uploaded home is served as the JSON object that the catalogue reader makes of its row, byte for byte
    and in upload order: the CSV dialect, the numbers and the JSON text of both targets agree."""

    CASES = [
        ("quotes, commas and line breaks in quoted fields", TRICKY_ROW.replace("神奈川県,3", "試験県,3")),
        ("lone CR, CRLF and blank lines between rows",
         test_row(31) + "\r" + test_row(32) + "\r\n\n" + test_row(33) + "\n\n"),
        ("no owner column; columns past the owner ignored", test_row(41, tail="") + "\n" + test_row(42, tail=",8,x,y")),
        ("rates as Python reads and prints them",
         "\n".join(test_row(50 + i, rate=rate) for i, rate in enumerate(
             ["4", "4.0", "1e-5", "0.0001", "1_0.5", " 3.25 ", "1e16", "123456789012345678", "\u0661.\u0665", "-0.0",
              "0.1", "2.5E+3", ".5", "7."]))),
        ("whole numbers with signs, spaces, underscores and other scripts' digits",
         "\n".join(test_row(70 + i, people=n, price=n) for i, n in enumerate(
             [" 7 ", "+3", "1_000", "\u0663", "-2", "007", "9223372036854775807"]))),
        ("control characters, backslashes and non-ASCII in texts",
         test_row(80, name="tab\there\x01\x1f\x7f \\ </script> \u2028 🏠 \x00") + "\n"),
        ("an empty id gets the next number", test_row("") + "\n"),
        ("a repeated id replaces the earlier row and moves to the end",
         test_row(91) + "\n" + test_row(92) + "\n" + test_row(91, name="後の宿") + "\n"),
        ("a byte order mark before the first row", "\ufeff" + test_row(95)),
    ]

    def test_uploaded_rows_come_back_as_the_reader_renders_them(self):
        with RunningTarget() as target:
            client = target.client()
            try:
                for what, text in self.CASES:
                    with self.subTest(what):
                        self.assertEqual(client.call("POST", "/api/v1/initialize", {"reservable_days": 30})[0], 200)
                        content = text.encode()
                        # A preamble, another part first and a quoted boundary: the part is still found.
                        body = form("a'b", [("note", b"x"), ("homes.csv", content)])
                        status, _, answer = client.call("POST", "/api/v1/homes", body,
                                                        {"Content-Type": "multipart/form-data; boundary=\"a'b\""})
                        self.assertEqual(status, 200, answer)
                        rows = catalogue.parse_rows(content.decode("utf-8-sig"), catalogue.HOME_KEYS)
                        self.assertEqual(answer, b'{"count":%d}' % len(rows))
                        kept = {}
                        for row in rows:
                            row["id"] = row["id"] or "h4"  # after the fixture's three homes
                            kept.pop(row["id"], None)
                            kept[row["id"]] = catalogue.to_json(row)
                        expected = b'{"count":%d,"homes":[%s]}' % (len(kept), b",".join(kept.values()))
                        status, _, found = client.call("GET", "/api/v1/homes?location=" + urllib.parse.quote("試験県"))
                        self.assertEqual((status, found), (200, expected))
            finally:
                client.close()


class UploadTest(unittest.TestCase):
    def test_uploaded_homes_are_served_exactly(self):
        with RunningTarget() as target:
            client = target.client("loadwright")
            body = form("0123abcd" * 7, [("homes.csv", (TRICKY_ROW + PLAIN_ROW).encode())])
            answer = client.json("POST", "/api/v1/homes", body,
                                 {"Content-Type": "multipart/form-data; boundary=" + "0123abcd" * 7})
            self.assertEqual(answer, (200, {"count": 2}))
            homes = client.json("GET", "/api/v1/homes?location=%E7%A5%9E%E5%A5%88%E5%B7%9D%E7%9C%8C")[1]["homes"]
            added = next(h for h in homes if h["id"] == "21")
            self.assertEqual(added["name"], "岬の宿, 別館")
            self.assertEqual(added["description"], '"潮騒"が聞こえる。\r\n朝日も。')
            self.assertEqual(client.call("GET", "/api/v1/home/22/image/1")[0], 200)
            client.close()

    def test_unusable_uploads_get_400(self):
        with RunningTarget() as target:
            client = target.client()
            cases = [
                ("multipart/form-data; boundary=B", form("B", [("other.csv", PLAIN_ROW.encode())])),
                ("multipart/form-data; boundary=B", form("B", [("homes.csv", b"1,2,3\n")])),
                ("multipart/form-data; boundary=B", form("B", [("homes.csv", PLAIN_ROW.replace(",d,", ',"d"x,').encode())])),
                ("multipart/form-data; boundary=B", form("B", [("homes.csv", PLAIN_ROW.replace(",d,", ',"d').encode())])),
                ("multipart/form-data; boundary=B", form("B", [("homes.csv", PLAIN_ROW.replace("3.9", "inf").encode())])),
                ("multipart/form-data; boundary=B", form("B", [("homes.csv", PLAIN_ROW.replace("3.9", "0x1p3").encode())])),
                ("multipart/form-data; boundary=B", form("B", [("homes.csv", PLAIN_ROW.replace(",2,", ",2.0,").encode())])),
                ("multipart/form-data; boundary=B", form("B", [("homes.csv", PLAIN_ROW.encode() + b"\xff")])),
                ("multipart/form-data; boundary=B", form("B", [("homes.csv", PLAIN_ROW.encode())])[:-8]),
                ("text/csv", PLAIN_ROW.encode()),
            ]
            for content_type, body in cases:
                status = client.call("POST", "/api/v1/homes", body, {"Content-Type": content_type})[0]
                self.assertEqual(status, 400, body[:60])
            client.close()


if __name__ == "__main__":
    unittest.main()
