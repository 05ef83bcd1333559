// Level: decibels read exactly, the fixed-point factor of a gain, one sample
// scaled and summed, the SNR's gain, and MixWindow on every width and rule
// against the per-sample rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "mix/add_rule.h"
#include "mix/decimal_text.h"
#include "mix/draws.h"
#include "mix/fixed_log.h"
#include "mix/kernels.h"
#include "mix/level.h"
#include "mix/mix_window.h"
#include "mix/rules.h"
#include "mix/snr.h"

namespace corvane::mix {
namespace {

// A gain is held as a whole number of steps. The case of 0.1 dB being 429,496,729.6 steps shows
// that there are 2^32 of them to a decibel.
constexpr std::int64_t kStepsPerDb = std::int64_t{1} << Decibels::kFractionBits;

// Text that does not parse makes value() throw, so a mistyped level in a table fails its test
// instead of passing as some other gain.
Decibels Db(std::string_view text) { return DecibelsFromText(text).value(); }

// The long decimals are 2^-33 dB, half a step, and the same number with its last digit one lower,
// which must fall to 0. The last row gives its length, so the zero byte after the digit is part of
// the text and makes it unreadable.
TEST(DecibelsTest, TextIsReadExactlyAndRoundedHalfAwayFromZero) {
  const struct {
    std::string_view text;
    std::optional<std::int64_t> steps;
  } cases[] = {
      {"6", 6 * kStepsPerDb},
      {"-6", -6 * kStepsPerDb},
      {"+1.25", kStepsPerDb + kStepsPerDb / 4},
      {".5", kStepsPerDb / 2},
      {"3.", 3 * kStepsPerDb},
      {"0.1", 429496730},  // 429,496,729.6
      {"-0.1", -429496730},
      {"0.000000000116415321826934814453125", 1},  // exactly half a step: away from zero
      {"-0.000000000116415321826934814453125", -1},
      {"0.000000000116415321826934814453124", 0},
      {"007", 7 * kStepsPerDb},
      {"", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {"1e3", std::nullopt},
      {"1.2.3", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"--1", std::nullopt},
      {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1000000000000", std::nullopt},  // past 2^62 steps
      {std::string_view("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Decibels> got = DecibelsFromText(c.text);
    // ASSERT rather than EXPECT: it ends the test where only one side has a value, so the
    // comparison below never reads an empty optional.
    ASSERT_EQ(got.has_value(), c.steps.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(got->steps, *c.steps) << c.text;
    }
  }
}

TEST(DecibelsTest, ADoubleIsScaledExactly) {
  // -6.5 and -12.75 are exact in binary, so their steps need no rounding, while 0.1 must round to
  // the same step as its text does. NaN, infinity and a number too large for the steps give
  // nothing.
  EXPECT_EQ(Decibels::FromDouble(-6.5)->steps, -6 * kStepsPerDb - kStepsPerDb / 2);
  EXPECT_EQ(Decibels::FromDouble(0.1)->steps, 429496730);
  EXPECT_EQ(Decibels::FromDouble(Db("-12.75").ToDouble())->steps, Db("-12.75").steps);
  EXPECT_FALSE(Decibels::FromDouble(NAN));
  EXPECT_FALSE(Decibels::FromDouble(INFINITY));
  EXPECT_FALSE(Decibels::FromDouble(-1e300));
}

// round(2^20 × 10^(dB/20)), halves up, worked out to 60 digits.
TEST(LevelTest, FactorsAreTheCorrectlyRoundedQ20OfTheGain) {
  // Tens of decibels are easy to check by hand: 20 dB is ten times 1048576, and -20 dB is
  // 104857.6, rounded up to 104858. At -120 dB the factor is 1.05, so a single step is left, and
  // 0.000001 dB adds only 0.12 of a step, so it gives the same factor as 0 dB.
  const struct {
    std::string_view db;
    std::uint32_t factor;
  } cases[] = {
      {"0", 1048576},        {"20", 10485760},      {"40", 104857600},     {"60", 1048576000},
      {"-20", 104858},       {"-120", 1},           {"-6", 525533},        {"6", 2092184},
      {"-0.1", 1036573},     {"3.5", 1568917},      {"-60", 1049},         {"0.000001", 1048576},
      {"-33.333", 22592},    {"59.99", 1047369477},
  };
  for (const auto& c : cases) EXPECT_EQ(LevelFor(Db(c.db))->factor, c.factor) << c.db << " dB";
}

TEST(LevelTest, FactorsFollowTheGainAcrossItsRange) {
  for (double db = -120; db <= 60; db += 0.37) {
    // The margin is half a step for the rounding plus a millionth of the value. At the quiet end
    // the half step is nearly all of it; near 60 dB the factor is about a billion and the margin
    // about a thousand steps.
    const double exact = std::ldexp(std::pow(10.0, db / 20), kFactorBits);
    EXPECT_NEAR(LevelFor(*Decibels::FromDouble(db))->factor, exact, 0.5 + 1e-6 * exact) << db << " dB";
  }
}

TEST(LevelTest, GainsOutsideTheRangeHaveNoLevel) {
  // Both ends belong to the range, and a single step past either, 2^-32 dB, has no level. The
  // factor of 0.001 dB is about 1048697, some 121 above unity, so it must not pass for unity.
  EXPECT_TRUE(LevelFor(kLeastGain));
  EXPECT_TRUE(LevelFor(kMostGain));
  EXPECT_FALSE(LevelFor({kLeastGain.steps - 1}));
  EXPECT_FALSE(LevelFor({kMostGain.steps + 1}));
  EXPECT_TRUE(LevelFor(Db("0"))->unity());
  EXPECT_FALSE(LevelFor(Db("0.001"))->unity());
}

TEST(FixedLogTest, PowersOfTwoAndTheirLogsAreExact) {
  // The log of a power of two must have no fraction bits set, and Exp2 must give the power back: n
  // from -20 to 41 with 20 fraction bits runs from 1 to 2^61.
  for (int n = 0; n < 64; ++n) EXPECT_EQ(Log2(std::uint64_t{1} << n), std::int64_t{n} << kLog2Bits) << n;
  for (int n = -20; n <= 41; ++n) EXPECT_EQ(Exp2(std::int64_t{n} << kLog2Bits, 20), std::uint64_t{1} << (n + 20));
  // As a double the largest value becomes 2^64, whose log is exactly 64; the true log is lower by
  // less than 1e-19, far inside the margin.
  for (const std::uint64_t x : {3ull, 10ull, 1000003ull, 0xFFFFFFFFFFFFFFFFull}) {
    EXPECT_NEAR(std::ldexp(static_cast<double>(Log2(x)), -kLog2Bits), std::log2(static_cast<double>(x)), 1e-12);
  }
}

struct ScaleCase {
  std::int16_t sample;
  std::string_view db;
  std::int16_t scaled;
  bool clipped;
};

TEST(LevelTest, SamplesScaleToTheNearestStepAndClipAtFullScale) {
  // At -6.0206 dB the factor rounds to 524288, exactly a half, so 3 becomes a true 1.5 and tests
  // the tie, while 1 at -6.03 dB falls just below a half and goes to 0. At 6.0206 dB it is exactly
  // two: 16383 gives 32766 and fits, 30000 gives 60000 and is held at 32767.
  const ScaleCase cases[] = {
      {1000, "-6.0206", 500, false},  {-1000, "-6.0206", -500, false},
      {3, "-6.0206", 2, false},      {-3, "-6.0206", -2, false},  // 1.5 rounds away from zero
      {1, "-6.03", 0, false},         {-32768, "0.5", -32768, true},
      {32767, "0.001", 32767, true}, {30000, "6.0206", 32767, true}, {-30000, "6.0206", -32768, true},
      {16383, "6.0206", 32766, false}, {0, "60", 0, false}, {32767, "-120", 0, false},
  };
  for (const ScaleCase& c : cases) {
    // Each row starts from a lowered flag, so a clip in an earlier row cannot stand in for one
    // this row should raise.
    bool clipped = false;
    EXPECT_EQ(ScaleSample16(c.sample, LevelFor(Db(c.db))->factor, clipped), c.scaled) << c.sample << " at " << c.db;
    EXPECT_EQ(clipped, c.clipped) << c.sample << " at " << c.db;
  }
  // 8-bit samples scale by their distance from 128: 228 is 100 above it, and half of that gives
  // 178. Clipping is decided after rounding: sample 0 at 0.01 dB becomes -128.15, which rounds to
  // -128 and fits, while at 0.1 dB it becomes -129.5 and is held at 0.
  struct {
    std::uint8_t sample;
    std::string_view db;
    std::uint8_t scaled;
    bool clipped;
  } const cases8[] = {
      {128, "60", 128, false}, {228, "-6.0206", 178, false}, {28, "-6.0206", 78, false},
      {131, "-6.0206", 130, false}, {125, "-6.0206", 126, false},  // ±1.5 away from the midpoint
      {200, "6.0206", 255, true}, {50, "6.0206", 0, true}, {0, "0.1", 0, true}, {0, "0.01", 0, false}, {255, "-120", 128, false},
  };
  for (const auto& c : cases8) {
    bool clipped = false;
    // The braces widen the byte to int, so a failure prints a number and not a character.
    EXPECT_EQ(ScaleSample8(c.sample, LevelFor(Db(c.db))->factor, clipped), c.scaled) << int{c.sample} << " at " << c.db;
    EXPECT_EQ(clipped, c.clipped) << int{c.sample} << " at " << c.db;
  }
}

TEST(AddRuleTest, SumsHoldToFullScale) {
  // The rows sit on both sides of each limit: 16384 + 16383 is 32767 and fits, and one more is
  // clipped; -32768 is reached without a clip, and one less is not.
  const struct {
    std::int16_t a, b, sum;
    bool clipped;
  } cases[] = {
      {0, 12345, 12345, false},       {20000, -20000, 0, false},       {16384, 16383, 32767, false},
      {16384, 16384, 32767, true},    {-16384, -16384, -32768, false}, {-16384, -16385, -32768, true},
      {32767, 32767, 32767, true},    {-32768, -32768, -32768, true},  {-32768, 32767, -1, false},
  };
  for (const auto& c : cases) {
    bool clipped = false;
    EXPECT_EQ(AddSample16(c.a, c.b, clipped), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(clipped, c.clipped) << c.a << " + " << c.b;
  }
  // Offsets from 128 are added, not the bytes: 200 and 183 are 72 and 55, together 127, so the sum
  // is 255 with no clip, and 184 takes it one over. 100 and 60 are -28 and -68, giving 32.
  const struct {
    std::uint8_t a, b, sum;
    bool clipped;
  } cases8[] = {
      {128, 128, 128, false}, {128, 7, 7, false}, {200, 183, 255, false}, {200, 184, 255, true},
      {0, 128, 0, false},     {0, 127, 0, true},  {100, 60, 32, false},   {255, 255, 255, true},
  };
  for (const auto& c : cases8) {
    bool clipped = false;
    EXPECT_EQ(AddSample8(c.a, c.b, clipped), c.sum) << int{c.a} << " + " << int{c.b};
    EXPECT_EQ(clipped, c.clipped) << int{c.a} << " + " << int{c.b};
  }
}

// Takes the top byte of each draw, so a seed stands for fixed bytes. The hashes in
// EveryBuildWritesTheSameBytes rest on this: another seed, or another sequence from Draws, changes
// them all.
std::vector<std::uint8_t> Noise(std::size_t bytes, std::uint64_t seed) {
  Draws draws(seed);
  std::vector<std::uint8_t> noise(bytes);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(draws.Next() >> 56);
  return noise;
}

// The window mixed by the per-sample rules, one element at a time.
std::vector<std::uint8_t> ReferenceMix(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second,
                                       int bits, const Level& level, Rule rule, std::uint64_t& clipped) {
  // `first` came by value, so the caller's input stays as it was and the mix is made in the copy.
  // `second` must hold at least as many elements. `clipped` is added to, so the caller sets it to
  // zero.
  const std::size_t count = first.size() / (bits / 8);
  for (std::size_t i = 0; i < count; ++i) {
    bool scaleClipped = false;
    bool sumClipped = false;
    if (bits == 8) {
      const std::uint8_t b = ScaleSample8(second[i], level.factor, scaleClipped);
      // The headroom rule takes no flag, so under it an element counts as clipped only when
      // scaling SECOND clipped it.
      first[i] = rule == Rule::Add ? AddSample8(first[i], b, sumClipped) : MixSample8(first[i], b);
    } else {
      std::int16_t a;
      std::int16_t b;
      // Copied through memcpy because the bytes of a vector are not int16 objects; a cast pointer
      // would break the aliasing rules.
      std::memcpy(&a, &first[2 * i], 2);
      std::memcpy(&b, &second[2 * i], 2);
      b = ScaleSample16(b, level.factor, scaleClipped);
      const std::int16_t mixed = rule == Rule::Add ? AddSample16(a, b, sumClipped) : MixSample16(a, b);
      std::memcpy(&first[2 * i], &mixed, 2);
    }
    // An element that clips both when scaled and when summed counts once. SECOND at 30000 and
    // 6.0206 dB clips to 32767, and a FIRST of 1000 clips the sum again, yet 1 is added.
    clipped += scaleClipped || sumClipped;
  }
  return first;
}

// MixWindow, then every kernel path this processor can run, as the loop
// MixWindow would take on it.
using Mixer = std::function<std::uint64_t(std::uint8_t*, const std::uint8_t*, std::size_t)>;
// The first mixer lets MixWindow choose its own loop; the others call each path's loop directly,
// so slower paths are tested too on a processor with a faster one. The lambdas capture by value,
// as they are called after this function's locals are gone.
std::vector<std::pair<std::string, Mixer>> Mixers(int bits, const Level& level, Rule rule) {
  std::vector<std::pair<std::string, Mixer>> mixers{
      {"MixWindow", [=](std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
         Counts counts;
         MixWindow(first, second, count, bits, level, rule, counts);
         return counts.clipped;
       }}};
  for (const KernelPath& path : AvailablePaths()) {
    const LevelLoop loop = rule == Rule::Add ? (bits == 8 ? path.add8 : path.add16)
                                             : (bits == 8 ? path.scaledMix8 : path.scaledMix16);
    mixers.emplace_back(path.name, [=](std::uint8_t* first, const std::uint8_t* second, std::size_t count) {
      return loop(first, second, count, level.factor);
    });
  }
  return mixers;
}

TEST(MixWindowTest, GivesThePerSampleRulesBytesAndCountsOnEveryPathWidthRuleAndLevel) {
  // Odd lengths and offsets, so vector bodies, their tails and unaligned
  // loads are all taken.
  const std::size_t bytes = 4099 * 2;
  for (const int bits : {8, 16}) {
    for (const Rule rule : {Rule::Headroom, Rule::Add}) {
      for (const std::string_view db : {"0", "-6", "-0.3", "3.5", "12", "-120", "60"}) {
        // The extra bytes in front, 1 and 3, put the two buffers at different odd offsets. The
        // reference gets the same samples cut out to begin at 0, and both must agree.
        const std::vector<std::uint8_t> first = Noise(bytes + 1, 1);
        const std::vector<std::uint8_t> second = Noise(bytes + 3, 2);
        const Level level = *LevelFor(Db(db));
        std::uint64_t expectedClipped = 0;
        const std::vector<std::uint8_t> firstBody(first.begin() + 1, first.end());
        const std::vector<std::uint8_t> secondBody(second.begin() + 3, second.end());
        const std::vector<std::uint8_t> expected =
            ReferenceMix(firstBody, secondBody, bits, level, rule, expectedClipped);
        for (const auto& [name, mixer] : Mixers(bits, level, rule)) {
          // At unity under the headroom rule MixWindow is held to Mix8 and Mix16 in a test of its
          // own. The scaled loops of each path are still checked here with the unity factor.
          if (name == "MixWindow" && rule == Rule::Headroom && level.unity()) continue;  // today's mix, below
          // Mixing is done in place, so every mixer needs a new copy of the input.
          std::vector<std::uint8_t> got = first;
          const std::uint64_t clipped = mixer(got.data() + 1, second.data() + 3, bytes / (bits / 8));
          const std::string what = name + ", " + std::to_string(bits) + "-bit, rule " +
                                   (rule == Rule::Add ? "add" : "headroom") + ", " + std::string(db) + " dB";
          // The byte before the mixed part must be untouched, which catches a loop that steps back
          // to an aligned address and writes there.
          EXPECT_EQ(got[0], first[0]) << what;
          EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin() + 1)) << what;
          EXPECT_EQ(clipped, expectedClipped) << what;
        }
      }
    }
  }
}

TEST(MixWindowTest, EverySampleScalesAlikeOnEveryPath) {
  // Added to silence, a scaled sample comes out as it is.
  // Factors on either side of where the vector paths split them or cut a magnitude.
  std::vector<std::uint32_t> factors{1,          0x7FFF,     0x8000,           0x8001,          0xFFFF,
                                     0x10000,    600u << 16, (600u << 16) - 1, 0x3FFFFFFF,      kUnityFactor - 1,
                                     kUnityFactor + 1};
  for (const std::string_view db : {"-120", "-60", "-6.02", "-0.001", "0.001", "6", "24", "60"}) {
    // These factors come from real levels. The ones listed above are set directly and need not be
    // reachable from a level: 0x3FFFFFFF lies above 1048576000, the factor at 60 dB.
    factors.push_back(LevelFor(Db(db))->factor);
  }
  for (const int bits : {8, 16}) {
    const std::size_t count = bits == 8 ? 256 : 65536;
    std::vector<std::uint8_t> every(count * (bits / 8));
    for (std::size_t i = 0; i < count; ++i) {
      if (bits == 8) {
        every[i] = static_cast<std::uint8_t>(i);
      } else {
        // Counting from 0 to 65535 as unsigned and copying the bits gives every signed value once;
        // 32768 becomes -32768.
        const auto sample = static_cast<std::uint16_t>(i);
        std::memcpy(&every[2 * i], &sample, 2);
      }
    }
    // Silence is 128 for 8-bit samples and 0 for 16-bit ones. With it as FIRST the sum cannot
    // clip, so every clip counted comes from scaling.
    const std::vector<std::uint8_t> silence = bits == 8 ? std::vector<std::uint8_t>(count, 128)
                                                        : std::vector<std::uint8_t>(2 * count, 0);
    for (const std::uint32_t factor : factors) {
      std::uint64_t expectedClipped = 0;
      const std::vector<std::uint8_t> expected =
          ReferenceMix(silence, every, bits, Level{factor}, Rule::Add, expectedClipped);
      for (const KernelPath& path : AvailablePaths()) {
        std::vector<std::uint8_t> got = silence;
        const std::uint64_t clipped = (bits == 8 ? path.add8 : path.add16)(got.data(), every.data(), count, factor);
        EXPECT_EQ(got, expected) << path.name << ", " << bits << "-bit, factor " << factor;
        EXPECT_EQ(clipped, expectedClipped) << path.name << ", " << bits << "-bit, factor " << factor;
      }
    }
  }
}

// The bytes of a fixed mix at a few levels, hashed: every build (Windows,
// 32-bit x86 and ARM, aarch64, with or without a vector path) must write
// these, so a data set made on one is made again on another.
TEST(MixWindowTest, EveryBuildWritesTheSameBytes) {
  // Each row also holds the number of clipped elements. The headroom row at -13.1 dB has none,
  // since SECOND is only made quieter, while the one at 2.5 dB clips in scaling.
  const struct {
    int bits;
    Rule rule;
    std::string_view db;
    std::uint64_t hash;
    std::uint64_t clipped;
  } cases[] = {
      {16, Rule::Add, "-6", 0x13598DA21F84D30Au, 635},
      {16, Rule::Add, "7.25", 0xD05AFCF8F8B3F4A9u, 3411},
      {16, Rule::Headroom, "-13.1", 0x274CE91680D549B6u, 0},
      {8, Rule::Add, "-6", 0x3A2C6EAB12E00E15u, 1283},
      {8, Rule::Headroom, "2.5", 0x6A08D309AB57AB25u, 2464},
      {16, Rule::Headroom, "0", 0xC89D3F43870CF9DAu, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> first = Noise(10007, 11);
    const std::vector<std::uint8_t> second = Noise(10007, 12);
    Counts counts;
    // An odd length of 10007 bytes makes 5003 16-bit elements; the byte left over is not mixed but
    // is still hashed, so writing past the last element would change the hash too.
    MixWindow(first.data(), second.data(), first.size() / (c.bits / 8), c.bits, *LevelFor(Db(c.db)), c.rule, counts);
    const std::uint64_t hash = Fnv1a({reinterpret_cast<const char*>(first.data()), first.size()});
    // The hash found is printed in hexadecimal, in the form of the table, so the two can be
    // compared directly.
    EXPECT_EQ(hash, c.hash) << c.bits << "-bit at " << c.db << ": 0x" << std::hex << hash;
    EXPECT_EQ(counts.clipped, c.clipped) << c.bits << "-bit at " << c.db;
  }
}

TEST(MixWindowTest, AtUnityTheHeadroomRuleIsTodaysMix) {
  for (const int bits : {8, 16}) {
    const std::vector<std::uint8_t> second = Noise(1 << 16, 4);
    std::vector<std::uint8_t> today = Noise(1 << 16, 3);
    // This copy must be taken before the next line mixes `today` in place, so that both mixes
    // start from the same FIRST.
    std::vector<std::uint8_t> got = today;
    (bits == 8 ? Mix8 : Mix16)(today.data(), second.data(), today.size() / (bits / 8));
    Counts counts;
    MixWindow(got.data(), second.data(), got.size() / (bits / 8), bits, *LevelFor(Db("0")), Rule::Headroom, counts);
    EXPECT_EQ(got, today) << bits << "-bit";
    EXPECT_EQ(counts.clipped, 0u);
  }
}

TEST(SnrTest, SilenceHasNoGain) {
  const Decibels snr = Db("10");
  // When both are silent, the outcome names FIRST.
  EXPECT_EQ(GainForSnr({0, 0}, snr).outcome, SnrGainOutcome::FirstSilent);
  EXPECT_EQ(GainForSnr({0, 5}, snr).outcome, SnrGainOutcome::FirstSilent);
  EXPECT_EQ(GainForSnr({5, 0}, snr).outcome, SnrGainOutcome::SecondSilent);
  // 8-bit silence is the midpoint.
  const std::uint8_t midpoint[4] = {128, 128, 128, 128};
  const std::uint8_t sound[4] = {128, 130, 125, 128};
  Power power;
  AddPower(power, sound, midpoint, 4, 8);
  // The offsets of `sound` from the midpoint are 0, 2, -3 and 0, so its power is 4 + 9 = 13, and a
  // buffer of midpoints adds none.
  EXPECT_EQ(power.first, 13u);
  EXPECT_EQ(GainForSnr(power, snr).outcome, SnrGainOutcome::SecondSilent);
}

// The square of each element summed exactly, 8-bit ones from their midpoint.
std::uint64_t ReferencePower(const std::uint8_t* bytes, std::size_t count, int bits) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t sample = 0;
    if (bits == 16) std::memcpy(&sample, bytes + 2 * i, 2);
    const std::int64_t value = bits == 8 ? bytes[i] - 128 : sample;
    // The loudest 16-bit sample squares to 2^30, so even all 65536 values together stay below 2^46
    // and the sum cannot overflow.
    sum += static_cast<std::uint64_t>(value * value);
  }
  return sum;
}

TEST(SnrTest, EveryPathMeasuresThePowerOfEverySampleAndLength) {
  for (const int bits : {8, 16}) {
    const std::size_t width = static_cast<std::size_t>(bits / 8);
    // Every value; then the loudest alone (0 and -32768), whose squares summed
    // in pairs reach 2^31 in a 16-bit lane.
    const std::size_t values = bits == 8 ? 256 : 65536;
    std::vector<std::uint8_t> every(values * width);
    for (std::size_t value = 0; value < values; ++value) {
      // Low byte first, then the high one, so on a little-endian processor the elements run
      // through every 16-bit pattern.
      every[width * value] = static_cast<std::uint8_t>(value);
      if (bits == 16) every[2 * value + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    std::vector<std::uint8_t> loudest(4099 * width, 0);
    if (bits == 16) {
      // Only the high bytes are set, which makes each element 0x8000, or -32768. The 8-bit buffer
      // stays all 0, which is -128 from the midpoint.
      for (std::size_t i = 1; i < loudest.size(); i += 2) loudest[i] = 0x80;
    }
    const std::vector<std::uint8_t> noise = Noise(4099 * width + 1, 3);
    for (const KernelPath& path : AvailablePaths()) {
      const PowerLoop power = bits == 8 ? path.power8 : path.power16;
      const std::string what = std::string(path.name) + ", " + std::to_string(bits) + "-bit";
      EXPECT_EQ(power(every.data(), every.size() / width), ReferencePower(every.data(), every.size() / width, bits))
          << what;
      // Each square is 2^14 or 2^30, so the shift is the exact sum. The 16-bit total, about 4.4 ×
      // 10^12, shows whether a path widens its sums past 32 bits in time.
      EXPECT_EQ(power(loudest.data(), 4099), std::uint64_t{4099} << (bits == 8 ? 14 : 30)) << what;
      // Unaligned, and every length across a few vector steps, so each tail is taken.
      for (std::size_t count = 0; count <= 70; ++count) {
        EXPECT_EQ(power(noise.data() + 1, count), ReferencePower(noise.data() + 1, count, bits))
            << what << ", " << count;
      }
    }
  }
}

TEST(SnrTest, TheGainIsTheRatioOfThePowersLessTheSnr) {
  // The gain is 10·log10(first/second) less the SNR: powers 400 and 100 are 6.02 dB apart, and an
  // SNR of -3.5 makes the gain 9.52 dB.
  const struct {
    Power power;
    std::string_view snr;
    double gain;  // dB
    SnrGainOutcome outcome;
  } cases[] = {
      {{100, 100}, "0", 0, SnrGainOutcome::Found},
      {{100, 100}, "10", -10, SnrGainOutcome::Found},
      {{400, 100}, "-3.5", 10 * std::log10(4.0) + 3.5, SnrGainOutcome::Found},
      {{1ull << 61, 1}, "0", 10 * std::log10(0x1p61), SnrGainOutcome::OutOfReach},  // 183.6 dB
      {{1, 1ull << 61}, "0", -10 * std::log10(0x1p61), SnrGainOutcome::OutOfReach},
      {{123456789, 987}, "20", 10 * std::log10(123456789.0 / 987) - 20, SnrGainOutcome::Found},
  };
  for (const auto& c : cases) {
    const SnrGain found = GainForSnr(c.power, Db(c.snr));
    EXPECT_EQ(found.outcome, c.outcome) << c.power.first << "/" << c.power.second;
    // Checked for every outcome: a gain out of reach is still worked out and given, beside the
    // outcome that says it cannot be used.
    EXPECT_NEAR(found.gain.ToDouble(), c.gain, 1e-9) << c.power.first << "/" << c.power.second;
    // Only a gain that was found is sure of a level; LevelFor gives nothing for one outside its
    // range. Half a step of a factor near 2^20 moves the level by about 4e-6 dB, which is why the
    // margin is 1e-5 here and not the 1e-9 above.
    if (found.outcome == SnrGainOutcome::Found) {
      // The level it gives puts SECOND at the ratio asked, to the factor's step.
      EXPECT_NEAR(*SnrOf(c.power, *LevelFor(found.gain)), Db(c.snr).ToDouble(), 1e-5);
    }
  }
  // With either side silent the ratio has no logarithm, so there is no SNR to give, whatever the
  // level.
  EXPECT_FALSE(SnrOf({0, 5}, Level{}));
  EXPECT_FALSE(SnrOf({5, 0}, Level{}));
}

}  // namespace
}  // namespace corvane::mix
