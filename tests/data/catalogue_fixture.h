#pragma once
// Small catalogue files and records for the data tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "models/records.h"

namespace bm::testing_data {

// One 16-column catalogue line; column 8 is the style (homes) or the category (activities).
inline std::string catalogueLine(const std::string& name, const std::string& maxPeople = "4",
                                 const std::string& price = "12000", const std::string& rate = "4.5") {
  return "id-" + name + "," + name + ",address," + "東京都,"  + maxPeople + ",description,catch,attr,洋室," + price +
         ",/p1.jpg,/p2.jpg,/p3.jpg,/p4.jpg,/p5.jpg," + rate + "\n";
}

// A directory of its own under the test temp dir, removed with the object.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> n{0};
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("bm_data_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Writes `content` byte for byte and returns the file's path.
  std::string write(const std::string& name, const std::string& content) const {
    const auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline Home home(const std::string& name, int64_t maxPeople = 4, const std::string& location = "東京都",
                 const std::string& style = "洋室") {
  Home h;
  h.Name = name;
  h.Location = location;
  h.Style = style;
  h.MaxPeopleNum = maxPeople;
  return h;
}

inline Activity activity(const std::string& name, int64_t maxPeople = 4, const std::string& location = "神奈川県") {
  Activity a;
  a.Name = name;
  a.Location = location;
  a.MaxPeopleNum = maxPeople;
  return a;
}

}  // namespace bm::testing_data
