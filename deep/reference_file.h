#pragma once
// The reference orbit's file, shared between processes that render parts of one film.
//
// Text: a header (format, bits, iterations, length, the centre), one line of two
// hexadecimal long doubles per orbit value, and last a CRC-32 of every byte before it.
// The file is input that may be damaged or hostile: a changed value, a huge length or a
// special file in its place is refused, never used.

#include <cstdio>
#include <string>

#include "deep/reference.h"

// The reason given for a file made for another view (its header or, after reading,
// ReferenceMatches tells).
constexpr const char* kReferenceForAnotherView = "was made for another view (centre, bits or iterations differ)";

// Writes the orbit in the format above. False if not all of it could be written.
bool WriteReference(const ReferenceOrbit& orbit, std::FILE* file);
// The same into a file of its own; false if it cannot be written completely.
bool SaveReference(const ReferenceOrbit& orbit, const std::string& path);

// Reads the orbit of iterations steps that WriteReference wrote to path. On failure
// returns false with a short reason in error, to follow the path in a message. Only a
// regular file is read, and opening it never waits (a pipe with no writer is refused); a
// header for another limit is refused before any value is read, so the memory taken is
// never more than the orbit of iterations needs.
bool LoadReference(const std::string& path, int iterations, ReferenceOrbit& orbit, std::string& error);
