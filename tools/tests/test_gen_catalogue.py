import csv
import filecmp
import os
import re
import tempfile
import unittest

from tools import gen_catalogue

FILES = ["home1.csv", "home2.csv", "home3.csv", "home4.csv", "activity1.csv"]


def read(path):
    with open(path, encoding="utf-8", newline="") as source:
        return list(csv.reader(source, strict=True))


class GenCatalogueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.out = os.path.join(cls.tmp.name, "a")
        assert gen_catalogue.main(["--seed", "7", "--out", cls.out]) == 0
        cls.rows = {name: read(os.path.join(cls.out, name)) for name in FILES}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_same_seed_same_bytes_other_seed_other_bytes(self):
        again, other = os.path.join(self.tmp.name, "b"), os.path.join(self.tmp.name, "c")
        gen_catalogue.main(["--seed", "7", "--out", again])
        gen_catalogue.main(["--seed", "8", "--out", other])
        self.assertEqual(filecmp.cmpfiles(self.out, again, FILES, shallow=False)[0], FILES)
        self.assertEqual(filecmp.cmpfiles(self.out, other, FILES, shallow=False)[0], [])

    def test_layout(self):
        counts = {name: len(rows) for name, rows in self.rows.items()}
        self.assertEqual(counts, {"home1.csv": 200, "home2.csv": 50, "home3.csv": 50, "home4.csv": 50,
                                  "activity1.csv": 100})
        for name, rows in self.rows.items():
            kind = "activity" if name.startswith("activity") else "home"
            for row in rows:
                self.assertEqual(len(row), 17, row)
                self.assertTrue(1 <= int(row[4]) <= 10, row)
                self.assertRegex(row[9], r"^[0-9]+$")
                self.assertRegex(row[15], r"^[0-9]\.[0-9]$")
                self.assertEqual(row[10:15], [f"/api/v1/{kind}/{row[0]}/image/{n}" for n in range(1, 6)])

    def test_names_and_home_ids_are_unique_across_files(self):
        names = [row[1] for rows in self.rows.values() for row in rows]
        self.assertEqual(len(names), len(set(names)))
        home_ids = [row[0] for name, rows in self.rows.items() if name.startswith("home") for row in rows]
        self.assertEqual(len(home_ids), len(set(home_ids)))

    def test_reader_is_exercised(self):
        with open(os.path.join(self.out, "home1.csv"), encoding="utf-8", newline="") as source:
            text = source.read()
        self.assertNotIn("\r", text)
        fields = [field for row in self.rows["home1.csv"] for field in row]
        self.assertTrue(any("," in f for f in fields))
        self.assertTrue(any('"' in f for f in fields))
        self.assertTrue(any("\n" in f for f in fields))
        locations = {row[3] for row in self.rows["home1.csv"]}
        self.assertTrue({"東京都", "神奈川県"} < locations)
        self.assertTrue(re.match(r"^東京都", next(r[2] for r in self.rows["home1.csv"] if r[3] == "東京都")))


if __name__ == "__main__":
    unittest.main()
