/*
 * Ties a directory on disk to an object's lifetime, builds paths inside it and lists the names
 * found there.
 */
#pragma once
// A fresh, empty folder for one test's files, removed with everything in it afterwards.

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

class Folder {
 public:
  Folder() {
    std::string pattern = ::testing::TempDir() + "render-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable buffer.
    path_ = mkdtemp(&pattern[0]);
  }
  ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* dir = opendir(path_.c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the result comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};
