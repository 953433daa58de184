#pragma once
// The results stream of a timed run and of the benchmark script. A write that fails is
// answered with its errno, so a lost line can end the run with an error, never a success.

#include <cstdio>

// printf into out, then flush it: 0 once the text has reached out's file, otherwise the
// errno of the failure.
int WriteResults(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Flushes and closes out: 0, or the errno of the failure. out is gone afterwards either way.
int CloseResults(std::FILE* out);

// Gives each standard stream closed at start a stand-in that refuses its use (/dev/null
// opened the other way round): writes still fail as on a closed stream, and no file that a
// library opens later (SDL 2 opens some) takes the stream's number and receives its text.
void HoldClosedStandardStreams();
