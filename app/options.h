#pragma once
// The command line: "bjfr:i:z:x:y:", parsed until the first argument that is not an option.

#include <string>

#include "app/settings.h"
#include "engine/deep_model.h"
#include "model/position.h"

enum class ParseResult { kOk, kError };

// Applies the options to settings in command-line order. On an error the parser's own
// line and then the shell's message go to standard error.
ParseResult ParseOptions(int argc, char** argv, Settings& settings);

// The one-line complaint about a window size the engine cannot hold, or about a centre or
// scale that is not a finite number; empty when the start view is fine.
std::string CheckStartView(const Settings& settings);

// The start view: spanIm = scale * 2.5, spanRe = spanIm * width / height, in long double.
Position StartPosition(const Settings& settings);

// The start view's centre to every digit typed when the view needs the deep engine, else
// the text of StartPosition's centre.
DecimalPoint StartCentre(const Settings& settings);
