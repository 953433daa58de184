#pragma once
// The files a run writes, checked before any work so that no two outputs are the same
// file, however their paths are written.

#include <string>
#include <vector>

#include "renderer/film.h"

struct NamedOutput {
  std::string option;  // as the user wrote it, for the message: "-o x.png"
  FrameNames names;    // a fixed name, or a film's pattern over the frames rendered
};

// "-o A and --counts B both name FILE" for the first two outputs that can be the same file,
// or empty. Symbolic links, "." and ".." are resolved as far as the file or its folder
// exists, and two existing names of one file (hard links) count as the same.
std::string SharedOutputFile(const std::vector<NamedOutput>& outputs);

// The file that path names for this comparison: its links followed, then its folder made
// absolute with "." and ".." and the folder's links resolved, where the folder exists.
std::string ResolvedPath(const std::string& path);
