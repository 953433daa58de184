// Deep zoom: decimal centres, the reference orbit and its file, and perturbed pixels
// (with and without linear skips) against a direct MPFR iteration of every pixel and
// against the long double engine where that still resolves the view.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "deep/reference_file.h"
#include "engine/mandel_model.h"
#include "support/deep_test_support.h"
#include "support/engine_test_support.h"
#include "support/deep_views.h"

namespace {

using namespace deep_test;

TEST(DeepDecimal, AcceptsDecimalTextOnly) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"0", true},         {"-7.465239177896615066405499822293532e-01", true},
      {"+.5", true},       {"5.", true},
      {"1E+4900", true},   {"-0.000000000000000000000000000000000000000001", true},
      {"", false},         {".", false},
      {"-", false},        {"1e", false},
      {"1e+", false},      {"e5", false},
      {" 1", false},       {"1 ", false},
      {"1.2.3", false},    {"inf", false},
      {"nan", false},      {"0x1p3", false},
      {"1,5", false},      {"--1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDecimal(c.text), c.valid) << '"' << c.text << '"';

  BigFloat value(256);
  ASSERT_TRUE(ParseDecimal("-7.465239177896615066405499822293532e-01", value));
  EXPECT_EQ(mpfr_get_ld(value.get(), MPFR_RNDN), -0.7465239177896615066405499822293532L);
  // The exponent overflows every precision: not a finite number.
  EXPECT_FALSE(ParseDecimal("1e99999999999999999999", value));
}

// Orbits whose values are exact in every precision.
// The iterations' conversion to long double is MPFR's own, bit for bit: at ties between
// two long doubles (to even), where the rounding carries into the next power of two, at
// the ends of the normal range and past them, at zero, infinities and NaN, and on
// values of many sizes at several precisions.
TEST(DeepReference, LongDoubleRoundingIsMpfrs) {
  const auto same = [](long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; };
  LongDoubleRounding toLongDouble;
  for (const long bits : {64L, 65L, 130L, 405L, 2000L}) {
    BigFloat value(bits);
    const auto check = [&](const char* what) {
      EXPECT_TRUE(same(toLongDouble(value.get()), mpfr_get_ld(value.get(), MPFR_RNDN))) << what << " at " << bits;
    };
    for (const long exponent : {0L, -1L, 5L, -300L, -16381L, -16382L, -16383L, -16420L, 16383L, 16384L}) {
      for (const double fraction : {0x1p-64, 0x3p-64, 0x1p-65, -0x1p-70, 0x1.8p-64}) {
        for (const int sign : {1, -1}) {
          // sign x (1 + fraction) x 2^exponent, exact at these precisions where they hold it.
          mpfr_set_d(value.get(), fraction, MPFR_RNDN);
          mpfr_add_ui(value.get(), value.get(), 1, MPFR_RNDN);
          mpfr_mul_2si(value.get(), value.get(), exponent, MPFR_RNDN);
          if (sign < 0) mpfr_neg(value.get(), value.get(), MPFR_RNDN);
          check("1 + fraction");
        }
      }
    }
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, static_cast<unsigned long>(bits));
    for (int k = 0; k < 2000; ++k) {
      mpfr_urandomb(value.get(), random);
      mpfr_mul_2si(value.get(), value.get(), (k * 37) % 4000 - 2000, MPFR_RNDN);
      if (k % 2 == 1) mpfr_neg(value.get(), value.get(), MPFR_RNDN);
      check("random");
    }
    gmp_randclear(random);
    mpfr_set_zero(value.get(), 1);
    check("+0");
    mpfr_set_zero(value.get(), -1);
    check("-0");
    mpfr_set_inf(value.get(), -1);
    check("-inf");
    mpfr_set_nan(value.get());
    EXPECT_TRUE(std::isnan(toLongDouble(value.get())));
  }
}

TEST(DeepReference, IteratesUntilEscapeOrLimit) {
  const ReferenceOrbit preperiodic = ComputeReference("0", "1", 128, 6);  // C = i
  const std::vector<long double> re = {0, 0, -1, 0, -1, 0, -1}, im = {0, 1, 1, -1, 1, -1, 1};
  EXPECT_EQ(preperiodic.re, re);
  EXPECT_EQ(preperiodic.im, im);

  const ReferenceOrbit escaping = ComputeReference("1", "0", 128, 100);  // 0, 1, 2, 5
  EXPECT_EQ(escaping.re, (std::vector<long double>{0, 1, 2, 5}));

  // |Z|^2 = 4 is not outside: C = -2 runs to the limit.
  EXPECT_EQ(ComputeReference("-2", "0", 128, 50).Length(), 51);
  EXPECT_EQ(ComputeReference("-2", "0", 128, 0).Length(), 1);
}

TEST(DeepReference, ProgressReachesTheWhole) {
  long long last = -1, total = 0;
  ComputeReference("-0.75", "0.1", 128, 10000, [&](long long done, long long whole) {
    EXPECT_GE(done, last);
    last = done;
    total = whole;
  });
  EXPECT_EQ(last, 10000);
  EXPECT_EQ(total, 10000);
}

// -log2 of the spacing and log2 of the larger centre coordinate, each rounded up, plus
// the guard; a centre below 1 adds nothing. Worked out from the logarithms by hand.
TEST(DeepDepth, ReferenceBitsCountTheSpacingAndTheCentre) {
  const struct {
    long double spacing, centreMagnitude;
    long bits;
  } cases[] = {
      {3e-30L, 1.7L, 99 + 1 + kGuardBits},      // log2 3e-30 = -98.07, log2 1.7 = 0.77
      {7.3e-61L, 1.4L, 200 + 1 + kGuardBits},   // -199.77, 0.49
      {2.2e-45L, 3.7L, 149 + 2 + kGuardBits},   // -148.35, 1.89
      {2.2e-45L, 0.3L, 149 + kGuardBits},
      {6.1e-1000L, 1.9L, 3320 + 1 + kGuardBits},  // -3319.1, 0.93
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReferenceBits(c.spacing, c.centreMagnitude), c.bits) << c.spacing << " about " << c.centreMagnitude;
  }
}

class DeepReferenceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mandelscope-reference-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = pattern;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // A new file each time: rewriting one in place makes the file system flush it to disk.
  void Write(const std::string& text) {
    std::remove(path_.c_str());
    std::ofstream(path_) << text;
  }
  std::string Read() {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string path_;
};

TEST_F(DeepReferenceFile, RoundTripsEveryBitAndMatchesOnlyItsOwnView) {
  const ReferenceOrbit saved = ComputeReference("-0.7436438870371587", "0.1318259042053120", 200, 3000);
  ASSERT_TRUE(SaveReference(saved, path_));
  ReferenceOrbit loaded;
  std::string error;
  ASSERT_TRUE(LoadReference(path_, 3000, loaded, error)) << error;
  EXPECT_EQ(loaded.re, saved.re);
  EXPECT_EQ(loaded.im, saved.im);
  EXPECT_EQ(loaded.bits, 200);
  EXPECT_EQ(loaded.iterations, 3000);

  EXPECT_TRUE(ReferenceMatches(loaded, "-0.7436438870371587", "0.1318259042053120", 200, 3000));
  // The same value spelled otherwise.
  EXPECT_TRUE(ReferenceMatches(loaded, "-7.436438870371587e-1", "0.13182590420531200", 200, 3000));
  EXPECT_FALSE(ReferenceMatches(loaded, "-0.7436438870371588", "0.1318259042053120", 200, 3000));
  EXPECT_FALSE(ReferenceMatches(loaded, "-0.7436438870371587", "-0.1318259042053120", 200, 3000));
  EXPECT_FALSE(ReferenceMatches(loaded, "-0.7436438870371587", "0.1318259042053120", 201, 3000));
  EXPECT_FALSE(ReferenceMatches(loaded, "-0.7436438870371587", "0.1318259042053120", 200, 2999));
}

// The file's last line as its format gives it: the CRC-32 of every byte before it.
std::string Sealed(const std::string& text) {
  char line[32];
  std::snprintf(line, sizeof line, "crc32 %08lx\n",
                crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  return text + line;
}

const std::string kHeader = "mandelscope-reference 2\nbits 64\niterations 3\nlength 4\nre 0\nim 1\n";
// C = i: 0, i, -1 + i, -i, written by hand.
const std::string kValues = "0x0p+0 0x0p+0\n0x0p+0 0x1p+0\n-0x1p+0 0x1p+0\n0x0p+0 -0x1p+0\n";

// A value line of C = i's orbit replaced by another.
std::string WithLine(int index, const std::string& line) {
  std::vector<std::string> lines = {"0x0p+0 0x0p+0", "0x0p+0 0x1p+0", "-0x1p+0 0x1p+0", "0x0p+0 -0x1p+0"};
  lines[index] = line;
  std::string text = kHeader;
  for (const std::string& value : lines) text += value + "\n";
  return Sealed(text);
}

TEST_F(DeepReferenceFile, ReadsTheFormatWrittenByHand) {
  Write(Sealed(kHeader + kValues));
  ReferenceOrbit orbit;
  std::string error;
  ASSERT_TRUE(LoadReference(path_, 3, orbit, error)) << error;
  EXPECT_EQ(orbit.re, (std::vector<long double>{0, 0, -1, 0}));
  EXPECT_EQ(orbit.im, (std::vector<long double>{0, 1, 1, -1}));
  // And the writer's own spelling of the same orbit passes the same reader.
  ASSERT_TRUE(SaveReference(ComputeReference("0", "1", 64, 3), path_));
  EXPECT_EQ(Read().substr(0, kHeader.size()), kHeader);
  ASSERT_TRUE(LoadReference(path_, 3, orbit, error)) << error;
  EXPECT_EQ(orbit.im, (std::vector<long double>{0, 1, 1, -1}));
}

TEST_F(DeepReferenceFile, RefusesWhatItDidNotWrite) {
  ASSERT_TRUE(SaveReference(ComputeReference("0", "1", 64, 3), path_));
  const std::string good = Read();
  const std::string body = good.substr(kHeader.size(), good.rfind("crc32") - kHeader.size());
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "is not a reference orbit"},
      {"another file", "P6\n1 1\n255\n....", "is not a reference orbit"},
      {"the first format", "mandelscope-reference 1\nbits 64\niterations 3\nlength 4\nre 0\nim 1\n" + kValues,
       "of another format (1); remove it"},
      {"truncated", good.substr(0, good.size() - 8), "is truncated"},
      {"without its checksum", kHeader + body, "is truncated"},
      {"no values", Sealed(kHeader), "is damaged (line 7)"},
      {"trailing data", good + "0x0p+0 0x0p+0\n", "has trailing data"},
      {"length beyond the limit", Sealed("mandelscope-reference 2\nbits 64\niterations 3\nlength 5\nre 0\nim 1\n" + body),
       "is not a reference orbit"},
      {"length beyond any integer",
       "mandelscope-reference 2\nbits 64\niterations 3\nlength 99999999999999999999\nre 0\nim 1\n", "is not a reference orbit"},
      // Refused from its header: a hundred million values are never allocated.
      {"another limit", "mandelscope-reference 2\nbits 64\niterations 100000000\nlength 100000001\nre 0\nim 1\n",
       kReferenceForAnotherView},
      {"centre not a number", Sealed("mandelscope-reference 2\nbits 64\niterations 3\nlength 4\nre nan\nim 1\n" + body),
       "is not a reference orbit"},
      {"bits not a number", Sealed("mandelscope-reference 2\nbits 6x\niterations 3\nlength 4\nre 0\nim 1\n" + body),
       "is not a reference orbit"},
      {"value not finite", WithLine(1, "0x0p+0 inf"), "is damaged (line 8)"},
      // The escape-radius check spares the last value: only the value check stops these.
      {"last value infinite", WithLine(3, "inf 0x0p+0"), "is damaged (line 10)"},
      {"last value not a number", WithLine(3, "0x0p+0 nan"), "is damaged (line 10)"},
      {"last value beyond long double", WithLine(3, "0x1p+20000 -0x1p+0"), "is damaged (line 10)"},
      {"last value subnormal", WithLine(3, "0x1p-16400 -0x1p+0"), "is damaged (line 10)"},
      {"decimal values", WithLine(2, "-1 1"), "is damaged (line 9)"},
      {"a decimal zero", WithLine(0, "0 0x0p+0"), "is damaged (line 7)"},
      {"capital hexadecimal", WithLine(1, "0X0P+0 0X1P+0"), "is damaged (line 8)"},
      {"a sign on a positive value", WithLine(1, "0x0p+0 +0x1p+0"), "is damaged (line 8)"},
      {"two spaces", WithLine(1, "0x0p+0  0x1p+0"), "is damaged (line 8)"},
      {"value outside before the end", WithLine(1, "0x1p+2 0x0p+0"), "is damaged (line 8)"},
      {"extra text on a line", WithLine(0, "0x0p+0 0x0p+0 1"), "is damaged (line 7)"},
      {"first value not zero", WithLine(0, "0x1p-1 0x0p+0"), "is damaged (line 7)"},
      // Damage that keeps every value well formed: only the checksum tells.
      {"a value changed to zero", kHeader + "0x0p+0 0x0p+0\n0x0p+0 0x0p+0\n" + body.substr(body.find("\n", 15) + 1) +
                                      good.substr(good.rfind("crc32")),
       "checksum does not match"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    ReferenceOrbit orbit;
    std::string error;
    EXPECT_FALSE(LoadReference(path_, 3, orbit, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  ReferenceOrbit orbit;
  std::string error;
  EXPECT_FALSE(LoadReference(path_ + ".missing", 3, orbit, error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// Every single flipped bit, anywhere in the file, is refused: in a value, the header or
// the checksum itself.
TEST_F(DeepReferenceFile, RefusesEveryFlippedBit) {
  ASSERT_TRUE(SaveReference(ComputeReference("-0.7453", "0.1127", 80, 12), path_));
  const std::string good = Read();
  int accepted = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = good;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
      Write(damaged);
      ReferenceOrbit orbit;
      std::string error;
      if (LoadReference(path_, 12, orbit, error)) {
        ++accepted;
        ADD_FAILURE() << "byte " << at << " bit " << bit;
      }
    }
  }
  EXPECT_EQ(accepted, 0);
}

struct DeepView {
  const char* name;
  const char* centerRe;
  const char* centerIm;
  long double shiftRe, shiftIm;  // the view's centre moved by these multiples of the scale
  long double scale;
  int iterations;
  int width, height;
  bool referenceEnds;  // the centre escapes before some pixels do
};

std::ostream& operator<<(std::ostream& out, const DeepView& view) { return out << view.name; }

class DeepAgainstDirect : public ::testing::TestWithParam<DeepView> {};

// Perturbed counts, with and without skips, against MPFR for every pixel. At least 99.9%
// must agree; the views are checked to hold real structure (many distinct counts, most
// pixels escaping), so a flat or all-inside picture cannot pass.
TEST_P(DeepAgainstDirect, CountsAgreeWithMpfrForEveryPixel) {
  const DeepView& view = GetParam();
  const DeepFrame frame = Frame(view.width / kShrink, view.height / kShrink, view.scale, view.iterations);
  const long double spacing = Spacing(frame);
  const long bits = ReferenceBits(spacing, 1);
  const std::string re = Shifted(view.centerRe, view.shiftRe * view.scale, bits);
  const std::string im = Shifted(view.centerIm, view.shiftIm * view.scale, bits);

  const ReferenceOrbit reference = ComputeReference(re, im, bits, frame.iterations);
  const bool longDouble = DeltaTypeFor(spacing) == DeltaType::kLongDouble;
  const auto perturbed = [&](bool withSkips) {
    return longDouble ? PerturbedCounts<long double>(reference, frame, withSkips)
                      : PerturbedCounts<double>(reference, frame, withSkips);
  };
  const std::vector<int32_t> skipped = perturbed(true);
  const std::vector<int32_t> plain = perturbed(false);
  const std::vector<int32_t> direct = DirectCounts(re, im, frame, bits);

  const size_t allowed = direct.size() / 1000;
  EXPECT_LE(Differences(plain, direct), allowed);
  EXPECT_LE(Differences(skipped, direct), allowed);
  EXPECT_LE(Differences(skipped, plain), allowed);

  const std::set<int32_t> distinct(direct.begin(), direct.end());
  const size_t captive = static_cast<size_t>(std::count(direct.begin(), direct.end(), -1));
  EXPECT_GE(distinct.size(), 10u);
  EXPECT_LT(captive, direct.size() / 2);
  if (view.referenceEnds) {
    EXPECT_LT(reference.Length(), frame.iterations);
    EXPECT_GT(captive, 0u);
  }
}

using namespace deep_views;
INSTANTIATE_TEST_SUITE_P(
    Views, DeepAgainstDirect,
    ::testing::Values(
        DeepView{"MiniBrot32At1e20", kNucleus32Re, kNucleus32Im, 0.3L, -0.2L, 1e-20L, 2000, 64, 48, false},
        DeepView{"MiniBrot83At1e60", kNucleus83Re, kNucleus83Im, 0.2L, 0.1L, 1e-60L, 3000, 64, 48, false},
        DeepView{"MiniBrot203At1e150", kNucleus203Re, kNucleus203Im, -0.1L, 0.2L, 1e-150L, 3000, 64, 48, false},
        // The reference lies outside and escapes long before the captive pixels: they
        // rebase when it ends.
        DeepView{"BesideMiniBrot402At1e300", kNucleus402Re, kNucleus402Im, 4.0L, 2.5L, 1e-300L, 4000, 32, 24, true},
        // The spiralling dendrite about i itself, below any double exponent.
        DeepView{"PreperiodicPointAt1e1000", "0", "1", 0.3L, 0.2L, 1e-1000L, 4000, 16, 12, false}),
    [](const ::testing::TestParamInfo<DeepView>& item) { return std::string(item.param.name); });

// Pixels are independent and rows are handed out as threads come free: the counts and
// values are the same bits whatever the team, in both delta types.
// The pixels' search for a skip relies on the table's shape: at each m the radii shrink
// with the level, TopLevelFrom(m) is the longest level there with a radius above 0, and
// Arrays() are the levels' own.
// About a nucleus the orbit returns near 0 once a period, so the long blocks from m = 1
// and from the other starts before a return have none.
TEST(DeepSkipTable, EachStartsLongestLevelWithARadius) {
  const DeepFrame frame = Frame(24, 18, 1e-150L, 3000);
  const ReferenceOrbit reference =
      ComputeReference(deep_views::kNucleus203Re, deep_views::kNucleus203Im, ReferenceBits(Spacing(frame), 1), 3000);
  const auto check = [&](auto zero) {
    using T = decltype(zero);
    const DeltaOrbit<T> orbit(reference);
    SkipTable<T> built(orbit.data(), orbit.length, static_cast<T>(LargestOffset(frame)));
    // The search reads the levels through plain pointers, which a move must keep.
    const SkipTable<T> skips = std::move(built);
    for (int j = 1; j <= skips.LevelCount(); ++j) {
      EXPECT_EQ(skips.Arrays()[j].radius, skips.Level(j).radius.data());
      EXPECT_EQ(skips.Arrays()[j].coefficients, skips.Level(j).coefficients.data());
    }
    int cutShort = 0;
    for (int m = 0; m < orbit.length + 4; ++m) {
      int top = 0, levels = 0;
      T previous = std::numeric_limits<T>::infinity();
      for (int j = 1; j <= skips.LevelCount() && m >= 1 && (m - 1) % (1 << j) == 0; ++j) {
        const SkipLevel<T>& level = skips.Level(j);
        const size_t index = static_cast<size_t>(m - 1) >> j;
        if (index >= level.size()) break;
        ++levels;
        EXPECT_LE(level.radius[index], previous) << "m " << m << " level " << j;
        previous = level.radius[index];
        if (level.radius[index] > 0) top = j;
      }
      EXPECT_EQ(skips.TopLevelFrom(m), top) << "m " << m;
      if (top < levels) ++cutShort;
    }
    EXPECT_GT(cutShort, 0);
    EXPECT_LT(skips.TopLevelFrom(1), skips.LevelCount());
  };
  check(0.0);
  check(0.0L);
}

TEST(DeepTeams, ResultsDoNotDependOnTheTeamSize) {
  const struct {
    const char* re;
    const char* im;
    long double scale;
  } views[] = {{deep_views::kNucleus203Re, deep_views::kNucleus203Im, 1e-150L},
               {deep_views::kNucleus402Re, deep_views::kNucleus402Im, 1e-300L}};
  for (const auto& view : views) {
    const DeepFrame frame = Frame(24, 18, view.scale, 3000);
    const ReferenceOrbit reference = ComputeReference(view.re, view.im, ReferenceBits(Spacing(frame), 1), 3000);
    const auto run = [&](auto zero, int threads) {
      using T = decltype(zero);
      const DeltaOrbit<T> orbit(reference);
      const SkipTable<T> skips(orbit.data(), orbit.length, static_cast<T>(LargestOffset(frame)));
      const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
      std::vector<int32_t> counts(pixels);
      std::vector<T> z(2 * pixels);
      engine_test::WithTeamSize(threads, [&] {
        PerturbRows(orbit, &skips, frame, 0, frame.height, counts.data(), z.data(), z.data() + pixels);
      });
      std::vector<unsigned char> bytes(reinterpret_cast<const unsigned char*>(counts.data()),
                                       reinterpret_cast<const unsigned char*>(counts.data() + pixels));
      for (const T value : z) {
        const auto* first = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), first, first + engine_test::kValueBytes<T>);
      }
      return bytes;
    };
    if (DeltaTypeFor(Spacing(frame)) == DeltaType::kLongDouble) {
      EXPECT_EQ(run(0.0L, 1), run(0.0L, 3)) << view.scale;
      EXPECT_EQ(run(0.0L, 1), run(0.0L, 16)) << view.scale;
    } else {
      EXPECT_EQ(run(0.0, 1), run(0.0, 3)) << view.scale;
      EXPECT_EQ(run(0.0, 1), run(0.0, 16)) << view.scale;
    }
  }
}

// Where long double still resolves the view, deep counts are the long double engine's,
// run Step by Step so that every iteration is tested. The view (a period-19 mini-brot at
// 1e-12) and its limit are ones where the engine's own rounding flips no pixel: MPFR
// agrees with it everywhere. Deeper limits here already show the engine's rounding.
TEST(DeepAgainstEngine, CountsEqualTheLongDoubleEngineAt1e12) {
  const long double centerRe = 0.00000090723698568241472L, centerIm = 0.99999640924027617747034L;
  const DeepFrame frame = Frame(64 / kShrink, 48 / kShrink, 1e-12L, 300);
  MandelModel<long double> engine(frame.width, frame.height, centerRe, centerIm, frame.spanRe,
                                  frame.spanIm);
  // One thread: a parallel region per step costs more than the steps of so small a view.
  engine_test::WithTeamSize(1, [&] {
    for (int n = 0; n < frame.iterations; ++n) engine.Step();
  });
  std::vector<int32_t> expected(static_cast<size_t>(engine.PixelCount()));
  for (size_t i = 0; i < expected.size(); ++i) {
    expected[i] = engine.alive[i] ? -1 : engine.iterCount[i];
  }

  // The long double centre as exact decimal text (a 64-bit significand needs no more).
  char re[128], im[128];
  std::snprintf(re, sizeof re, "%.70Le", centerRe);
  std::snprintf(im, sizeof im, "%.70Le", centerIm);
  const long bits = ReferenceBits(Spacing(frame), 1);
  const ReferenceOrbit reference = ComputeReference(re, im, bits, frame.iterations);
  ASSERT_EQ(DeltaTypeFor(Spacing(frame)), DeltaType::kDouble);
  EXPECT_EQ(PerturbedCounts<double>(reference, frame, true), expected);
  EXPECT_EQ(PerturbedCounts<double>(reference, frame, false), expected);
  EXPECT_EQ(DirectCounts(re, im, frame, bits), expected);
  EXPECT_GE(std::set<int32_t>(expected.begin(), expected.end()).size(), 100u / kShrink);
}

}  // namespace
