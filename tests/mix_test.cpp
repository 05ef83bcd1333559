// Mix: the values of the 8- and 16-bit rules, which sounds are mixed and how
// far, and every kernel path on this machine giving the reference bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "mix/kernels.h"
#include "mix/rules.h"
#include "sound/wave_sound.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using mix::AvailablePaths;
using mix::KernelPath;

// A copy of the sound's block, so later changes to the sound do not reach it. A null pointer gives
// an empty block, which lets tests compare a sound without samples like any other.
Bytes Samples(const CWaveSound& sound) {
  return sound.samples == nullptr ? Bytes{}
                                  : Bytes(reinterpret_cast<const char*>(sound.samples), sound.sampleBytes);
}

// Sets `sound` up as a load of such a file would leave it, without a device.
void Give(CWaveSound& sound, int bits, const Bytes& samples, int channels = 1, std::uint32_t rate = 44100) {
  // Only the header fields the tests vary are set. The sound should hold no samples yet, because
  // the pointer below is overwritten without being freed.
  sound.header.channels = static_cast<std::int16_t>(channels);
  sound.header.samplesPerSecond = rate;
  sound.header.bitsPerSample = static_cast<std::int16_t>(bits);
  // The extra byte keeps the request above zero: malloc(0) may return null, which would look like
  // a sound with no samples. A test below releases this block with std::free, so it has to come
  // from malloc.
  sound.samples = static_cast<std::uint8_t*>(std::malloc(samples.size() + 1));
  std::memcpy(sound.samples, samples.data(), samples.size());
  sound.sampleBytes = static_cast<std::uint32_t>(samples.size());
}

// Here `index` counts samples, not bytes: sample 3 starts at byte 6. Copying with memcpy avoids
// reading a 16-bit value through a char pointer that may not be aligned for it.
std::int16_t Element16(const Bytes& bytes, std::size_t index) {
  std::int16_t value;
  std::memcpy(&value, bytes.data() + 2 * index, 2);
  return value;
}

// Plain char may be signed, so byte 200 could read as -56; the cast brings back the unsigned value
// the 8-bit rule works on.
std::uint8_t Element8(const Bytes& bytes, std::size_t index) {
  return static_cast<std::uint8_t>(bytes[index]);
}

// The first block after the reference rule took in the second, element by element.
Bytes Reference(int bits, Bytes first, const Bytes& second) {
  // Both divisions drop what does not fill a sample. At 16 bits, blocks of 101 and 300 bytes give
  // min 101 / 2 = 50 pairs, so bytes 0 to 99 are mixed. `bits` must be at least 8, or the width is
  // zero and the next line divides by it.
  const std::size_t width = bits / 8;
  const std::size_t count = std::min(first.size(), second.size()) / width;
  for (std::size_t i = 0; i < count; ++i) {
    if (bits == 8) {
      first[i] = static_cast<char>(mix::MixSample8(Element8(first, i), Element8(second, i)));
    } else {
      const std::int16_t mixed = mix::MixSample16(Element16(first, i), Element16(second, i));
      std::memcpy(first.data() + 2 * i, &mixed, 2);
    }
  }
  // Always as long as the first block: bytes past the last whole pair come back as they went in,
  // so comparing with this result checks the untouched tail too.
  return first;
}

// The first block after `path` mixed the second into it, each block placed
// at an offset of its own inside guard bytes that must stay as they are.
Bytes MixedBy(const KernelPath& path, int bits, const Bytes& first, const Bytes& second,
              std::size_t firstOffset = 0, std::size_t secondOffset = 0) {
  // More than a 32-byte vector, so a store of that width that starts inside the block and runs
  // over its end still lands in the guard, where the comparison below finds it.
  constexpr std::size_t kGuard = 40;
  Bytes firstBuffer = Pattern(firstOffset + first.size() + kGuard, 1);
  Bytes secondBuffer = Pattern(secondOffset + second.size() + kGuard, 2);
  // Each replacement is as long as what it replaces, so the buffers keep their size and the guard
  // bytes stay in place behind the block.
  firstBuffer.replace(firstOffset, first.size(), first);
  secondBuffer.replace(secondOffset, second.size(), second);
  // Taken after the blocks are placed and before the kernel runs; a snapshot at any other point
  // would not show what the kernel itself wrote.
  const Bytes firstBefore = firstBuffer;
  const Bytes secondBefore = secondBuffer;

  auto* firstBytes = reinterpret_cast<std::uint8_t*>(firstBuffer.data()) + firstOffset;
  const auto* secondBytes = reinterpret_cast<const std::uint8_t*>(secondBuffer.data()) + secondOffset;
  // The kernels take a count of samples, not bytes, worked out the same way as in Reference so
  // that both stop at the same element.
  const std::size_t count = std::min(first.size(), second.size()) / (bits / 8);
  (bits == 8 ? path.mix8 : path.mix16)(firstBytes, secondBytes, count);

  // The whole second buffer is compared, guards included, since a kernel may only read from it.
  // The first buffer is checked in parts, because its middle is meant to change.
  EXPECT_EQ(secondBuffer, secondBefore) << path.name << " changed the second block";
  EXPECT_EQ(firstBuffer.substr(0, firstOffset), firstBefore.substr(0, firstOffset))
      << path.name << " wrote before the block";
  const std::size_t end = firstOffset + first.size();
  EXPECT_EQ(firstBuffer.substr(end), firstBefore.substr(end)) << path.name << " wrote past the block";
  return firstBuffer.substr(firstOffset, first.size());
}

// Equal blocks, or where they first part: a whole block would be too long to print.
::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  // The four-iterator form stops at the end of the shorter block. If one block is merely the start
  // of the other, the reported position is the shorter one's length.
  const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first;
  return ::testing::AssertionFailure()
         << "the blocks first differ at byte " << (at - got.begin()) << " of " << expected.size();
}

// Samples are laid out in the machine's own byte order, the same order in which Element16 reads
// them back.
Bytes Block16(const std::vector<std::int16_t>& elements) {
  Bytes bytes(2 * elements.size(), '\0');
  std::memcpy(bytes.data(), elements.data(), bytes.size());
  return bytes;
}

Bytes RandomBytes(std::size_t count, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so a failing block can be produced
  // again from its length and seed. Each byte is the low eight bits of one draw.
  std::mt19937 random(seed);
  Bytes bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Each table is repeated to fill several vectors and a tail, so every case
// passes through the vector body of a path as well as its scalar end.
constexpr int kTableRepeats = 7;

// `mixed` is written out by hand rather than computed, so the table also holds the scalar rule
// behind Reference to account.
struct Case16 {
  std::int16_t a;
  std::int16_t b;
  std::int16_t mixed;
};

// A sample's headroom is 32768 less its magnitude. When the product of both headrooms is clearly
// above 2^28 the samples are added; otherwise the louder one is kept. For 10000 and 10000 it is
// 22768 squared, about 518 million, so the sum 20000 comes out; 16384 and 16384 give exactly 2^28,
// so 16384 stays. A product above 2^28 means the headrooms total more than 32768, so an added pair
// cannot overflow 16 bits.
TEST(Mix16Test, GivesTheValuesOfTheTableOnEveryPathAndThroughMix) {
  const Case16 cases[] = {
      {0, 12345, 12345},
      {0, -30000, -30000},
      {30000, 0, 30000},
      {10000, 10000, 20000},
      {16000, 16000, 32000},
      {16383, 16384, 32767},
      {-16383, -16384, -32767},
      {16384, 16384, 16384},
      {20000, -20000, 20000},
      {-10000, 30000, 30000},
      {100, -32768, -32768},
      {32767, 32767, 32767},
      {16638, 16126, 16638},
      {22000, 7839, 22000},
      // Headroom products 2^28 + 16 and 2^28 + 17, either side of the threshold.
      {7839, 22000, 22000},
      {21677, 8565, 30242},
      {-21677, -8565, -30242},
      {-8565, 21677, 13112},
      // Ties keep this side's sample.
      {-32768, -32768, -32768},
      {-20000, 20000, -20000},
      {32767, -32767, 32767},
  };
  // The 21 cases seven times over make 147 samples. As 21 is odd, a case falls on a different lane
  // of an eight-sample vector in each repeat.
  std::vector<std::int16_t> first;
  std::vector<std::int16_t> second;
  for (int repeat = 0; repeat < kTableRepeats; ++repeat) {
    for (const Case16& c : cases) {
      first.push_back(c.a);
      second.push_back(c.b);
    }
  }
  auto expectTable = [&](const Bytes& mixed, const std::string& how) {
    for (std::size_t i = 0; i < first.size(); ++i) {
      const Case16& c = cases[i % std::size(cases)];
      EXPECT_EQ(Element16(mixed, i), c.mixed) << "(" << c.a << ", " << c.b << ") " << how;
    }
  };

  for (const KernelPath& path : AvailablePaths()) {
    expectTable(MixedBy(path, 16, Block16(first), Block16(second)), path.name);
  }
  // The same table again through the public call, which picks the width from the headers and the
  // count from the block sizes instead of being handed them.
  CWaveSound sound;
  CWaveSound other;
  Give(sound, 16, Block16(first));
  Give(other, 16, Block16(second));
  ASSERT_EQ(sound.Mix(other), 1);
  expectTable(Samples(sound), "through Mix");
}

struct Case8 {
  std::uint8_t a;
  std::uint8_t b;
  std::uint8_t mixed;
};

// The gain scales the distance from the midpoint, truncated toward it, and
// the result clamps at either end.
TEST(Mix8Test, GivesTheMendedScaledAverageOnEveryPathAndThroughMix) {
  // A gain of 1.3 on the average, itself rounded down, gives these rows. For 100 and 101 the
  // average is 100, 28 below the midpoint; 36.4 is cut to 36, and 128 - 36 = 92. For 225 and 226
  // it is 97 above; 126.1 becomes 126, giving 254, while one step further reaches 255.
  const Case8 cases[] = {
      {128, 128, 128},
      {0, 0, 0},
      {255, 255, 255},
      {100, 101, 92},
      {200, 255, 255},
      {0, 1, 0},
      {1, 2, 0},
      {255, 0, 127},
      {196, 197, 216},
      {197, 197, 217},
      {127, 127, 127},
      {126, 126, 126},
      {129, 129, 129},
      {64, 64, 45},
      // Where the clamps begin.
      {29, 30, 0},
      {30, 31, 1},
      {225, 226, 254},
      {226, 226, 255},
  };
  Bytes first;
  Bytes second;
  for (int repeat = 0; repeat < kTableRepeats; ++repeat) {
    for (const Case8& c : cases) {
      first += static_cast<char>(c.a);
      second += static_cast<char>(c.b);
    }
  }
  auto expectTable = [&](const Bytes& mixed, const std::string& how) {
    for (std::size_t i = 0; i < first.size(); ++i) {
      const Case8& c = cases[i % std::size(cases)];
      // The unary plus turns the bytes into ints, so the message shows numbers and not characters.
      EXPECT_EQ(Element8(mixed, i), c.mixed) << "(" << +c.a << ", " << +c.b << ") " << how;
    }
  };

  for (const KernelPath& path : AvailablePaths()) expectTable(MixedBy(path, 8, first, second), path.name);
  CWaveSound sound;
  CWaveSound other;
  Give(sound, 8, first);
  Give(other, 8, second);
  ASSERT_EQ(sound.Mix(other), 1);
  expectTable(Samples(sound), "through Mix");
}

// Every byte value against every other, on every path.
TEST(Mix8Test, EveryPairGivesTheReferenceOnEveryPath) {
  // Pair (a, b) sits at byte 256 * a + b, so a reported position can be turned back into its
  // values: byte 25701 is a = 100, b = 101.
  Bytes first;
  Bytes second;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      first += static_cast<char>(a);
      second += static_cast<char>(b);
    }
  }
  const Bytes expected = Reference(8, first, second);
  for (const KernelPath& path : AvailablePaths()) {
    EXPECT_TRUE(SameBytes(MixedBy(path, 8, first, second, 1, 0), expected)) << path.name;
  }
}

// Zero has the full headroom of 32768, so the product exceeds 2^28 while the other magnitude is
// below 24576 and the sum is that sample. From there on it is kept as the louder. Both branches
// must therefore return it unchanged.
TEST(Mix16Test, SilenceOnEitherSideGivesTheOtherSampleOnEveryPath) {
  std::vector<std::int16_t> every;
  // The counter is an int because a 16-bit one could never reach 32768 and the loop would not end.
  for (int value = -32768; value < 32768; ++value) every.push_back(static_cast<std::int16_t>(value));
  const Bytes silence(2 * every.size(), '\0');
  for (const KernelPath& path : AvailablePaths()) {
    EXPECT_TRUE(SameBytes(MixedBy(path, 16, silence, Block16(every)), Block16(every)))
        << path.name << ": (0, b)";
    EXPECT_TRUE(SameBytes(MixedBy(path, 16, Block16(every), silence), Block16(every)))
        << path.name << ": (a, 0)";
  }
}

// Every pair whose headroom product lies within 2^14 of 2^28, in all four
// sign combinations: both sides of the threshold and of the rounding to 0.25.
TEST(Mix16Test, TheThresholdNeighbourhoodGivesTheReferenceOnEveryPath) {
  constexpr std::int64_t kCentre = std::int64_t{1} << 28;
  constexpr std::int64_t kReach = 1 << 14;
  std::vector<std::int16_t> first;
  std::vector<std::int16_t> second;
  // Smaller headrooms cannot reach the band: even against the largest partner, 8191 * 32768 is
  // 2^28 - 32768, already further than 2^14 below the centre.
  for (std::int64_t headroomA = 8192; headroomA <= 32768; ++headroomA) {
    // Division rounded up, giving the smallest partner whose product is still inside the band. For
    // a headroom of 16384 that is 16383, and the loop then runs through 16385.
    const std::int64_t lowest = std::max<std::int64_t>(8192, (kCentre - kReach + headroomA - 1) / headroomA);
    for (std::int64_t headroomB = lowest; headroomB <= 32768 && headroomA * headroomB <= kCentre + kReach;
         ++headroomB) {
      for (const int signA : {1, -1}) {
        for (const int signB : {1, -1}) {
          first.push_back(static_cast<std::int16_t>(signA * (32768 - headroomA)));
          second.push_back(static_cast<std::int16_t>(signB * (32768 - headroomB)));
        }
      }
    }
  }
  // Guards against a mistake in the loop bounds that would leave few or no pairs and let every
  // comparison below pass.
  ASSERT_GT(first.size(), 100000u);
  const Bytes expected = Reference(16, Block16(first), Block16(second));
  for (const KernelPath& path : AvailablePaths()) {
    EXPECT_TRUE(SameBytes(MixedBy(path, 16, Block16(first), Block16(second), 3, 0), expected)) << path.name;
  }
}

// Two mebibytes a side, about a million pairs, drawn from the whole 16-bit range rather than from
// chosen places. The offsets put the two blocks at different alignments.
TEST(Mix16Test, RandomPairsGiveTheReferenceOnEveryPath) {
  const Bytes first = RandomBytes(2 << 20, 11);
  const Bytes second = RandomBytes(2 << 20, 12);
  const Bytes expected = Reference(16, first, second);
  for (const KernelPath& path : AvailablePaths()) {
    EXPECT_TRUE(SameBytes(MixedBy(path, 16, first, second, 1, 2), expected)) << path.name;
  }
}

// Short blocks around the vector widths, at every mix of byte alignments.
TEST(MixPathTest, EveryPathGivesTheReferenceAtOddAlignmentsAndLengths) {
  for (const int bits : {8, 16}) {
    for (std::size_t bytes = 0; bytes <= 140; ++bytes) {
      // Seeds run from 100 to 240 for the first block and from 300 to 440 for the second, so the
      // two never share one. At 16 bits the odd lengths also leave a lone last byte that has to
      // survive.
      const Bytes first = RandomBytes(bytes, 100 + static_cast<unsigned>(bytes));
      const Bytes second = RandomBytes(bytes, 300 + static_cast<unsigned>(bytes));
      const Bytes expected = Reference(bits, first, second);
      for (const KernelPath& path : AvailablePaths()) {
        for (std::size_t firstOffset = 0; firstOffset < 4; ++firstOffset) {
          for (std::size_t secondOffset = 0; secondOffset < 4; ++secondOffset) {
            EXPECT_TRUE(SameBytes(MixedBy(path, bits, first, second, firstOffset, secondOffset), expected))
                << path.name << ", " << bits << "-bit, " << bytes << " bytes at offsets " << firstOffset
                << " and " << secondOffset;
          }
        }
      }
    }
  }
}

TEST(MixPathTest, TheBaselineComesFirst) {
  // An assertion that ends the test, since calling front() on an empty list is undefined.
  ASSERT_FALSE(AvailablePaths().empty());
  EXPECT_STREQ(AvailablePaths().front().name, "baseline");
}

// What Mix leaves behind: this object's samples, the other object whole.
struct After {
  int result;
  Bytes first;
  std::uint32_t firstBytes;
  Bytes second;
};

After MixOf(CWaveSound& sound, CWaveSound& other) {
  const WaveFileHeader header = sound.header;
  const WaveFileHeader otherHeader = other.header;
  // Members in a braced list are initialized from left to right, so Mix has run before the samples
  // and the size are read. Moving `result` behind the others would record the state before the
  // mix.
  After after{sound.Mix(other), Samples(sound), sound.sampleBytes, Samples(other)};
  EXPECT_EQ(std::memcmp(&header, &sound.header, sizeof header), 0) << "this header changed";
  EXPECT_EQ(std::memcmp(&otherHeader, &other.header, sizeof otherHeader), 0) << "the other header changed";
  return after;
}

// Each case differs from the first sound, stereo at 44100 Hz and 16 bits, in exactly one field, so
// a failure names the check that let it through.
struct Mismatch {
  const char* name;
  int channels;
  std::uint32_t rate;
  int bits;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const Mismatch& mismatch, std::ostream* out) { *out << mismatch.name; }

class IncompatibleTest : public ::testing::TestWithParam<Mismatch> {};

TEST_P(IncompatibleTest, LeavesBothUnchangedAndFails) {
  const Bytes samples = Pattern(64, 1);
  const Bytes otherSamples = Pattern(64, 2);
  CWaveSound sound;
  CWaveSound other;
  Give(sound, 16, samples, 2, 44100);
  Give(other, GetParam().bits, otherSamples, GetParam().channels, GetParam().rate);
  const After after = MixOf(sound, other);
  EXPECT_EQ(after.result, 0);
  EXPECT_EQ(after.first, samples);
  EXPECT_EQ(after.second, otherSamples);
}

INSTANTIATE_TEST_SUITE_P(Formats, IncompatibleTest,
                         ::testing::Values(Mismatch{"Channels", 1, 44100, 16}, Mismatch{"Rate", 2, 22050, 16},
                                           Mismatch{"Width", 2, 44100, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MixShapeTest, FailsWhenEitherSideHasNoSamples) {
  for (const bool firstEmpty : {true, false}) {
    CWaveSound sound;
    CWaveSound other;
    Give(sound, 16, Pattern(8, 1));
    Give(other, 16, Pattern(8, 2));
    CWaveSound& empty = firstEmpty ? sound : other;
    std::free(empty.samples);
    // Cleared along with the size so nothing follows the freed pointer; Samples then reads this
    // side as an empty block.
    empty.samples = nullptr;
    empty.sampleBytes = 0;
    const After after = MixOf(sound, other);
    EXPECT_EQ(after.result, 0) << (firstEmpty ? "this" : "the other") << " side empty";
    EXPECT_EQ(after.first, firstEmpty ? "" : Pattern(8, 1));
  }
}

// Really playing, on the test device: Play on a loaded sound, and a pause,
// which still counts as playing.
TEST(MixShapeTest, FailsWhileEitherSidePlays) {
  struct Playing {
    bool first;
    bool paused;
  };
  for (const Playing playing : {Playing{true, false}, Playing{false, false}, Playing{true, true}}) {
    SCOPED_TRACE(std::string(playing.first ? "this" : "the other") +
                 (playing.paused ? " side paused" : " side playing"));
    // Declared ahead of the sounds, so it is destroyed after them and is still there while a
    // playing sound is torn down. Each round gets a fresh output and directory.
    TestOutput output;
    TempDir dir;
    const Bytes samples = Pattern(64, 1);
    const Bytes otherSamples = Pattern(64, 2);
    CWaveSound sound;
    CWaveSound other;
    ASSERT_EQ(sound.Load(Utf16(dir.Write("a.wav", CanonicalWave(1, 44100, 16, samples))).c_str()), 1);
    ASSERT_EQ(other.Load(Utf16(dir.Write("b.wav", CanonicalWave(1, 44100, 16, otherSamples))).c_str()), 1);
    CWaveSound& player = playing.first ? sound : other;
    // The steps depend on each other: the format to open comes from the loaded file, Play needs
    // the open device, and Pause needs a sound that is playing. Asserting each one keeps a failed
    // setup from passing as a refused mix.
    ASSERT_EQ(player.OpenForItsFormat(), 1);
    ASSERT_EQ(player.Play(), 1);
    if (playing.paused) {
      ASSERT_EQ(player.Pause(), 1);
    }

    const After after = MixOf(sound, other);
    EXPECT_EQ(after.result, 0);
    EXPECT_EQ(after.first, samples);
    EXPECT_EQ(after.second, otherSamples);
  }
}

// `mixedBytes` is the shorter length cut to whole samples: 101 and 300 bytes at 16 bits mix 100,
// leaving byte 100 of this block alone.
struct Lengths {
  const char* name;
  int bits;
  std::size_t firstBytes;
  std::size_t secondBytes;
  std::size_t mixedBytes;  // the rest of this block stays as it was
};

void PrintTo(const Lengths& lengths, std::ostream* out) { *out << lengths.name; }

class LengthTest : public ::testing::TestWithParam<Lengths> {};

TEST_P(LengthTest, MixesTheShorterLengthAndKeepsThisLength) {
  const Lengths& lengths = GetParam();
  const Bytes samples = RandomBytes(lengths.firstBytes, 1);
  const Bytes otherSamples = RandomBytes(lengths.secondBytes, 2);
  CWaveSound sound;
  CWaveSound other;
  Give(sound, lengths.bits, samples);
  Give(other, lengths.bits, otherSamples);
  const After after = MixOf(sound, other);
  EXPECT_EQ(after.result, 1);
  EXPECT_EQ(after.firstBytes, lengths.firstBytes);
  EXPECT_EQ(after.second, otherSamples);
  const Bytes expected = Reference(lengths.bits, samples, otherSamples);
  EXPECT_EQ(after.first, expected);
  // Checked against the table's own length and not through Reference, so a wrong count shared by
  // Reference and Mix would still show. The line after it catches a Mix that reports success
  // without doing anything.
  EXPECT_EQ(after.first.substr(lengths.mixedBytes), samples.substr(lengths.mixedBytes)) << "tail changed";
  EXPECT_NE(after.first.substr(0, lengths.mixedBytes), samples.substr(0, lengths.mixedBytes))
      << "nothing mixed";
}

INSTANTIATE_TEST_SUITE_P(Blocks, LengthTest,
                         ::testing::Values(Lengths{"LongerSecondIgnoresItsTail16", 16, 100, 301, 100},
                                           Lengths{"ShorterSecondKeepsThisTail16", 16, 301, 100, 100},
                                           Lengths{"OddByteOfThisBlockUntouched", 16, 101, 300, 100},
                                           Lengths{"OddByteOfTheShorterSecond", 16, 300, 101, 100},
                                           Lengths{"LongerSecondIgnoresItsTail8", 8, 100, 301, 100},
                                           Lengths{"ShorterSecondKeepsThisTail8", 8, 301, 101, 101}),
                         [](const auto& info) { return std::string(info.param.name); });

class OtherWidthTest : public ::testing::TestWithParam<int> {};

// Both sides agree on the width, so this is no format mismatch: Mix answers 1, not 0, yet leaves
// the samples alone. The expected bytes are the inputs themselves, as Reference would divide by
// zero for widths below 8.
TEST_P(OtherWidthTest, SucceedsAndChangesNothing) {
  const Bytes samples = Pattern(96, 1);
  const Bytes otherSamples = Pattern(96, 2);
  CWaveSound sound;
  CWaveSound other;
  Give(sound, GetParam(), samples);
  Give(other, GetParam(), otherSamples);
  const After after = MixOf(sound, other);
  EXPECT_EQ(after.result, 1);
  EXPECT_EQ(after.first, samples);
  EXPECT_EQ(after.second, otherSamples);
}

INSTANTIATE_TEST_SUITE_P(Bits, OtherWidthTest, ::testing::Values(0, 4, 12, 24, 32),
                         [](const auto& info) { return std::to_string(info.param) + "Bit"; });

}  // namespace
}  // namespace corvane::test
