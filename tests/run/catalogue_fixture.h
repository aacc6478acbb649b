/*
 * Writes four small CSV files into a per-process temporary folder on construction and removes the
 * folder on destruction, so the object must outlive every run that reads from path().
 */
#pragma once
// A data folder with a one-home, one-activity catalogue that matches the scripted target's records.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace bm::test {

class CatalogueFolder {
 public:
  CatalogueFolder() : dir_(std::filesystem::temp_directory_path() / ("bm_catalogue_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    const std::string photos = ",/p1,/p2,/p3,/p4,/p5,";
    std::ofstream(dir_ / "home1.csv") << "1,海辺の家,住所,東京都,4,説明,\"一言, です\",x,和室,100" << photos << "4.5,o\n";
    std::ofstream(dir_ / "activity1.csv") << "1,星空ツアー,住所,神奈川県,4,説明,c,x,夜,10" << photos << "4,o\n";
    // extra[4] is the digit in the file name, so home2.csv holds the home 山の家2; all three rows
    // start with 1.
    for (const char* extra : {"home2.csv", "home3.csv", "home4.csv"})
      std::ofstream(dir_ / extra) << "1,山の家" << extra[4] << ",住所,東京都,2,d,c,x,洋室,100" << photos << "3,o\n";
  }
  ~CatalogueFolder() { std::filesystem::remove_all(dir_); }
  std::string path() const { return dir_.string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace bm::test
