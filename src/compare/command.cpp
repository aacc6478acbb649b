/*
 * Parses the command line, has the comparison written and turns the outcome into an exit status.
 * One pass over the arguments fills the left (BASE) and right (NEW) path lists, which
 * writeComparison then takes together with the output folder. Usage errors leave with status 2
 * before anything is written.
 */
#include "compare/command.h"

#include <ostream>

#include "compare/write_comparison.h"

namespace bm::compare {
namespace {

constexpr const char* kUsage =
    "usage: bench-compare BASE NEW [--out DIR] [--fail-on slower]\n"
    "       bench-compare BASE1 BASE2 ... -- NEW1 NEW2 ... [--out DIR] [--fail-on slower]\n"
    "Each of BASE and NEW is a report.json or a folder holding one (a run with BENCH_REPORT set), or a folder of\n"
    "such run folders; several runs on a side are repeats of one build. Writes compare.json and compare.html\n"
    "into DIR (default: the current folder) and prints a short summary. Exit status 0 when written, 2 on bad\n"
    "input; with --fail-on slower, 1 when written and an operation or the whole target is slower.\n";

int usage(std::ostream& err, const std::string& why) {
  err << "bench-compare: " << why << " (bench-compare --help for usage)\n";
  return 2;
}

}  // namespace

int command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> left, right;
  std::string dir;
  bool split = false, haveOut = false, failOnSlower = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Acts as soon as it is reached, so an error in an earlier argument wins over the help text.
    if (a == "-h" || a == "--help") {
      out << kUsage;
      return 0;
    }
    if (a == "--out" || a.rfind("--out=", 0) == 0) {
      if (haveOut) return usage(err, "--out given twice");
      if (a == "--out" && i + 1 == args.size()) return usage(err, "--out needs a folder");
      // The separate form consumes the next argument whatever it looks like; 6 is the length of
      // "--out=". An empty value, as from "--out=" alone, is refused below.
      dir = a == "--out" ? args[++i] : a.substr(6);
      if (dir.empty()) return usage(err, "--out needs a folder");
      haveOut = true;
    } else if (a == "--fail-on" || a.rfind("--fail-on=", 0) == 0) {
      if (a == "--fail-on" && i + 1 == args.size()) return usage(err, "--fail-on needs a verdict (slower)");
      const std::string what = a == "--fail-on" ? args[++i] : a.substr(10);
      if (what != "slower") return usage(err, "--fail-on takes \"slower\", not \"" + what + "\"");
      failOnSlower = true;
    } else if (a == "--") {
      if (split) return usage(err, "\"--\" given twice");
      split = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" has size 1 and so counts as a report path.
      return usage(err, "unknown option " + a);
    } else {
      (split ? right : left).push_back(a);
    }
  }
  // Without "--" both paths landed in left, so the second moves over: {a, b} becomes left {a} and
  // right {b}.
  if (!split) {
    if (left.size() != 2)
      return usage(err, left.size() < 2 ? "two reports are needed, BASE and NEW"
                                        : "more than two reports: put \"--\" between BASE's and NEW's");
    right.push_back(left.back());
    left.pop_back();
  } else if (left.empty() || right.empty()) {
    return usage(err, left.empty() ? "no BASE report before \"--\"" : "no NEW report after \"--\"");
  }
  Result<CompareSummary> done = writeComparison(left, right, haveOut ? dir : ".");
  if (!done) {
    err << "bench-compare: " << done.failure() << "\n";
    return 2;
  }
  for (const std::string& line : done->lines) out << line << "\n";
  out << "compare: " << done->html.string() << " (and compare.json beside it)\n";
  // Reached only after the comparison is written, so status 1 reports a slower result, not a
  // failure.
  return failOnSlower && done->slower ? 1 : 0;
}

}  // namespace bm::compare
