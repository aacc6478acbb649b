import unittest

from target import catalogue, multipart
from target.tests.support import RunningTarget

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
                ("text/csv", PLAIN_ROW.encode()),
            ]
            for content_type, body in cases:
                status = client.call("POST", "/api/v1/homes", body, {"Content-Type": content_type})[0]
                self.assertEqual(status, 400, body[:60])
            client.close()


if __name__ == "__main__":
    unittest.main()
