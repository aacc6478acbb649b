// render_report IN.json OUT.html: writes the HTML report of a report document (for the browser test and the
// README picture).
#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "report/html/html_report.h"

// Reads and parses the input completely before it touches the output, so a bad document leaves an
// existing page as it was. Wrong usage exits with 2, an unreadable input or unwritable output with
// 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: render_report IN.json OUT.html\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(text.str(), ec);
  if (!in || ec || !doc.is_object()) {
    std::cerr << argv[1] << ": not a JSON object" << (ec ? ": " + ec.message() : "") << "\n";
    return 1;
  }
  std::filesystem::path out_path(argv[2]);
  // A bare file name has no parent to make. An error here is not reported by itself: the open
  // below then fails, and the flush check reports it.
  if (out_path.has_parent_path()) std::filesystem::create_directories(out_path.parent_path(), ec);
  std::ofstream out(out_path, std::ios::binary);
  out << bm::report::renderHtmlReport(doc.get_object());
  if (!out.flush()) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
