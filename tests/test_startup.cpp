// The command line and start-up, in-process for the settings and as real processes for
// the messages and exit statuses.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/settings.h"
#include "model/view_text.h"
#include "support/process.h"
#include "support/same_bits.h"

namespace {

Settings Parse(std::vector<std::string> args, ParseResult expected = ParseResult::kOk) {
  args.insert(args.begin(), "mandelscope");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Settings settings;
  EXPECT_EQ(ParseOptions(static_cast<int>(args.size()), argv.data(), settings), expected);
  return settings;
}

int CountOf(const std::string& text, char c) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

TEST(Options, DefaultsWithNoOptions) {
  const Settings s = Parse({});
  EXPECT_EQ(s.frameRate, 30.0f);
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 480);
  EXPECT_EQ(s.videoFlags, 0u);
  EXPECT_FALSE(s.showTiming);
  EXPECT_FALSE(s.runScript);
  EXPECT_FALSE(s.smooth);
  EXPECT_EQ(s.iterLimit, 256);
  const Position start = StartPosition(s);
  EXPECT_TRUE(SameBits(start.centerRe, -0.5L));
  EXPECT_TRUE(SameBits(start.centerIm, 0.0L));
  EXPECT_TRUE(SameBits(start.spanIm, 2.5L));
  EXPECT_TRUE(SameBits(start.spanRe, 2.5L * 640 / 480));
}

TEST(Options, EachOptionHasItsEffect) {
  struct Case {
    std::vector<std::string> args;
    int iterLimit;
    bool runScript;
    bool showTiming;
    uint32_t videoFlags;
  };
  const Case cases[] = {
      {{"-b"}, 512, false, true, 0},
      {{"-b", "-b"}, 1024, false, true, 0},
      {{"-j", "-b"}, 1024, true, true, 0},
      {{"-bj"}, 1024, true, true, 0},
      {{"-f"}, 256, false, false, SDL_FULLSCREEN},
      {{"-f", "-f"}, 256, false, false, 0},
      {{"foo", "-b"}, 256, false, false, 0},  // parsing stops at the first non-option
      {{"-b", "foo", "-b"}, 512, false, true, 0},
  };
  for (const Case& c : cases) {
    const Settings s = Parse(c.args);
    EXPECT_EQ(s.iterLimit, c.iterLimit) << c.args[0];
    EXPECT_EQ(s.runScript, c.runScript) << c.args[0];
    EXPECT_EQ(s.showTiming, c.showTiming) << c.args[0];
    EXPECT_EQ(s.videoFlags, c.videoFlags) << c.args[0];
    EXPECT_EQ(s.frameRate, c.showTiming ? 0.0f : 30.0f) << c.args[0];
  }
  EXPECT_TRUE(Parse({"-g"}).smooth);
  EXPECT_TRUE(Parse({"-bg"}).smooth);
}

TEST(Options, StartViewFollowsTheNumbers) {
  Position p = StartPosition(Parse({"-i", "0.5"}));
  EXPECT_TRUE(SameBits(p.centerIm, -0.5L));

  p = StartPosition(Parse({"-z", "2", "-x", "800", "-y", "400"}));
  EXPECT_TRUE(SameBits(p.spanIm, 5.0L));
  EXPECT_TRUE(SameBits(p.spanRe, 10.0L));

  // atof, not a long double parse: -r 0.1 is the double nearest 0.1, widened.
  p = StartPosition(Parse({"-r", "0.1", "-r", "abc"}));
  EXPECT_TRUE(SameBits(p.centerRe, 0.0L));
  p = StartPosition(Parse({"-r", "0.1"}));
  EXPECT_TRUE(SameBits(p.centerRe, static_cast<long double>(0.1)));

  // spanRe is (scale * 2.5) * width / height, rounded at each step in long double.
  const Settings odd = Parse({"-z", "0.3", "-x", "641", "-y", "479"});
  p = StartPosition(odd);
  const long double spanIm = static_cast<long double>(0.3) * 2.5L;
  EXPECT_TRUE(SameBits(p.spanIm, spanIm));
  EXPECT_TRUE(SameBits(p.spanRe, spanIm * 641.0L / 479.0L));
}

// A view that needs the deep engine reads its numbers from the text, the centre to every
// digit; any other reads them with atof as before, whatever their length.
TEST(Options, DeepViewsReadTheirNumbersAsText) {
  const std::string re = "-0.743643887037158704752191506114774", im = "-0.131825904205311970493132056385139";
  const Settings deep = Parse({"-r", re, "-i", im, "-z", "1e-100"});
  EXPECT_TRUE(SameBits(deep.scale, 1e-100L));
  EXPECT_TRUE(SameBits(deep.centerRe, std::strtold(re.c_str(), nullptr)));
  EXPECT_TRUE(SameBits(deep.centerIm, -std::strtold(im.c_str(), nullptr)));
  EXPECT_EQ(StartCentre(deep).re, re);
  EXPECT_EQ(StartCentre(deep).im, im.substr(1));  // the plane's imaginary part, as -i stores it
  EXPECT_TRUE(CheckStartView(deep).empty());

  // Below double's exponent atof gives 0; the text gives the scale.
  EXPECT_TRUE(SameBits(Parse({"-r", "-0.75", "-i", "0.1", "-z", "1e-400"}).scale, 1e-400L));

  const Settings shallow = Parse({"-r", re, "-z", "1e-5"});
  EXPECT_TRUE(SameBits(shallow.scale, static_cast<long double>(1e-5)));
  EXPECT_TRUE(SameBits(shallow.centerRe, static_cast<long double>(std::atof(re.c_str()))));
  EXPECT_EQ(StartCentre(shallow).re, ExactNumber(shallow.centerRe));
  // Text that is not decimal is atof's, deep or not.
  EXPECT_TRUE(SameBits(Parse({"-r", "0x1p-2", "-z", "1e-100"}).centerRe, 0.25L));
}

TEST(Options, ViewsThatAreNotFiniteAreRefused) {
  EXPECT_TRUE(CheckStartView(Parse({"-z", "0", "-r", "-1e300", "-i", "1e-300"})).empty());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-z", "nan"}, {"-z", "inf"}, {"-r", "-inf"}, {"-i", "nan"}, {"-r", "1e400"}}) {
    const std::string message = CheckStartView(Parse(args));
    EXPECT_EQ(message, "Invalid view: the values of -r, -i and -z must be finite numbers.\n") << args[1];
  }
}

TEST(Options, SizesTheEngineCannotHoldAreRefused) {
  EXPECT_TRUE(CheckStartView(Parse({})).empty());
  EXPECT_TRUE(CheckStartView(Parse({"-x", "1", "-y", "1"})).empty());
  EXPECT_TRUE(CheckStartView(Parse({"-x", "65536", "-y", "32767"})).empty());
  // 2147483647 pixels, the most an int counts, is still a size the engine holds.
  EXPECT_TRUE(CheckStartView(Parse({"-x", "2147483647", "-y", "1"})).empty());
  EXPECT_TRUE(CheckStartView(Parse({"-x", "1", "-y", "2147483647"})).empty());
  struct Case {
    std::vector<std::string> args;
    std::string size;  // as the message names it
  };
  const Case cases[] = {
      {{"-x", "0"}, "0x480"},
      {{"-y", "-3"}, "640x-3"},
      {{"-x", "abc"}, "0x480"},
      {{"-x", "65536", "-y", "32768"}, "65536x32768"},
      {{"-x", "2147483647", "-y", "2"}, "2147483647x2"},
      {{"-x", "99999999999999999999"}, "2147483647x480"},
      {{"-x", "4294967936"}, "2147483647x480"},  // saturated, not wrapped round to 640
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckStartView(Parse(c.args)), "Invalid window size " + c.size +
                                                 ": width and height must be at least 1 and their product at most "
                                                 "2147483647.\n");
  }
}

TEST(StartupProcess, OptionErrorsPrintTheParserLineThenOursAndExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-x"}, "Option -x requires an argument.\n"},
      {{"-b", "-z"}, "Option -z requires an argument.\n"},
      {{"-q"}, "Unknown option `-q'.\n"},
      {{"-\x01"}, "Unknown option character `\\x1'.\n"},
      {{"-\xe9"}, "Unknown option character `\\xe9'.\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunExplorer(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(r.out.empty()) << c.message;
    // The parser speaks first, on its own line, in its own words.
    ASSERT_EQ(CountOf(r.err, '\n'), 2) << r.err;
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), c.message);
  }
}

TEST(StartupProcess, BadSizeOrViewIsOneLineAndStatusOne) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-x", "0", "-j"}, {"-j", "-z", "nan"}}) {
    const ProcessResult r = RunExplorer(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(CountOf(r.err, '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("Invalid "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(StartupProcess, SdlThatCannotStartIsStatusOne) {
  const ProcessResult r = RunExplorer({"-j"}, "nosuchdriver");
  EXPECT_EQ(r.status, 1);
  // SDL's own reason, as each SDL 1.2 implementation words it: classic, sdl12-compat.
  const std::vector<std::string> messages{"Couldn't initialize SDL: No available video device\n",
                                          "Couldn't initialize SDL: nosuchdriver not available\n"};
  EXPECT_NE(std::find(messages.begin(), messages.end(), r.err), messages.end()) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST(StartupProcess, WindowThatCannotOpenIsStatusTwo) {
  // The dummy driver cannot allocate a surface this large; the fallback mode then opens,
  // is not used, and the run ends with status 2 and no model.
  const ProcessResult r = RunExplorer({"-j", "-x", "46340", "-y", "46340"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(StartupProcess, ViewTooLargeForMemoryEndsWithOneLine) {
  // With the address space capped, the engine's buffers cannot be had; no abort, no core.
  const ProcessResult r = RunExplorer({"-j", "-x", "8000", "-y", "8000"}, "dummy", rlim_t{1} << 30);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "Not enough memory for a 8000x8000 view.\n");
  EXPECT_EQ(r.out, "\n") << "a -j run still ends standard output with its newline";

  // A deep view's per-pixel state counts alike.
  const ProcessResult deep = RunExplorer({"-b", "-x", "6000", "-y", "6000", "-r", "-0.75", "-i", "0.1", "-z", "1e-30"},
                                         "dummy", rlim_t{1} << 30);
  EXPECT_EQ(deep.status, 3);
  EXPECT_EQ(deep.err, "Not enough memory for a 6000x6000 view.\n");
}
#endif

TEST(StartupProcess, ResultsThatCannotBeWrittenAreStatusFour) {
  const std::string full = "mandelscope: cannot write the results: No space left on device\n";
  const std::string closed = "mandelscope: cannot write the results: Bad file descriptor\n";
  struct Case {
    std::string mode;
    ChildOutput output;
    const std::string& message;
  };
  const Case cases[] = {
      {"-j", ChildOutput::kDeviceFull, full},
      {"-b", ChildOutput::kDeviceFull, full},
      {"-j", ChildOutput::kClosed, closed},
      {"-b", ChildOutput::kClosed, closed},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunExplorer({c.mode, "-x", "64", "-y", "48"}, "dummy", 0, c.output);
    EXPECT_EQ(r.status, 4) << c.mode << " " << r.err;
    EXPECT_EQ(r.err, c.message) << c.mode;
  }
}

TEST(StartupProcess, TimedRunsEndAtTheirLimit) {
  struct Case {
    std::vector<std::string> args;
    int statusLines;
  };
  const Case cases[] = {
      {{"-b", "-x", "64", "-y", "48"}, 512},
      {{"-b", "-b", "-x", "64", "-y", "48"}, 1024},
      {{"-b", "-f", "-f", "-x", "64", "-y", "48", "stop", "-b"}, 512},
  };
  for (const Case& c : cases) {
    const ProcessResult r = RunExplorer(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(CountOf(r.out, '\r'), c.statusLines);
    EXPECT_EQ(CountOf(r.out, '\n'), 1);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
  }
}

}  // namespace
