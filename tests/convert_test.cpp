// corvane --convert: SECOND brought to FIRST's format before the mix, as
// sox's own conversion of it (sox -D, without dither) would be mixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <ostream>
#include <string>

#include "test_files.h"
#include "tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The samples of a file the tool wrote (its 44-byte header), as signed
// steps of its width.
std::vector<int> Steps(const Bytes& file, int bits) {
  std::vector<int> steps;
  // Samples begin right after the 44-byte header, and a trailing part of a sample is left out: a
  // 16-bit file of 49 bytes gives the samples at 44 and 46 and ignores the byte at 48. A file no
  // longer than its header gives none.
  for (std::size_t at = 44; at + bits / 8 <= file.size(); at += bits / 8) {
    const auto* byte = reinterpret_cast<const unsigned char*>(file.data() + at);
    // 8-bit samples are unsigned with silence at 128; wider ones are read as two bytes, low byte
    // first, and the cast restores the sign: FF FF is 65535, then -1. Callers pass 8 or 16 only.
    steps.push_back(bits == 8 ? byte[0] - 128 : static_cast<std::int16_t>(byte[0] | byte[1] << 8));
  }
  return steps;
}

// The largest difference of two files of one layout, sample for sample.
int LargestDifference(const Bytes& a, const Bytes& b, int bits) {
  const std::vector<int> x = Steps(a, bits);
  const std::vector<int> y = Steps(b, bits);
  // A difference in length is reported but does not stop the comparison, so the loop below keeps
  // to the part both have.
  EXPECT_EQ(x.size(), y.size());
  int largest = 0;
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) largest = std::max(largest, std::abs(x[i] - y[i]));
  return largest;
}

// Runs a shell line inside the test's directory, and not at all if the cd fails. The line goes in
// unquoted, so callers may chain and redirect commands.
bool Sh(const fs::path& dir, const std::string& line) { return Shell("cd '" + dir.string() + "' && " + line); }

struct Format {
  std::uint32_t rate;
  int channels;
  int bits;
};

// sox applies format options to the file named after them, so this text must stand straight before
// an output name: {22050, 1, 16} gives "-r 22050 -c 1 -b 16".
std::string SoxFormat(const Format& f) {
  return "-r " + std::to_string(f.rate) + " -c " + std::to_string(f.channels) + " -b " + std::to_string(f.bits);
}

// Quiet enough that two 16-bit samples are always added and two 8-bit
// averages never wrap: a step's difference in SECOND stays a step or two in
// the mix.
std::string Tone(const Format& f, double seconds, int hertz, const std::string& name) {
  // The second sine is worked out in whole hertz: 220 goes with 330, 470 with 705. -D keeps dither
  // noise out of the samples to be compared.
  return "sox -D -n " + SoxFormat(f) + " " + name + " synth " + std::to_string(seconds) + " sine " +
         std::to_string(hertz) + " sine " + std::to_string(hertz * 3 / 2) + " vol 0.3";
}

struct Conversion {
  const char* name;
  Format first;
  double firstSeconds;
  Format second;
  double secondSeconds;
};
// GoogleTest finds this by argument type and prints a failing case by its name instead of its raw
// bytes.
void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

class ConvertTest : public ::testing::TestWithParam<Conversion> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the body may take sox for granted.
    if (!HaveTool("sox")) GTEST_SKIP() << "no sox to compare with";
  }
  TempDir dir;
};

// Each of rate, channels and width alone, and all at once; SECOND shorter
// and longer than FIRST, and a FIRST cut inside its last frame.
TEST_P(ConvertTest, MixesAsSoxsConversionOfSecondIsMixed) {
  const Conversion& c = GetParam();
  ASSERT_TRUE(Sh(dir.path(), Tone(c.first, c.firstSeconds, 220, "first.wav")));
  ASSERT_TRUE(Sh(dir.path(), Tone(c.second, c.secondSeconds, 470, "second.wav")));
  const bool decodes = CORVANE_TOOL_RESAMPLES || c.second.bits <= 16;
  const bool resamples = CORVANE_TOOL_RESAMPLES || c.first.rate == c.second.rate;
  const Outcome converted = RunTool(dir.path(), "write --convert first.wav second.wav out.wav");
  if (!decodes || !resamples) {
    EXPECT_EQ(converted.status, 3);
    const std::string lacking = !decodes
                                    ? "this corvane was built without libsndfile, so --convert decodes no other format"
                                    : "this corvane was built without libsoxr, so --convert converts no rate";
    EXPECT_NE(converted.err.find(lacking), std::string::npos) << converted.err;
    return;
  }
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.err, "");
  ASSERT_TRUE(Sh(dir.path(), "sox -D second.wav " + SoxFormat(c.first) + " sox-second.wav"));
  ASSERT_EQ(RunTool(dir.path(), "write first.wav sox-second.wav sox-mix.wav").status, 0);
  const Bytes ours = ReadAll(dir.path() / "out.wav");
  const Bytes peer = ReadAll(dir.path() / "sox-mix.wav");
  ASSERT_EQ(ours.size(), peer.size());
  EXPECT_EQ(ours.substr(0, 44), peer.substr(0, 44));
  EXPECT_LE(LargestDifference(ours, peer, c.first.bits), 2);
  // The mix is FIRST's: SECOND mixed in changed it.
  EXPECT_NE(ours, ReadAll(dir.path() / "first.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertTest,
    ::testing::Values(Conversion{"RateUp", {44100, 1, 16}, 0.5, {22050, 1, 16}, 0.6},
                      Conversion{"RateDown", {22050, 2, 16}, 0.5, {48000, 2, 16}, 0.3},
                      Conversion{"MonoToStereo", {44100, 2, 16}, 0.3, {44100, 1, 16}, 0.5},
                      Conversion{"StereoToMono", {44100, 1, 16}, 0.3, {44100, 2, 16}, 0.5},
                      Conversion{"EightTo16Bits", {22050, 1, 16}, 0.3, {22050, 1, 8}, 0.5},
                      Conversion{"SixteenTo8Bits", {22050, 2, 8}, 0.3, {22050, 2, 16}, 0.5},
                      Conversion{"AllAtOnceInto8Bits", {8000, 1, 8}, 0.4, {44100, 2, 16}, 0.2},
                      Conversion{"SecondsOfIt", {44100, 1, 16}, 2.5, {22050, 2, 16}, 2.2},
                      // A 22.05 kHz mono voice and a 48 kHz stereo 8-bit one into a CD-format bed.
                      Conversion{"MonoVoiceIntoBed", {44100, 2, 16}, 1.0, {22050, 1, 16}, 0.7},
                      Conversion{"Stereo8BitVoiceIntoBed", {44100, 2, 16}, 1.0, {48000, 2, 8}, 0.7},
                      // Other counts by sox's channels rule: averages of every Nth channel, copies modulo the count.
                      Conversion{"SixChannelsToStereo", {44100, 2, 16}, 0.3, {44100, 6, 16}, 0.5},
                      Conversion{"SixChannelsToMono", {44100, 1, 16}, 0.3, {44100, 6, 16}, 0.5},
                      Conversion{"StereoToFiveChannels", {44100, 5, 16}, 0.3, {44100, 2, 16}, 0.5},
                      Conversion{"ThreeToTwoChannelsAndRate", {44100, 2, 16}, 0.3, {22050, 3, 16}, 0.5},
                      // Wider samples, decoded as the reader does not take them.
                      Conversion{"TwentyFourBits", {44100, 2, 16}, 0.3, {44100, 2, 24}, 0.5},
                      Conversion{"ThirtyTwoBitsInto8", {22050, 1, 8}, 0.3, {22050, 1, 32}, 0.5},
                      // Decoded only as far as the mix reaches, and resampled the same as the whole.
                      Conversion{"LongWideSecondAtAnotherRate", {44100, 1, 16}, 0.3, {48000, 2, 24}, 3.0}),
    [](const auto& info) { return std::string(info.param.name); });

class ConvertToolTest : public ::testing::Test {
 protected:
  ConvertToolTest() {
    dir.Write("bed.wav", CanonicalWave(2, 44100, 16, Pattern(4000, 1)));
    dir.Write("bed2.wav", CanonicalWave(2, 44100, 16, Pattern(4000, 2)));
    dir.Write("voice.wav", CanonicalWave(2, 44100, 8, Pattern(1500, 3)));
    dir.Write("deep.wav", CanonicalWave(2, 44100, 24, Pattern(1200, 5)));
    dir.Write("no-rate.wav", CanonicalWave(2, 0, 16, Pattern(400, 6)));
    dir.Write("slow.wav", CanonicalWave(2, 100, 16, Pattern(400, 7)));
  }
  Bytes File(const std::string& name) { return ReadAll(dir.path() / name); }
  TempDir dir;
};

// Without a difference to convert the bytes are the plain mix's; and a
// conversion changes only SECOND, never FIRST's format.
TEST_F(ConvertToolTest, SameFormatIsTheMixOfToday) {
  ASSERT_EQ(RunTool(dir.path(), "write bed.wav bed2.wav plain.wav").status, 0);
  ASSERT_EQ(RunTool(dir.path(), "write --convert bed.wav bed2.wav converted.wav").status, 0);
  EXPECT_EQ(File("converted.wav"), File("plain.wav"));
  ASSERT_EQ(RunTool(dir.path(), "write --convert bed.wav voice.wav out.wav").status, 0);
  EXPECT_EQ(File("out.wav").substr(0, 44), File("bed.wav").substr(0, 44));
  EXPECT_EQ(File("out.wav").size(), File("bed.wav").size());
  // 8 to 16 bits, as sox widens: the byte less 128, times 256, added to the bed's samples.
  const Bytes bed = File("bed.wav");
  const Bytes voice = File("voice.wav");
  const std::vector<int> out = Steps(File("out.wav"), 16);
  const std::vector<int> first = Steps(bed, 16);
  // Both files are stereo at one rate, so byte i of voice.wav's data belongs to sample i of
  // bed.wav's; four samples are two frames.
  for (std::size_t i = 0; i < 4; ++i) {
    // The cast keeps bytes from 128 up positive where char is signed: 200 widens to 72 * 256 =
    // 18432, and 0 to -32768.
    const int widened = (static_cast<unsigned char>(voice[44 + i]) - 128) * 256;
    // A sum may not fit 16 bits, so a sample as loud as the louder input passes too: 20000 and
    // 18432 would make 38432, and 20000 is accepted.
    EXPECT_TRUE(out[i] == first[i] + widened || std::abs(out[i]) == std::max(std::abs(first[i]), std::abs(widened)))
        << i;
  }
}

struct Refused {
  const char* name;
  const char* arguments;
  const char* said;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second Test base
// beside the one ConvertToolTest already has.
class ConvertRefusalTest : public ConvertToolTest, public ::testing::WithParamInterface<Refused> {};

// What --convert cannot bring is said with the way out, and FIRST goes out unmixed.
TEST_P(ConvertRefusalTest, SaysWhyAndWritesFirstUnmixed) {
  const Outcome outcome = RunTool(dir.path(), GetParam().arguments);
  EXPECT_EQ(outcome.status, 3);
  // The whole of the error output is compared, so any further line or change of wording fails the
  // case.
  EXPECT_EQ(outcome.err, std::string("corvane: ") + GetParam().said + "\n");
  EXPECT_EQ(File("out.wav"), File("bed.wav"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertRefusalTest,
    ::testing::Values(
        Refused{"RateOfZero", "write --convert bed.wav no-rate.wav out.wav",
                "no-rate.wav is 0 Hz stereo 16-bit, bed.wav is 44100 Hz stereo 16-bit, and --convert converts no "
                "rate of 0 Hz; bed.wav is written unmixed"},
        Refused{"RatesFarApart", "write --convert bed.wav slow.wav out.wav",
                "slow.wav is 100 Hz stereo 16-bit, bed.wav is 44100 Hz stereo 16-bit, and --convert converts no "
                "rates more than 256 times apart; sox slow.wav -r 44100 -c 2 -b 16 slow-44k.wav writes a copy in "
                "bed.wav's format; bed.wav is written unmixed"},
        Refused{"WithoutConvertA24BitSecondIsOfferedIt", "write bed.wav deep.wav out.wav",
                "deep.wav is 44100 Hz stereo 24-bit, bed.wav is 44100 Hz stereo 16-bit; --convert brings it to "
                "bed.wav's format for the mix, or sox deep.wav -r 44100 -c 2 -b 16 deep-16bit.wav writes a copy in "
                "that format; bed.wav is written unmixed"},
        Refused{"WithoutConvertTheWayOutIsNamed", "write bed.wav voice.wav out.wav",
                "voice.wav is 44100 Hz stereo 8-bit, bed.wav is 44100 Hz stereo 16-bit; --convert brings it to "
                "bed.wav's format for the mix, or sox voice.wav -r 44100 -c 2 -b 16 voice-16bit.wav writes a copy in "
                "that format; bed.wav is written unmixed"}),
    [](const auto& info) { return std::string(info.param.name); });

// batch converts each pair's SECOND, the shared one too, as write does.
TEST_F(ConvertToolTest, BatchConvertsAsWriteDoes) {
  ASSERT_EQ(RunTool(dir.path(), "write --convert bed.wav voice.wav one.wav").status, 0);
  ASSERT_EQ(RunTool(dir.path(), "write --convert bed2.wav voice.wav two.wav").status, 0);
  // Both pairs share voice.wav, so a SECOND altered by the first job would show in mixed/bed2.wav.
  const Outcome batch = RunTool(dir.path(), "batch -q --convert --with voice.wav --into mixed bed.wav bed2.wav",
                                "mkdir mixed &&");
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(batch.err, "");
  EXPECT_EQ(File("mixed/bed.wav"), File("one.wav"));
  EXPECT_EQ(File("mixed/bed2.wav"), File("two.wav"));
}

// batch decodes as write does: a shared FLAC SECOND, read once, and a 24-bit FIRST.
TEST_F(ConvertToolTest, BatchDecodesAsWriteDoes) {
  if (!CORVANE_TOOL_RESAMPLES) GTEST_SKIP() << "this build decodes no other format";
  if (!HaveTool("sox")) GTEST_SKIP() << "no sox to make a FLAC file";
  ASSERT_TRUE(Sh(dir.path(), "sox -D -n -r 22050 -c 1 -b 24 voice.flac synth 0.2 sine 300 vol 0.3"));
  ASSERT_EQ(RunTool(dir.path(), "write --convert bed.wav voice.flac one.wav").status, 0);
  ASSERT_EQ(RunTool(dir.path(), "write --convert deep.wav voice.flac two.wav").status, 0);
  const Outcome batch = RunTool(dir.path(), "batch -q -j 2 --convert --with voice.flac --into mixed bed.wav deep.wav",
                                "mkdir mixed &&");
  EXPECT_EQ(batch.status, 0);
  EXPECT_EQ(batch.err, "");
  EXPECT_EQ(File("mixed/bed.wav"), File("one.wav"));
  EXPECT_EQ(File("mixed/deep.wav"), File("two.wav"));
  EXPECT_EQ(File("two.wav").substr(34, 2), Bytes("\x10\x00", 2));  // the 24-bit FIRST went out as 16-bit
}

// play mixes the converted SECOND: nothing is said of the formats before the sound.
TEST_F(ConvertToolTest, PlayConvertsBeforeThePlay) {
  const Outcome play = RunTool(dir.path(), "play --convert bed.wav voice.wav");
  // Only the first line is compared, and the test counts on a machine without an output device.
  // With no newline at all, npos + 1 wraps to 0 and the empty text fails the comparison.
  EXPECT_EQ(play.err.substr(0, play.err.find('\n') + 1), "corvane: no audio output device\n");
  EXPECT_EQ(RunTool(dir.path(), "info --convert bed.wav").status, 2);
}

// The way out a message names, run as it stands, gives a copy that mixes.
struct WayOut {
  const char* name;
  // The program the message must name; the case is skipped where it is not installed.
  const char* peer;
  const char* make;  // SECOND, as second.wav
};
void PrintTo(const WayOut& c, std::ostream* os) { *os << c.name; }

class WayOutTest : public ::testing::TestWithParam<WayOut> {
 protected:
  TempDir dir;
};

TEST_P(WayOutTest, TheCommandNamedMakesACopyThatMixes) {
  if (!HaveTool(GetParam().peer)) GTEST_SKIP() << "no " << GetParam().peer;
  ASSERT_TRUE(Sh(dir.path(), "sox -D -n -r 44100 -c 2 -b 16 bed.wav synth 0.3 sine 220 vol 0.3"));
  ASSERT_TRUE(Sh(dir.path(), GetParam().make));
  const Outcome refused = RunTool(dir.path(), "write bed.wav second.wav out.wav");
  EXPECT_EQ(refused.status, 3);
  // The spaces on both sides keep a file name that contains the program's name from matching. If
  // nothing is found, start is npos and the search for the end fails too, so the one assertion
  // below covers both.
  const std::size_t start = refused.err.find(std::string(" ") + GetParam().peer + " ");
  const std::size_t end = refused.err.find(" writes ", start);
  ASSERT_NE(end, std::string::npos) << refused.err;
  // Leaves out the space on either side: in " sox a.wav b.wav writes " start is 0 and end 16,
  // which gives the 15 characters "sox a.wav b.wav".
  const std::string command = refused.err.substr(start + 1, end - start - 1);
  ASSERT_TRUE(Sh(dir.path(), command + " >/dev/null 2>&1")) << command;
  // The copy is the command's last word, so its name must hold no space.
  const std::string copy = command.substr(command.rfind(' ') + 1);
  const Outcome mixed = RunTool(dir.path(), "write bed.wav " + copy + " out.wav");
  EXPECT_EQ(mixed.status, 0) << command << "\n" << mixed.err;
}

// sox and ffmpeg choose the format by the extension, so the renamed cases are encoded under their
// own extension first and then moved to second.wav, whose name no longer tells what it holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, WayOutTest,
    ::testing::Values(
        WayOut{"OtherRateAndChannels", "sox", "sox -n -r 22050 -c 1 -b 16 second.wav synth 0.2 sine 300"},
        WayOut{"FloatingPoint", "sox", "sox -n -r 48000 -c 1 -e floating-point -b 32 second.wav synth 0.2 sine 300"},
        WayOut{"ALaw", "sox", "sox -n -r 8000 -c 1 -e a-law second.wav synth 0.2 sine 300"},
        WayOut{"FlacRenamed", "sox", "sox -n -r 22050 -c 1 second.flac synth 0.2 sine 300 && mv second.flac second.wav"},
        WayOut{"Mp3Renamed", "ffmpeg",
               "ffmpeg -loglevel error -f lavfi -i sine=d=0.2 -c:a libmp3lame second.mp3 && mv second.mp3 second.wav"},
        WayOut{"M4aRenamed", "ffmpeg",
               "ffmpeg -loglevel error -f lavfi -i sine=d=0.2 -c:a aac second.m4a && mv second.m4a second.wav"},
        WayOut{"NameWithSpaceAndQuote", "sox",
               "sox -n -r 22050 -c 1 -b 16 \"it's a.wav\" synth 0.2 sine 300 && ln -s \"it's a.wav\" second.wav"}),
    [](const auto& info) { return std::string(info.param.name); });

// A machine without libsoxr (hidden here in a private mount namespace):
// channels and widths are still converted, and a rate is refused in words
// that name what to install.
TEST(ConvertWithoutTheResampler, SaysWhatTheMachineLacks) {
  if (!CORVANE_TOOL_RESAMPLES) GTEST_SKIP() << "this build converts no rate";
  if (!Shell("unshare -m --propagation private true 2>/dev/null")) GTEST_SKIP() << "no private mount namespace here";
  TempDir dir;
  dir.Write("first.wav", CanonicalWave(1, 44100, 16, Pattern(8820)));
  dir.Write("slow.wav", CanonicalWave(1, 22050, 16, Pattern(4410, 3)));
  dir.Write("stereo.wav", CanonicalWave(2, 44100, 16, Pattern(17640, 3)));
  dir.Write("hidden.sh",
            "for f in $(ldconfig -p | sed -n 's/.*libsoxr\\.so\\.0 .*=> //p'); do mount --bind /dev/null \"$f\"; done\n"
            "'" CORVANE_TOOL_PATH "' write --convert first.wav slow.wav rate.wav 2>rate.txt; echo $? >>rate.txt\n"
            "'" CORVANE_TOOL_PATH "' write --convert first.wav stereo.wav channels.wav 2>channels.txt; "
            "echo $? >>channels.txt\n");
  ASSERT_TRUE(Shell("cd '" + dir.path().string() + "' && unshare -m --propagation private sh hidden.sh"));
  EXPECT_EQ(ReadAll(dir.path() / "rate.txt"),
            "corvane: slow.wav is 22050 Hz mono 16-bit, first.wav is 44100 Hz mono 16-bit, and --convert converts "
            "rates with libsoxr, which this machine lacks (libsoxr.so.0; Debian: libsoxr0); sox slow.wav -r 44100 -c 1 "
            "-b 16 slow-44k.wav writes a copy in first.wav's format; first.wav is written unmixed\n3\n");
  EXPECT_EQ(ReadAll(dir.path() / "channels.txt"), "0\n");
}

// Every sound a user has, as FIRST and as SECOND, decoded by libsndfile.
// The PCM widths and the lossless coders are held to sox's own conversion
// (sox -D, no dither); the lossy ones to libsndfile's own decode of the
// same file (Debian's python3-soundfile, to 64-bit float, then sox -D to
// 16 bits; sndfile-convert scales a lossy file's float samples to its peak).
enum class Reference { Sox, Sndfile };
struct Decoded {
  const char* name;
  const char* file;     // the input, made by `make`
  const char* make;
  const char* encoder;  // ffmpeg's encoder it needs, or "" for sox alone
  Reference reference;
};
void PrintTo(const Decoded& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public ::testing::TestWithParam<Decoded> {
 protected:
  void SetUp() override {
    // A Windows or cross build carries no decoder of other formats.
    if (!CORVANE_TOOL_RESAMPLES) GTEST_SKIP() << "this build decodes no other format";
    if (!HaveTool("sox")) GTEST_SKIP() << "no sox to make the inputs and compare with";
    const Decoded& c = GetParam();
    if (*c.encoder != '\0' &&
        !Shell(std::string("ffmpeg -hide_banner -encoders 2>/dev/null | grep -qw ") + c.encoder)) {
      GTEST_SKIP() << "no ffmpeg with the " << c.encoder << " encoder to make " << c.file;
    }
    if (c.reference == Reference::Sndfile && !Shell("/usr/bin/python3 -c 'import soundfile' 2>/dev/null")) {
      GTEST_SKIP() << "no python3-soundfile to decode " << c.file << " with";
    }
    ASSERT_TRUE(Sh(dir.path(), "sox -D -n -r 48000 -c 2 -b 16 bed.wav synth 0.5 sine 220 vol 0.3"));
    ASSERT_TRUE(Sh(dir.path(), c.make)) << c.make;
    const std::string input = std::string(c.file);
    ASSERT_TRUE(Sh(dir.path(), c.reference == Reference::Sox
                                   ? "sox -D " + input + " -t wav -e signed -b 16 reference.wav"
                                   : "/usr/bin/python3 -c \"import soundfile as f; d, r = f.read('" + input +
                                         "', dtype='float64'); f.write('decoded.wav', d, r, subtype='DOUBLE')\" && "
                                         "sox -D decoded.wav -t wav -e signed -b 16 reference.wav"));
  }
  // Ours against the plain mix of the reference, and the format it declares.
  void ExpectMixOf(const std::string& ours, const std::string& plain) {
    const Outcome converted = RunTool(dir.path(), ours);
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
    ASSERT_EQ(RunTool(dir.path(), plain).status, 0);
    const Bytes out = ReadAll(dir.path() / "out.wav");
    const Bytes peer = ReadAll(dir.path() / "peer.wav");
    ASSERT_EQ(out.size(), peer.size());
    EXPECT_EQ(out.substr(0, 44), peer.substr(0, 44));
    EXPECT_LE(LargestDifference(out, peer, 16), 1);
  }
  TempDir dir;
};

// As FIRST: the output is the decoded FIRST as 16-bit PCM, in its own rate
// and channels, with the bed mixed in.
TEST_P(DecodeTest, AsFirstIsDecodedTo16BitPcm) {
  ExpectMixOf(std::string("write --convert ") + GetParam().file + " bed.wav out.wav",
              "write reference.wav bed.wav peer.wav");
  const Bytes out = ReadAll(dir.path() / "out.wav");
  ASSERT_GE(out.size(), 44u);
  EXPECT_EQ(out.substr(20, 2), Bytes("\x01\x00", 2));  // PCM
  EXPECT_EQ(out.substr(34, 2), Bytes("\x10\x00", 2));  // 16 bits
}

TEST_P(DecodeTest, AsSecondIsMixedIntoFirst) {
  ExpectMixOf(std::string("write --convert bed.wav ") + GetParam().file + " out.wav",
              "write bed.wav reference.wav peer.wav");
}

#define CORVANE_TONE(options, file) \
  "sox -D -n -r 48000 -c 2 " options " " file " synth 0.4 sine 330 sine 495 vol 0.3"
#define CORVANE_FFMPEG(codec, file)                                                              \
  "ffmpeg -loglevel error -f lavfi -i sine=f=330:d=0.4:r=48000 -ac 2 -ar 48000 -c:a " codec " " \
  file
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(Decoded{"Pcm24", "in.wav", CORVANE_TONE("-b 24", "in.wav"), "", Reference::Sox},
                      Decoded{"Pcm32", "in.wav", CORVANE_TONE("-b 32", "in.wav"), "", Reference::Sox},
                      Decoded{"Float32", "in.wav", CORVANE_TONE("-e floating-point -b 32", "in.wav"), "",
                              Reference::Sox},
                      Decoded{"Float64", "in.wav", CORVANE_TONE("-e floating-point -b 64", "in.wav"), "",
                              Reference::Sox},
                      Decoded{"MuLaw", "in.wav", CORVANE_TONE("-e u-law", "in.wav"), "", Reference::Sox},
                      Decoded{"ALaw", "in.wav", CORVANE_TONE("-e a-law", "in.wav"), "", Reference::Sox},
                      Decoded{"MsAdpcm", "in.wav", CORVANE_TONE("-e ms-adpcm", "in.wav"), "", Reference::Sndfile},
                      Decoded{"ImaAdpcm", "in.wav", CORVANE_TONE("-e ima-adpcm", "in.wav"), "", Reference::Sndfile},
                      Decoded{"Aiff24", "in.aiff", CORVANE_TONE("-b 24", "in.aiff"), "", Reference::Sox},
                      Decoded{"Flac24", "in.flac", CORVANE_TONE("-b 24", "in.flac"), "", Reference::Sox},
                      Decoded{"OggVorbis", "in.ogg", CORVANE_FFMPEG("libvorbis", "in.ogg"), "libvorbis",
                              Reference::Sndfile},
                      Decoded{"Opus", "in.opus", CORVANE_FFMPEG("libopus", "in.opus"), "libopus",
                              Reference::Sndfile},
                      Decoded{"Mp3", "in.mp3", CORVANE_FFMPEG("libmp3lame", "in.mp3"), "libmp3lame",
                              Reference::Sndfile}),
    [](const auto& info) { return std::string(info.param.name); });
#undef CORVANE_TONE
#undef CORVANE_FFMPEG

// A damaged 16-bit WAVE file stays refused with --convert as without it:
// our own reader, not the decoder, judges PCM WAVE.
TEST(DecodeRefusal, DamagedPcmWaveIsRefusedAsWithout) {
  if (!CORVANE_TOOL_RESAMPLES) GTEST_SKIP() << "this build decodes no other format";
  TempDir dir;
  dir.Write("bed.wav", CanonicalWave(2, 44100, 16, Pattern(4000, 1)));
  Bytes cut = CanonicalWave(2, 44100, 16, Pattern(4000, 2)).substr(0, 30);
  dir.Write("cut.wav", cut);
  const Outcome plain = RunTool(dir.path(), "write bed.wav cut.wav out.wav");
  const Outcome converted = RunTool(dir.path(), "write --convert bed.wav cut.wav out.wav");
  EXPECT_EQ(converted.status, plain.status);
  EXPECT_EQ(converted.err, plain.err);
  // Nor is a file of no known format decoded to anything: libsndfile's words say why.
  dir.Write("noise.wav", Bytes(4000, 'x'));
  const Outcome unknown = RunTool(dir.path(), "write --convert bed.wav noise.wav out.wav");
  EXPECT_EQ(unknown.status, 3);
  EXPECT_NE(unknown.err.find(", and --convert cannot decode it: "), std::string::npos) << unknown.err;
  EXPECT_EQ(ReadAll(dir.path() / "out.wav"), ReadAll(dir.path() / "bed.wav"));
}

// A write that converts nothing opens neither libsndfile nor libsoxr; one
// that decodes opens libsndfile.
TEST(DecodeLibraries, LoadedOnlyWhenAFileNeedsThem) {
  if (!CORVANE_TOOL_RESAMPLES) GTEST_SKIP() << "this build loads neither";
  if (!HaveTool("strace") || !HaveTool("sox")) GTEST_SKIP() << "no strace or sox";
  TempDir dir;
  dir.Write("bed.wav", CanonicalWave(2, 44100, 16, Pattern(4000, 1)));
  dir.Write("bed2.wav", CanonicalWave(2, 44100, 16, Pattern(4000, 2)));
  ASSERT_TRUE(Sh(dir.path(), "sox -D -n -r 44100 -c 2 -b 16 voice.flac synth 0.1 sine 300 vol 0.3"));
  const auto opened = [&](const std::string& arguments) {
    const std::string trace = "trace-" + std::to_string(std::hash<std::string>{}(arguments)) + ".txt";
    // The leak check cannot run traced.
    EXPECT_TRUE(Sh(dir.path(), "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq -e trace=openat -o " +
                                   trace + " '" CORVANE_TOOL_PATH "' " + arguments + " 2>/dev/null"));
    const Bytes text = ReadAll(dir.path() / trace);
    return std::make_pair(text.find("libsndfile") != std::string::npos, text.find("libsoxr") != std::string::npos);
  };
  EXPECT_EQ(opened("write --convert bed.wav bed2.wav out.wav"), std::make_pair(false, false));
  EXPECT_EQ(opened("write bed.wav bed2.wav out.wav"), std::make_pair(false, false));
  EXPECT_EQ(opened("write --convert bed.wav voice.flac out.wav"), std::make_pair(true, false));
}

// A machine without libsndfile (hidden in a private mount namespace) says
// what it lacks, and what to install; PCM WAVE still converts.
TEST(ConvertWithoutTheDecoder, SaysWhatTheMachineLacks) {
  if (!CORVANE_TOOL_RESAMPLES) GTEST_SKIP() << "this build decodes no other format";
  if (!HaveTool("sox")) GTEST_SKIP() << "no sox";
  if (!Shell("unshare -m --propagation private true 2>/dev/null")) GTEST_SKIP() << "no private mount namespace here";
  TempDir dir;
  dir.Write("first.wav", CanonicalWave(1, 44100, 16, Pattern(8820)));
  dir.Write("stereo.wav", CanonicalWave(2, 44100, 16, Pattern(17640, 3)));
  ASSERT_TRUE(Sh(dir.path(), "sox -D -n -r 44100 -c 1 -b 16 voice.flac synth 0.1 sine 300 vol 0.3"));
  dir.Write("hidden.sh",
            "for f in $(ldconfig -p | sed -n 's/.*libsndfile\\.so\\.1 .*=> //p'); do mount --bind /dev/null \"$f\"; "
            "done\n"
            "'" CORVANE_TOOL_PATH "' write --convert first.wav voice.flac flac.wav 2>flac.txt; echo $? >>flac.txt\n"
            "'" CORVANE_TOOL_PATH "' write --convert first.wav stereo.wav channels.wav 2>channels.txt; "
            "echo $? >>channels.txt\n");
  ASSERT_TRUE(Shell("cd '" + dir.path().string() + "' && unshare -m --propagation private sh hidden.sh"));
  const Bytes flac = ReadAll(dir.path() / "flac.txt");
  EXPECT_NE(flac.find(", and --convert decodes other formats with libsndfile, which this machine lacks "
                      "(libsndfile.so.1; Debian: libsndfile1); first.wav is written unmixed\n3\n"),
            std::string::npos)
      << flac;
  EXPECT_EQ(ReadAll(dir.path() / "channels.txt"), "0\n");
}

}  // namespace
}  // namespace corvane::test
