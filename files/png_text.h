#pragma once
// Reads the text chunks of a PNG file without decoding its pixels.

#include <string>

#include "files/png_file.h"

// The texts of the PNG at path that come before its pixels; false, with error set to one
// line ("not a PNG file", "cannot open: reason", ...), when it cannot be read as a PNG.
bool ReadPngTexts(const std::string& path, PngTexts& texts, std::string& error);
