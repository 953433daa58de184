#include "renderer/output_names.h"

#include <sys/stat.h>

#include <cstdlib>

#include "files/output_file.h"

namespace {

std::string RealPath(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  if (full == nullptr) return {};
  std::string resolved = full;
  std::free(full);
  return resolved;
}

// path with its folder part (up to the last '/') resolved, the rest as written.
std::string WithResolvedFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string rest = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string resolved = RealPath(folder);
  if (resolved.empty()) return path;
  return resolved + (resolved == "/" ? "" : "/") + rest;
}

bool SameExistingFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The names with their folder resolved; a fixed name through its links as well.
FrameNames Resolved(FrameNames names) {
  if (!names.numbered) {
    names.prefix = ResolvedPath(names.prefix);
    return names;
  }
  // Only the folder before the number is the same for every frame.
  names.prefix = WithResolvedFolder(names.prefix);
  return names;
}

}  // namespace

std::string ResolvedPath(const std::string& path) {
  // The links first, as the file is written: a dangling link names the file it will make.
  std::string destination;
  if (!FollowLinks(path, destination)) destination = path;
  return WithResolvedFolder(destination);
}

std::string SharedOutputFile(const std::vector<NamedOutput>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      const FrameNames& a = outputs[i].names;
      const FrameNames& b = outputs[j].names;
      std::string common = CommonName(Resolved(a), Resolved(b));
      if (common.empty() && !a.numbered && !b.numbered && SameExistingFile(a.prefix, b.prefix)) common = b.prefix;
      if (!common.empty()) return outputs[i].option + " and " + outputs[j].option + " both name " + common;
    }
  }
  return {};
}
