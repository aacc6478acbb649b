"""The commands README.md shows, kept true: every shell line in a ```sh block names a script, program, switch and
variable that exists, and the cheap ones run as written: the catalogue generator, the development runs (against
the reference target), the comparisons (on fixture reports), the console filter, and the demo's refusal of an
unknown switch. The full runs are only checked, not run: the e2e tests run those.

Runs in a scratch folder that stands in for the clone: scripts/, tools/ and target/ link to the repository,
build/release/ to the binaries under test (BENCHMARKER, BENCH_COMPARE)."""

import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.join(ROOT, "build", "release")
BENCHMARKER = os.path.abspath(os.environ.get("BENCHMARKER", os.path.join(BUILD, "benchmarker")))
BENCH_COMPARE = os.path.abspath(os.environ.get("BENCH_COMPARE", os.path.join(BUILD, "bench-compare")))
FIXTURE_REPORT = os.path.join(ROOT, "tests", "report", "fixtures", "full.json")

sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import e2e_support  # noqa: E402


class Target(e2e_support.Target):
    """The reference target, given longer to start: this test runs beside the whole suite."""

    def _wait_for_port(self, timeout):
        return super()._wait_for_port(max(timeout, 60))

# Programs a line may call besides the repository's own.
TOOLS = {"cmake", "ctest", "grep", "tee", "taskset", "python3"}
ASSIGNMENT = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)=(.*)$", re.S)
LEVEL_LINE = ": Level: 3, Num: 17, ScenarioNum: 11"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def shell_lines(text):
    """The lines of the ```sh blocks, continuation lines joined."""
    lines = []
    for block in re.findall(r"^[ \t]*```sh\n(.*?)^[ \t]*```", text, re.M | re.S):
        lines += [line.strip() for line in block.replace("\\\n", " ").splitlines() if line.strip()]
    return lines


def commands(line):
    """A line's commands (split at |, && and ;), each as (assignments, words)."""
    lexer = shlex.shlex(line, posix=True, punctuation_chars="|&;")
    lexer.whitespace_split = True
    lexer.commenters = "#"
    out, words = [], []
    for token in list(lexer) + [";"]:
        if token in ("|", "&&", ";", "||"):
            env = {}
            while words and ASSIGNMENT.match(words[0]):
                name, value = ASSIGNMENT.match(words.pop(0)).groups()
                env[name] = value
            if words or env:
                out.append((env, words))
            words = []
        else:
            words.append(token)
    return out


def program_of(words):
    """The repository's program a command runs: 'benchmarker', 'bench-compare', a script's path, or a tool."""
    if not words:
        return ""
    first = words[0].removeprefix("./")
    if first.startswith("build/release/"):
        return first.removeprefix("build/release/")
    return first


def variables_read():
    """Every variable the programs and scripts read."""
    names = set()
    for path in glob.glob(os.path.join(ROOT, "src", "**", "*.cpp"), recursive=True):
        text = read(path)
        names.update(re.findall(r'(?:getenv|fromEnv|eitherOf)\("([A-Za-z_][A-Za-z0-9_]*)"', text))
        names.update(re.findall(r'eitherOf\("[A-Z_]+", "([a-z_]+)"\)', text))
    for path in glob.glob(os.path.join(ROOT, "scripts", "*.sh")) + glob.glob(os.path.join(ROOT, "scripts", "lib", "*")):
        if os.path.isfile(path):  # not a __pycache__ left by an import
            names.update(re.findall(r"\$\{?([A-Z][A-Z0-9_]*)", read(path)))
    return names


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=kw.pop("timeout", 120), **kw)


class ReadmeCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.readme = read(os.path.join(ROOT, "README.md"))
        cls.lines = shell_lines(cls.readme)
        cls.texts = {"README.md": cls.readme}
        for path in glob.glob(os.path.join(ROOT, "docs", "*.md")):
            cls.texts[os.path.relpath(path, ROOT)] = read(path)
        cls.variables = variables_read()
        helped = run([BENCHMARKER, "-h"])
        cls.switches = set(re.findall(r"^\s+-(\S+)", helped.stderr, re.M)) | {"h", "help"}
        helped = run([BENCH_COMPARE, "--help"])
        cls.compare_options = set(re.findall(r"--[a-z-]+", helped.stdout + helped.stderr))
        cls.executables = set(re.findall(r"add_executable\((\S+)", read(os.path.join(ROOT, "CMakeLists.txt"))))
        cls.presets = {p["name"] for p in json.loads(read(os.path.join(ROOT, "CMakePresets.json")))["configurePresets"]}

    def test_the_readme_starts_with_the_demo_and_the_tests(self):
        first = self.readme[:self.readme.index("\n## ")]
        self.assertEqual([commands(line) for line in shell_lines(first)],
                         [[({}, ["./scripts/demo.sh"])], [({}, ["./scripts/test.sh"])]])

    def test_every_line_names_what_exists(self):
        problems = []
        for name, text in self.texts.items():
            for line in shell_lines(text):
                for env, words in commands(line):
                    problems += [f"{name}: {line}: {p}" for p in self.unknown_in(env, words)]
        self.assertEqual(problems, [])

    def unknown_in(self, env, words):
        out = [f"no program or script reads {v}" for v in env if v not in self.variables]
        program = program_of(words)
        args = words[1:]
        if program in ("benchmarker", "bench-compare"):
            if program not in self.executables:
                out.append(f"{program} is not built")
        elif program.startswith("scripts/"):
            if not os.access(os.path.join(ROOT, program), os.X_OK):
                out.append(f"{program} is not an executable script")
        elif program == "python3" and args:
            if not os.path.isfile(os.path.join(ROOT, args[0])):
                out.append(f"no {args[0]}")
            else:
                helped = run([sys.executable, os.path.join(ROOT, args[0]), "--help"]).stdout
                helped = set(re.findall(r"--[a-z-]+", helped))
                out += [f"{args[0]} has no {a}" for a in args[1:]
                        if a.startswith("--") and a.split("=")[0] not in helped]
        elif program not in TOOLS:
            out.append(f"{program} is neither the repository's nor a known tool")
        if program in ("benchmarker", "scripts/demo.sh"):
            for a in args:
                name = a.lstrip("-").split("=")[0]
                if a.startswith("-") and name not in self.switches:
                    out.append(f"no switch -{name}")
        if program == "bench-compare":
            out += [f"bench-compare has no {a}" for a in args
                    if a.startswith("-") and a != "--" and a.split("=")[0] not in self.compare_options]
        if program in ("cmake", "ctest"):
            for flag, value in zip(args, args[1:]):
                if flag == "--preset" and value not in self.presets:
                    out.append(f"no preset {value}")
            if "--target" in args:
                out += [f"no target {t}" for t in args[args.index("--target") + 1:] if t not in self.executables]
        return out

    def test_the_variables_the_programs_read_are_in_the_reference(self):
        read_by_code = set()
        for path in glob.glob(os.path.join(ROOT, "src", "**", "*.cpp"), recursive=True):
            read_by_code.update(re.findall(r'(?:getenv|fromEnv|eitherOf)\("([A-Z_][A-Z0-9_]*)"', read(path)))
        tables = set(re.findall(r"^\| `([A-Z_][A-Z0-9_]*)`", self.readme, re.M))
        tables |= set(re.findall(r"^\| `[A-Z_]+`, `([A-Z_]+)`", self.readme, re.M))
        self.assertEqual(read_by_code - tables, set(), "read by the benchmarker but not in README's tables")
        self.assertEqual(tables - self.variables, set(), "in README's tables but read by nothing")

    def test_an_unknown_switch_stops_the_demo_before_anything(self):
        done = run([os.path.join(ROOT, "scripts", "demo.sh"), "-x"], env={**os.environ, "SKIP_BUILD": "1"})
        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
        self.assertIn("usage: ./scripts/demo.sh", done.stderr)
        self.assertNotIn("result record", done.stdout)
        self.assertNotIn("run report", done.stdout)

    def test_the_cheap_lines_run_as_written(self):
        """The catalogue, the development runs, the comparisons and the console filter, in the order README
        shows them, in one scratch clone (the filter reads the console the development run wrote)."""
        with tempfile.TemporaryDirectory(prefix="readme-") as scratch:
            clone = os.path.join(scratch, "clone")
            os.makedirs(os.path.join(clone, "build", "release"))
            for part in ("scripts", "tools", "target"):
                os.symlink(os.path.join(ROOT, part), os.path.join(clone, part))
            os.symlink(BENCHMARKER, os.path.join(clone, "build", "release", "benchmarker"))
            os.symlink(BENCH_COMPARE, os.path.join(clone, "build", "release", "bench-compare"))
            environment = {**os.environ, "SKIP_BUILD": "1", "PYTHONDONTWRITEBYTECODE": "1"}
            environment.pop("BENCHMARKER", None)  # the demo takes the clone's build, as a reader's does
            ran, target = [], None
            try:
                for line in self.lines:
                    kind = self.cheap(line)
                    if kind == "target" and target is None:
                        # Over the clone's data/, where README's own line put a catalogue: the benchmarker reads
                        # the same files as the target.
                        target = Target(clone)
                    if kind == "target":
                        line = re.sub(r"TARGET_PORT=\S+", f"TARGET_PORT={target.port}", line)
                        line = re.sub(r"TARGET_IP_ADDR=\S+", "TARGET_IP_ADDR=127.0.0.1", line)
                    if kind == "compare":
                        self.make_reports(clone, line)
                    if kind == "filter":
                        self.make_console(clone)
                    if kind:
                        done = run(["bash", "-c", line], cwd=clone, env=environment, timeout=300)
                        self.assertEqual(done.returncode, 0, f"{line}\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}")
                        self.check_output(kind, line, clone, done.stdout)
                        ran.append(kind)
            finally:
                if target:
                    target.stop()
            for kind in ("catalogue", "target", "demo", "compare", "filter"):
                self.assertIn(kind, ran, f"README has no {kind} line that this test runs")

    @staticmethod
    def cheap(line):
        """Which kind of cheap line this is; None for a line that is only checked."""
        steps = commands(line)
        programs = [program_of(words) for _, words in steps]
        development = any(a.lstrip("-").split("=")[0] in ("i", "c") or re.fullmatch(r"-+s\d\d", a)
                          for _, words in steps for a in words[1:])
        if any(p == "python3" and words[1:2] == ["tools/gen_catalogue.py"] for p, (_, words) in zip(programs, steps)):
            return "catalogue"
        if "benchmarker" in programs and development:
            return "target"
        if "scripts/demo.sh" in programs and development:
            return "demo"
        if programs == ["bench-compare"]:
            return "compare"
        if programs == ["grep"] and "console.log" in line:
            return "filter"
        return None

    @staticmethod
    def make_reports(clone, line):
        """Each report the comparison names, as a folder holding a fixture report."""
        (_, words), = commands(line)
        args = words[1:]
        for i, a in enumerate(args):
            if not a.startswith("-") and not (i and args[i - 1] == "--out"):
                os.makedirs(os.path.join(clone, a), exist_ok=True)
                shutil.copy(FIXTURE_REPORT, os.path.join(clone, a, "report.json"))

    @staticmethod
    def make_console(clone):
        """A console as a load run prints it: the development run's, and a visit's line in the same dress."""
        with open(os.path.join(clone, "dev-console.log"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        first = next(line for line in lines if line.startswith("[") and ": baseURL: " in line)
        visit = first[:first.index(": baseURL: ")] + LEVEL_LINE
        with open(os.path.join(clone, "console.log"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines[:3] + [visit] + lines[3:]) + "\n")

    def check_output(self, kind, line, clone, stdout):
        words = [w for _, ws in commands(line) for w in ws]
        if kind == "catalogue":
            out = words[words.index("--out") + 1]
            for name in ("home1.csv", "home2.csv", "home3.csv", "home4.csv", "activity1.csv"):
                self.assertTrue(os.path.isfile(os.path.join(clone, out, name)), name)
        elif kind == "target":
            self.assertIn('{"pass":true,', stdout, stdout[-3000:])
            with open(os.path.join(clone, "dev-console.log"), "w", encoding="utf-8") as f:
                f.write(stdout)
        elif kind == "demo":
            self.assertIn("demo: benchmarker exited with status 0; result record: ", stdout, stdout[-3000:])
        elif kind == "compare":
            out = words[words.index("--out") + 1] if "--out" in words else "."
            self.assertTrue(os.path.isfile(os.path.join(clone, out, "compare.html")), stdout)
        elif kind == "filter":
            with open(os.path.join(clone, "dev-console.log"), encoding="utf-8") as f:
                self.assertEqual(stdout.splitlines(), f.read().splitlines(),
                                 "the filter keeps all but the visits' lines")


if __name__ == "__main__":
    unittest.main()
