// The tool's streaming write: the module's bytes and findings, exactly, for
// every layout the reader takes and the pairs that are not mixed, whatever
// the window, so a window's edge falls inside a frame, a data chunk and a
// pad byte.
#include <gtest/gtest.h>

#include <optional>

#include "job/job.h"
#include "job/mix_job.h"
#include "platform/output_file.h"
#include "job/streamed_mix.h"
#include "sound/wave_stream.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

// Both members hold whole files as they lie on disk, headers included, so a case can be a broken
// or foreign file as easily as a good one. The name becomes the test's suffix.
struct Pair {
  const char* name;
  Bytes first;
  Bytes second;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Pair.
// Without it a failure would print the object's raw bytes.
void PrintTo(const Pair& c, std::ostream* os) { *os << c.name; }

// Whole and Streamed return the same kind of pair, bytes and findings, so one EXPECT_EQ judges
// both roads. The class takes no parameter itself: the plain TEST_F cases use it directly, and the
// parameterised suites add their own parameter type.
class Streaming : public ::testing::Test {
 protected:
  // What MixJob::Save writes, and what it found.
  std::pair<Bytes, std::vector<Problem>> Whole(const std::filesystem::path& first,
                                              const std::filesystem::path& second) {
    const auto out = dir.path() / "whole.wav";
    MixJob job(Utf16(first).c_str(), Utf16(second).c_str());
    if (job.FirstLoaded()) job.Save(Utf16(out).c_str());
    // An unloaded FIRST gives empty bytes without reading the path, since an earlier call in the
    // same test may have left a whole.wav there. The findings are taken after Save, so they
    // include what it adds.
    return {job.FirstLoaded() ? ReadAll(out) : "", job.problems()};
  }

  // Takes the road Whole does not: the job is built with FormatsOnly, and StreamMix is given
  // FIRST's path again along with the open stream of SECOND. The two null arguments are where the
  // controls test passes its controls and SECOND's path.
  std::pair<Bytes, std::vector<Problem>> Streamed(const std::filesystem::path& first,
                                                 const std::filesystem::path& second, std::size_t window) {
    const auto out = dir.path() / "streamed.wav";
    WaveStream secondStream(Utf16(second).c_str());
    MixJob job(Utf16(first).c_str(), secondStream, MixJob::FormatsOnly{});
    std::optional<platform::OutputFile> file;
    // Kept in a variable so that the pointer from c_str() stays good whenever StreamMix calls the
    // lambda.
    const auto name = Utf16(out);
    if (job.FirstLoaded()) {
      // The lambda returns a reference into `file`, which is why the optional is declared outside
      // it and outlives the call. A further call would replace the output with a new one on the
      // same path.
      StreamMix(job, Utf16(first).c_str(), secondStream, [&]() -> platform::OutputFile& {
        file.reset();
        return file.emplace(name.c_str());
      }, nullptr, nullptr, window);
    }
    return {job.FirstLoaded() ? ReadAll(out) : "", job.problems()};
  }

  TestOutput output;
  TempDir dir;
};

// The parameter comes through WithParamInterface because Streaming already derives from Test;
// TestWithParam would bring in a second Test base.
class StreamingTest : public Streaming, public ::testing::WithParamInterface<Pair> {};

// Edges inside a sample, a stereo frame and a 5.1 frame, and past the end;
// from 46 bytes on, the header leads the first window (by one sample here).
constexpr std::size_t kWindows[] = {1, 2, 3, 6, 10, 46, 50, 4096, kStreamWindowBytes};

// The whole-file result is made once and each window is held against it. In 16-bit stereo a frame
// is 4 bytes, so 3 bytes end inside the second sample and 6 bytes end halfway through the second
// frame.
TEST_P(StreamingTest, WritesTheModulesBytesWhateverTheWindow) {
  const auto first = dir.Write("first.wav", GetParam().first);
  const auto second = dir.Write("second.wav", GetParam().second);
  const auto whole = Whole(first, second);
  for (const std::size_t window : kWindows) {
    const auto streamed = Streamed(first, second, window);
    EXPECT_EQ(streamed.first, whole.first) << "window " << window;
    EXPECT_EQ(streamed.second, whole.second) << "window " << window;
  }
}

// The library's writes stream these regular files: CorvaneWrite's road, and
// the reporting one, give the bytes and the status of the whole-file road.
TEST_P(StreamingTest, TheLibrarysWritesGiveTheWholeFileBytes) {
  const auto first = dir.Write("first.wav", GetParam().first);
  const auto second = dir.Write("second.wav", GetParam().second);
  const auto whole = dir.path() / "whole-untold.wav";
  // Whole is not used here because it skips Save when FIRST did not load, and this comparison
  // needs the file in that case too.
  MixJob job(Utf16(first).c_str(), Utf16(second).c_str());
  job.Save(Utf16(whole).c_str());  // written whatever FIRST gave, as CorvaneWrite writes
  const auto untold = dir.path() / "untold.wav";
  WriteUntold(Utf16(first).c_str(), Utf16(second).c_str(), Utf16(untold).c_str());
  EXPECT_EQ(ReadAll(untold), ReadAll(whole));

  const auto [bytes, problems] = Whole(first, second);
  const auto reported = dir.path() / "reported.wav";
  const auto name = [](const std::filesystem::path& path) { return platform::ArgumentFromName(path.c_str()); };
  const JobEnd end = WriteJob(name(first), name(second), name(reported), {});
  // The expected status is worked out from the whole road's findings, so the pairs need no table
  // of statuses.
  EXPECT_EQ(end.status, StatusOf(problems));
  // Whole gives no bytes when FIRST did not load, and then the reporting write must leave no file
  // at all, not even an empty one. The bytes are compared only when there are some.
  EXPECT_EQ(std::filesystem::exists(reported), !bytes.empty());
  if (!bytes.empty()) {
    EXPECT_EQ(ReadAll(reported), bytes);
  }
}

// Constants at namespace scope are initialised in the order they are defined, and kManyChunks is
// built from the three that start here, so it has to stay below them.
const Bytes kFormat = Chunk("fmt ", FormatBody(2, 44100, 16));
// Seven bytes are one stereo frame and three bytes more, so the next data chunk goes on in the
// middle of a sample, after a pad byte. The data of kManyChunks comes to 7 + 5001 + 0 + 13 = 5021
// bytes, 1255 frames and one byte over.
const Bytes kOdd = Pattern(7, 5);
const Bytes kLong = Pattern(5001, 2);
// 1000 whole frames: shorter than the FIRSTs made from kLong, longer than the 1000 bytes of
// SecondLonger.
const Bytes kPlain = CanonicalWave(2, 44100, 16, Pattern(4000, 9));
// Data in many chunks, odd sizes with their pad bytes between.
const Bytes kManyChunks = Riff(kFormat + Chunk("data", kOdd) + Chunk("LIST", Pattern(26)) + Chunk("data", kLong) +
                               Chunk("data", "") + Chunk("data", Pattern(13, 4)));

// Names must be unique and made of letters and digits, as they become test names. CutFile declares
// 0xFFFFFFF0 bytes of data where 5001 follow. In ChunksPastTheRiffExtent the declared size is 4
// for the form type, 24 for the format chunk, 8 for the data header and 5002 for 5001 bytes with
// their pad, so the last data chunk lies outside it.
INSTANTIATE_TEST_SUITE_P(
    Pairs, StreamingTest,
    ::testing::Values(
        Pair{"Plain", CanonicalWave(2, 44100, 16, kLong.substr(0, 5000)), kPlain},
        Pair{"ManyChunksWithPadBytes", kManyChunks, kPlain},
        Pair{"SecondInManyChunks", kPlain, kManyChunks},
        Pair{"SecondLonger", CanonicalWave(2, 44100, 16, Pattern(1000, 1)), kPlain},
        Pair{"SecondShorter", kPlain, CanonicalWave(2, 44100, 16, Pattern(1001, 1))},
        Pair{"CutFile", Riff(kFormat + "data" + Le32(0xFFFFFFF0) + kLong, 0xFFFFFFFF), kPlain},
        Pair{"ChunksPastTheRiffExtent", Riff(kFormat + Chunk("data", kLong), 4 + 24 + 8 + 5002) + Chunk("data", kOdd),
             kPlain},
        Pair{"EightBit", CanonicalWave(1, 8000, 8, kLong), CanonicalWave(1, 8000, 8, Pattern(3000, 6))},
        Pair{"SecondOfAnotherFormat", kPlain, CanonicalWave(1, 44100, 16, kLong)},
        Pair{"SecondNotPcm", kPlain, Riff(Chunk("fmt ", FormatBody(2, 44100, 32, 3)) + Chunk("data", kLong))},
        Pair{"SecondNotWave", kPlain, "not a wave file"},
        Pair{"FirstNotPcm", Riff(Chunk("fmt ", FormatBody(2, 44100, 32, 3)) + Chunk("data", kLong)), kPlain},
        Pair{"TwentyFourBitsPassThrough", CanonicalWave(2, 44100, 24, Pattern(3000, 3)),
             CanonicalWave(2, 44100, 24, Pattern(3000, 4))},
        Pair{"JunkFirst", Riff(Chunk("JUNK", Bytes(28, '\0')) + kFormat + Chunk("data", kLong)), kPlain},
        Pair{"BextFirst", Riff(Chunk("bext", kOdd) + kFormat + Chunk("data", kLong)), kPlain},
        Pair{"Rf64", Riff64(kFormat, kLong, Chunk("LIST", Pattern(26))), Riff64(kFormat, Pattern(3333, 8))},
        Pair{"Bw64", kPlain, Riff64(Chunk("JUNK", Bytes(10, '\0')) + kFormat, kOdd, "", "BW64")},
        Pair{"Extensible51", Riff(Chunk("fmt ", ExtensibleFormatBody(6, 48000, 16, 16, 0x3F)) + Chunk("data", kLong)),
             CanonicalWave(6, 48000, 16, Pattern(2400, 5))},
        Pair{"Extensible20In24",
             Riff(Chunk("fmt ", ExtensibleFormatBody(2, 48000, 24, 20, 3)) + Chunk("data", Pattern(3000, 1))),
             Riff(Chunk("fmt ", ExtensibleFormatBody(2, 48000, 24, 20, 3)) + Chunk("data", Pattern(3000, 2)))}),
    [](const auto& info) { return std::string(info.param.name); });

// SECOND missing, or FIRST's data empty: the same findings as the module.
TEST_F(Streaming, MissingSecondIsFoundAsTheModuleFindsIt) {
  const auto first = dir.Write("first.wav", kPlain);
  const auto missing = dir.path() / "missing.wav";
  EXPECT_EQ(Streamed(first, missing, 6), Whole(first, missing));
  // This file has a format chunk and no data chunk. The two windows lie on either side of the 46
  // bytes from which the header leads the first window.
  const auto empty = dir.Write("empty.wav", Riff(kFormat));
  for (const std::size_t window : {std::size_t{6}, std::size_t{4096}}) {
    EXPECT_EQ(Streamed(empty, first, window), Whole(empty, first)) << "window " << window;
  }
}

// Files that real programs write, each mixed with a file of its format.
struct Made {
  const char* name;
  // Looked up before `make` is run, so the case skips where the program is not installed.
  const char* tool;
  std::string make;  // writes in.wav
};
void PrintTo(const Made& c, std::ostream* os) { *os << c.name; }

class MadeStreamingTest : public Streaming, public ::testing::WithParamInterface<Made> {
 protected:
  const Made& Param() const { return GetParam(); }
};

TEST_P(MadeStreamingTest, WritesTheModulesBytes) {
  if (!HaveTool(Param().tool)) GTEST_SKIP() << Param().tool << " is not installed";
  // Needed in every case, whichever tool made in.wav, because sox makes the second file.
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  // `make` names in.wav without a folder, hence the cd. In the piped case the redirection falls on
  // tee, which would otherwise copy the wave file to the test's own output.
  ASSERT_TRUE(Shell(cd + Param().make + " >/dev/null 2>&1"));
  // The same format, another sound: sox's plain copy, reversed.
  ASSERT_TRUE(Shell(cd + "sox -V1 in.wav -t wavpcm other.wav reverse"));
  const auto first = dir.path() / "in.wav";
  const auto second = dir.path() / "other.wav";
  for (const std::size_t window : {std::size_t{6}, std::size_t{65536}, kStreamWindowBytes}) {
    EXPECT_EQ(Streamed(first, second, window), Whole(first, second)) << "window " << window;
    // With the roles swapped, the tool's own layout is also read as SECOND, which goes through
    // WaveStream.
    EXPECT_EQ(Streamed(second, first, window), Whole(second, first)) << "window " << window;
  }
}

// Through a pipe ffmpeg cannot seek back to fill in the sizes in its header. With -rf64 auto a
// file this short stays RIFF, while always writes RF64.
INSTANTIATE_TEST_SUITE_P(
    Tools, MadeStreamingTest,
    ::testing::Values(
        Made{"SoxStereo16", "sox", "sox -n -r 44100 -c 2 -b 16 in.wav synth 0.3 sine 440"},
        Made{"SoxOddComment8Bit", "sox", "sox -n -r 11025 -c 1 -b 8 --comment 'odd:' in.wav synth 0.3 sine 300"},
        Made{"Sox51", "sox", "sox -n -r 48000 -c 6 -b 16 in.wav synth 0.1 sine 440"},
        Made{"FfmpegWithList", "ffmpeg",
             "ffmpeg -f lavfi -i 'sine=frequency=330:duration=0.3:sample_rate=48000' -ac 2 -c:a pcm_s16le in.wav"},
        Made{"FfmpegRf64Auto", "ffmpeg",
             "ffmpeg -f lavfi -i 'sine=duration=0.2:sample_rate=22050' -c:a pcm_s16le -rf64 auto in.wav"},
        Made{"FfmpegRf64Always", "ffmpeg",
             "ffmpeg -f lavfi -i 'sine=duration=0.2:sample_rate=22050' -ac 2 -c:a pcm_s16le -rf64 always in.wav"},
        Made{"FfmpegThroughAPipe", "ffmpeg",
             "ffmpeg -f lavfi -i 'sine=duration=0.2:sample_rate=16000' -c:a pcm_u8 -f wav - | tee in.wav"},
        Made{"PythonWaveOdd8Bit", "python3",
             "python3 -c \"import wave; w=wave.open('in.wav','wb'); w.setnchannels(1); w.setsampwidth(1); "
             "w.setframerate(11025); w.writeframes(bytes(i%256 for i in range(1001))); w.close()\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The controls on both roads, with windows that cut placed runs, loops and
// frames, and a SECOND in many chunks read again from its file where a
// window is smaller than it: the same bytes, the same findings, the same
// account of what was done.
TEST_F(Streaming, ControlsMixAlikeOnBothRoadsWhateverTheWindow) {
  const auto first = dir.Write("first.wav", kManyChunks);
  // SECOND is 301 + 97 = 398 bytes, 99 frames and two bytes, with a pad byte in the middle. Of the
  // windows below, only 4096 is larger than that.
  const auto second = dir.Write("second.wav", Riff(kFormat + Chunk("data", Pattern(301, 3)) +
                                                    Chunk("data", Pattern(97, 5))));
  // FIRST lasts about 0.028 seconds and SECOND about 0.0023, so the 1 in the last two cases,
  // counted in seconds, lies far past the end of either. The case with a random offset carries a
  // seed, so both roads can arrive at the same one.
  const char* const cases[] = {"gain=-6",
                               "gain=-6,at=0.001,loop",
                               "snr=3,loop,offset=random,seed=5",
                               "snr=-10,at=0.0005,offset=0.002,rule=add",
                               "snr=0:20,loop,offset=0.0051,rule=add,seed=9",
                               "at=1",
                               "offset=1"};
  const std::string names[] = {"first.wav", "second.wav", "out.wav"};
  for (const char* text : cases) {
    // Fresh for each case, so no setting carries over from the one before.
    Controls controls;
    ASSERT_EQ(SetControls(controls, text), std::nullopt) << text;
    const PairControls placing{controls, {names[0], names[1], names[2]}};
    const auto out = dir.path() / "out.wav";
    MixJob whole(Utf16(first).c_str(), Utf16(second).c_str(), nullptr, &placing);
    whole.Save(Utf16(out).c_str());
    // Read into memory now, because the streamed runs below write to the same path.
    const Bytes wholeBytes = ReadAll(out);
    // From 48 bytes on, the header leads the first window: by one frame at 48 and 50.
    for (const std::size_t window : {std::size_t{1}, std::size_t{8}, std::size_t{12}, std::size_t{40},
                                     std::size_t{48}, std::size_t{50}, std::size_t{4096}}) {
      WaveStream secondStream(Utf16(second).c_str());
      MixJob job(Utf16(first).c_str(), secondStream, MixJob::FormatsOnly{});
      std::optional<platform::OutputFile> file;
      // Removes the last run's file, so a run that writes nothing cannot pass on bytes left
      // behind.
      std::filesystem::remove(out);
      StreamMix(job, Utf16(first).c_str(), secondStream, [&]() -> platform::OutputFile& {
        file.reset();
        return file.emplace(Utf16(out).c_str());
      }, &placing, Utf16(second).c_str(), window);
      file.reset();
      EXPECT_EQ(ReadAll(out), wholeBytes) << text << ", window " << window;
      EXPECT_EQ(job.problems(), whole.problems()) << text << ", window " << window;
      // The account is judged apart from the bytes, since a tally that went wrong at a window's
      // edge would not show in the file.
      EXPECT_EQ(job.done().offset, whole.done().offset) << text;
      EXPECT_EQ(job.done().loops, whole.done().loops) << text;
      EXPECT_EQ(job.done().saturated, whole.done().saturated) << text << ", window " << window;
      // EXPECT_EQ allows no tolerance, so both roads must arrive at exactly the same gain.
      EXPECT_EQ(job.done().gainDb, whole.done().gainDb) << text;
    }
  }
}

}  // namespace
}  // namespace corvane::test
