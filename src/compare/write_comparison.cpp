/*
 * Loads both sides, compares them into one JSON document and derives all output from that
 * document: compare.json is its text, compare.html its rendering, and the console lines and the
 * slower flag are read back out of it. Inputs are loaded and compared before the output folder is
 * touched, so a bad input returns with nothing written. Both files are complete under temporary
 * names before either is renamed, and a failure at any of these steps removes the temporaries
 * already made.
 */
#include "compare/write_comparison.h"

#include <boost/json/serialize.hpp>
#include <cmath>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "compare/compare_html.h"
#include "compare/comparison.h"
#include "compare/load.h"
#include "report/html/document.h"
#include "report/html/html_text.h"

namespace bm::compare {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace report::doc;

constexpr std::size_t kConsoleChanges = 3;  // of each direction

// An operation's name for a terminal: no control character reaches it.
std::string printable(std::string_view s) {
  std::string out;
  // The cast matters where char is signed: bytes of a UTF-8 name from 0x80 up would be negative,
  // compare below 0x20 and turn into question marks.
  for (char c : s) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return out;
}

// "GET /x: +5.9 ms against the rest of the target (± 0.6; p50 32.1 ms at matched levels)".
std::string againstLine(const json::object& op) {
  const json::object* a = objectIn(&op, "against_rest");
  const double change = numberIn(a, "estimate");
  // The sign is written by hand because the figure is formatted from its absolute value: -5.9
  // gives a true minus sign and 5.9, and exactly 0 gets no sign.
  std::string line = printable(textIn(&op, "name")) + ": " + (change > 0 ? "+" : change < 0 ? "\u2212" : "") +
                     report::formatMs(std::fabs(change)) + " ms against the rest of the target";
  if (hasNumber(a, "half_width")) line += " (\u00b1 " + report::formatMs(numberIn(a, "half_width"));
  line += "; p50 " + report::formatMs(numberIn(a, "base_p50")) + " ms at matched levels)";
  return line;
}

std::vector<std::string> consoleLines(const json::object& c) {
  std::vector<std::string> lines{std::string(textIn(objectIn(&c, "verdict"), "text"))};
  const json::object* look = objectIn(&c, "look_here_first");
  for (std::string_view key : {"regressions", "improvements"}) {
    std::size_t shown = 0;
    // The entries here serve only as names; figures and verdict come from the operation of the
    // same name. An entry without a match prints nothing but still counts towards the three.
    for (const json::object* e : objectsIn(look, key)) {
      if (shown++ == kConsoleChanges) break;
      for (const json::object* op : objectsIn(&c, "operations"))
        if (textIn(op, "name") == textIn(e, "name")) {
          lines.push_back("  " + std::string(textIn(op, "verdict")) + ": " + againstLine(*op));
          break;
        }
    }
  }
  if (const json::object* w = objectIn(&c, "whole_target")) {
    std::string line = "  whole target: " + std::string(textIn(w, "verdict"));
    if (!textIn(w, "settle").empty()) line += " (" + std::string(textIn(w, "settle")) + ")";
    lines.push_back(line);
  }
  if (const json::array* notes = arrayIn(&c, "notes"))
    for (const json::value& n : *notes)
      if (const json::string* s = n.if_string()) lines.push_back("  note: " + printable(*s));
  return lines;
}

// Writes `text` beside `to` under a temporary name; the caller renames it.
Result<fs::path> writeTemporary(const fs::path& to, const std::string& text) {
  fs::path tmp = to;
  // The process id keeps two processes writing to one folder apart, and staying in the target's
  // folder keeps the later rename within one file system.
  tmp += ".tmp-" + std::to_string(::getpid());
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out << text;
  // Buffered bytes may fail only when they reach the disk, so the flush has to come before the
  // stream is tested.
  out.flush();
  if (!out) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return Fail{FailureKind::Check, to.parent_path().string() + ": cannot write " + to.filename().string()};
  }
  return tmp;
}

}  // namespace

Result<CompareSummary> writeComparison(const std::vector<std::string>& base,
                                       const std::vector<std::string>& next, const fs::path& outDir) {
  Result<Side> b = loadSide("BASE", base);
  if (!b) return std::move(b).fail();
  Result<Side> n = loadSide("NEW", next);
  if (!n) return std::move(n).fail();
  Result<json::object> comparison = compareSides(b.value(), n.value());
  if (!comparison) return std::move(comparison).fail();

  std::error_code ec;
  const fs::path dir = outDir.empty() ? fs::path(".") : outDir;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec))
    return Fail{FailureKind::Check, dir.string() + ": cannot make the output folder (" + ec.message() + ")"};
  CompareSummary summary;
  summary.json = dir / "compare.json";
  summary.html = dir / "compare.html";
  // The variable hides the namespace alias of the same name, but a name before :: is looked up
  // among namespaces and types only, so json::serialize still resolves.
  Result<fs::path> json = writeTemporary(summary.json, json::serialize(comparison.value()) + "\n");
  if (!json) return std::move(json).fail();
  Result<fs::path> html = writeTemporary(summary.html, renderCompareHtml(comparison.value()));
  if (!html) {
    fs::remove(json.value(), ec);
    return std::move(html).fail();
  }
  fs::rename(json.value(), summary.json, ec);
  if (!ec) {
    fs::rename(html.value(), summary.html, ec);
    // Never a new compare.json beside an old compare.html: without its page, the document goes too.
    if (ec) {
      std::error_code ignored;
      fs::remove(summary.json, ignored);
    }
  }
  if (ec) {
    std::error_code ignored;
    fs::remove(json.value(), ignored);
    fs::remove(html.value(), ignored);
    return Fail{FailureKind::Check, dir.string() + ": cannot write compare.json and compare.html"};
  }
  summary.lines = consoleLines(comparison.value());
  const json::object* verdict = objectIn(&comparison.value(), "verdict");
  // One slower operation is enough, even when the target as a whole is not called slower.
  summary.slower = numberIn(verdict, "slower") > 0 || textIn(verdict, "whole_target") == "slower";
  return summary;
}

}  // namespace bm::compare
