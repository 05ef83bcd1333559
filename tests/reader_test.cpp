// Load: which files are accepted, what is taken from them, and what a
// damaged or hostile file cannot make the reader do.
#include <gtest/gtest.h>
#include <malloc.h>

#include "sound/load_observer.h"
#include "sound/wave_format.h"
#include "sound/wave_sound.h"
#include "test_device.h"
#include "test_files.h"

namespace corvane::test {
namespace {

// Builds WAVE files byte by byte, loads them into a sound and checks the samples and header it
// keeps, or why it refused them, and that reading never opens the output device. The first suites
// share hand-made chunks and files; the layout suite mixes those files and expects the bytes their
// plain twins give. Later suites run sox, ffmpeg, Python or sndfile-convert, compare against what
// such tools decode, and skip when a tool is not installed. Globals here are initialised from top
// to bottom, so a chunk or command must stay above the constants made from it.
Bytes Samples(const CWaveSound& sound) {
  // A null block counts as no samples, whatever sampleBytes says, so a sound without data compares
  // equal to an empty string.
  return sound.samples == nullptr ? Bytes{}
                                  : Bytes(reinterpret_cast<const char*>(sound.samples), sound.sampleBytes);
}

// Gives each test a fresh recording output, directory and sound. Members are destroyed in reverse
// order, so the sound goes first, while the output it may still have a device on is alive; keep it
// declared last.
class ReaderTest : public ::testing::Test {
 protected:
  // Goes through a real file, always in.wav, so a second Load in one test overwrites the first
  // file. The result is the sound's own 1 or 0.
  int Load(const Bytes& file) {
    return sound.Load(Utf16(dir.Write("in.wav", file)).c_str());
  }

  TestOutput output;
  TempDir dir;
  CWaveSound sound;
};

// 24 bytes: an 8-byte chunk header and 16 bytes of format. Put straight after the 12-byte RIFF
// header it ends at 36, so the next chunk's header is at 36 and its body at 44; the RIFF sizes in
// the cases below are reckoned from these offsets.
const Bytes kFormat = Chunk("fmt ", FormatBody(1, 44100, 16));

struct Accepted {
  const char* name;
  Bytes file;
  Bytes samples;
  Bytes header = "";  // the 36 bytes the sound keeps, when not the file's first 36
};

// An empty header means the file's own first 36 bytes, which is right only where the format chunk
// follows the RIFF header directly. A case with anything in between has to spell the header out
// through Kept.
Bytes HeaderKept(const Accepted& c) { return c.header.empty() ? c.file.substr(0, 36) : c.header; }
// GoogleTest finds this overload through the type's namespace and prints the case's name; without
// it a failure would dump the parameter's raw bytes.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class AcceptedFileTest : public ReaderTest, public ::testing::WithParamInterface<Accepted> {};

TEST_P(AcceptedFileTest, LoadsTheseSamplesAndOpensNoDevice) {
  EXPECT_EQ(Load(GetParam().file), 1);
  EXPECT_EQ(Samples(sound), GetParam().samples);
  // The output records each device call, so an empty list shows that Load by itself opens nothing.
  EXPECT_EQ(output.Ops(), "");
  // Compared as raw bytes, so size fields count too: a format size of 14 in the file stays 14 in
  // the kept header even though 16 bytes were read.
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(&sound.header), 36), HeaderKept(GetParam()));
}

// Counts what it hears.
class CountingObserver final : public LoadObserver {
 public:
  void FormatRead(const WaveFileHeader&) override { ++formats; }
  void ExtensionRead(const FormatExtension&) override {}
  void Ds64Read(const Ds64Sizes&) override {}
  void ChunkRead(const ChunkSeen&) override { ++chunks; }
  void Acted(ReaderAction, const ChunkSeen&) override {}
  void Refused(const RefusalReason&, const WaveFileHeader&) override { ++refusals; }

  // The counters only go up, so an observer serves a single Read; each test makes its own.
  int formats = 0;
  int chunks = 0;
  int refusals = 0;
};

// Watching the scan changes nothing it takes; it only leaves the device shut.
TEST_P(AcceptedFileTest, WatchedReadingTakesTheSameAndOpensNoDevice) {
  CountingObserver observer;
  EXPECT_TRUE(sound.Read(Utf16(dir.Write("in.wav", GetParam().file)).c_str(), &observer));
  EXPECT_EQ(Samples(sound), GetParam().samples);
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(&sound.header), 36), HeaderKept(GetParam()));
  EXPECT_EQ(output.Ops(), "");
  // Exactly one format, also for files with other chunks ahead of it or with two data chunks.
  EXPECT_EQ(observer.formats, 1);
  EXPECT_GE(observer.chunks, 2);  // the RIFF header and the format chunk at least
  EXPECT_EQ(observer.refusals, 0);
}

// The two blocks differ in length and content, so a joined, swapped or dropped data chunk shows in
// the comparison. The 7 bytes of kOdd force a pad byte after the chunk.
const Bytes kData = Pattern(100, 3);
const Bytes kOdd = Pattern(7, 5);

// The header a sound keeps of a file whose format chunk is not the first:
// the RIFF header, then the format chunk's id, size and first 16 bytes.
Bytes Kept(const Bytes& file, std::uint32_t formatSize, const Bytes& format16) {
  // 12 + 8 + 16 gives the 36 bytes. The size is passed separately because the kept header holds
  // the file's own value: an extensible format keeps 40 there, while its 16 bytes read as plain
  // PCM.
  return file.substr(0, 12) + "fmt " + Le32(formatSize) + format16;
}

// The layouts that real programs write, each with the plain file that holds
// the same samples in the same format.
struct Layout {
  const char* name;
  Bytes file;
  Bytes plain;
};
void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

// Six channels of 16 bits make 12-byte frames, so 1200 bytes are 100 frames, the count the fact
// chunk below states.
const Bytes kFiveOne = Pattern(1200, 8);
// Two channels in 24-bit containers make 6-byte frames, so these 600 bytes are 100 whole frames.
const Bytes kDeep = Pattern(600, 9);
// The junk takes 8 + 28 bytes, which moves the format chunk from offset 12 to 48; a reader with
// fixed offsets would find zeros there.
const Bytes kJunkFirst = Riff(Chunk("JUNK", Bytes(28, '\0')) + kFormat + Chunk("data", kData));
// Chunks to skip on both sides of the format: the format starts at 12 + 8 + 602 = 622, and a LIST
// stands between it and the data.
const Bytes kBextFirst = Riff(Chunk("bext", Pattern(602)) + kFormat + Chunk("LIST", Pattern(26)) + Chunk("data", kData));
// The 7-byte note takes 8 + 7 + 1 bytes, so the format starts at 28. Without the pad byte the scan
// would look at 27 and miss it.
const Bytes kOddFirst = Riff(Chunk("note", kOdd) + kFormat + Chunk("data", kData));
// The chunk after the data would be taken as samples if the data chunk's
// size were clamped to the file rather than read from ds64.
const Bytes kRf64 = Riff64(kFormat, kData, Chunk("LIST", Pattern(26)));
// An odd data size under the other 64-bit id: the sound must hold 7 bytes, not 8 with the padding.
// The junk keeps the format from directly following ds64.
const Bytes kBw64 = Riff64(Chunk("JUNK", Bytes(10, '\0')) + kFormat, kOdd, Chunk("LIST", Pattern(26)), "BW64");
// The second data chunk is appended after the extent is fixed, so its 7 bytes must stay out. An
// RF64 file's 32-bit RIFF size is normally 0xFFFFFFFF, which would let them in; the extent has to
// come from ds64.
const Bytes kRf64PastItsExtent = Riff64(kFormat, kData) + Chunk("data", kOdd);
// 0x3F sets one speaker bit for each of the six channels. The fact chunk lies between format and
// data and has to be skipped.
const Bytes kExtensible51 =
    Riff(Chunk("fmt ", ExtensibleFormatBody(6, 48000, 16, 16, 0x3F)) + Chunk("fact", Le32(100)) + Chunk("data", kFiveOne));
// 20 valid bits in 24: the samples are the containers.
const Bytes kExtensible24 = Riff(Chunk("fmt ", ExtensibleFormatBody(2, 48000, 24, 20, 0x3)) + Chunk("data", kDeep));

// A RIFF size of 36 ends the extent at 8 + 36 = 44, just where the samples begin. The data chunk's
// header at 36 still starts inside it, so the chunk's 100 bytes are taken whole.
const Bytes kEmptyFilesRiffSize = Riff(kFormat + Chunk("data", kData), 36);

// The plain twin states the format the reader should arrive at, so the 20-bit case is paired with
// a 24-bit file: the container width is what counts for mixing.
const Layout kLayouts[] = {
    {"RiffSizeOfAnEmptyFile", kEmptyFilesRiffSize, CanonicalWave(1, 44100, 16, kData)},
    {"JunkBeforeFormat", kJunkFirst, CanonicalWave(1, 44100, 16, kData)},
    {"BextBeforeFormat", kBextFirst, CanonicalWave(1, 44100, 16, kData)},
    {"OddChunkBeforeFormat", kOddFirst, CanonicalWave(1, 44100, 16, kData)},
    {"Rf64SizesFromDs64", kRf64, CanonicalWave(1, 44100, 16, kData)},
    {"Bw64OddData", kBw64, CanonicalWave(1, 44100, 16, kOdd)},
    {"Rf64ChunksPastItsExtent", kRf64PastItsExtent, CanonicalWave(1, 44100, 16, kData)},
    {"ExtensiblePcm16Bit51", kExtensible51, CanonicalWave(6, 48000, 16, kFiveOne)},
    {"ExtensiblePcm20In24Bits", kExtensible24, CanonicalWave(2, 48000, 24, kDeep)},
};

// The RIFF extent ends at 8 plus its size and decides by where a chunk starts. With the data chunk
// at 36, a size of 28 ends the extent at 36 and drops it, while 36 ends it at 44 and keeps it. A
// size of 4 + 24 + 108 ends it at 144, after the first data chunk, so the appended one is ignored.
// Even a size of 4 leaves the format readable and the load succeeds with no samples. Data sizes
// are cut to the bytes present, and separate data chunks are joined in file order.
INSTANTIATE_TEST_SUITE_P(
    Files, AcceptedFileTest,
    ::testing::Values(
        Accepted{"Canonical", CanonicalWave(1, 44100, 16, kData), kData},
        Accepted{"EightBytesOfData", CanonicalWave(1, 44100, 16, kData.substr(0, 8)), kData.substr(0, 8)},
        Accepted{"OneByteOfData", CanonicalWave(1, 44100, 8, kData.substr(0, 1)), kData.substr(0, 1)},
        Accepted{"NoDataChunk", Riff(kFormat), ""},
        Accepted{"EmptyDataChunk", Riff(kFormat + Chunk("data", "")), ""},
        Accepted{"RiffSizeIsTheWholeFile", Riff(kFormat + Chunk("data", kData), 44 + 100), kData},
        Accepted{"OldWriterOneByte", Riff(kFormat + Chunk("data", "x", false), 45), "x"},
        Accepted{"ListBeforeData", Riff(kFormat + Chunk("LIST", Pattern(26)) + Chunk("data", kData)), kData},
        Accepted{"TwoDataChunksJoined",
                 Riff(kFormat + Chunk("data", kData) + Chunk("junk", "zz") + Chunk("data", kOdd)),
                 kData + kOdd},
        Accepted{"NotRiffAtTheStart", "RIFL" + CanonicalWave(1, 44100, 16, kData).substr(4), kData},
        Accepted{"FormatOf18Bytes",
                 Riff(Chunk("fmt ", FormatBody(1, 44100, 16, 1, Le16(0))) + Chunk("data", kData)), kData},
        Accepted{"FormatOf40Bytes",
                 Riff(Chunk("fmt ", FormatBody(2, 44100, 16, 1, Le16(22) + Pattern(22))) + Chunk("data", kData)),
                 kData},
        Accepted{"OddFormatChunkIsPadded",
                 Riff(Chunk("fmt ", FormatBody(1, 44100, 16, 1, "e")) + Chunk("data", kData)), kData},
        Accepted{"FormatSizeBelow16ReadAs16",
                 Riff("fmt " + Le32(14) + FormatBody(1, 44100, 16) + Chunk("data", kData)), kData},
        Accepted{"OddChunkIsPadded", Riff(kFormat + Chunk("note", kOdd) + Chunk("data", kData)), kData},
        Accepted{"OddDataIsPadded", Riff(kFormat + Chunk("data", kOdd) + Chunk("data", kData)), kOdd + kData},
        Accepted{"MissingPadAtTheEnd", Riff(kFormat + Chunk("data", kOdd, false)), kOdd},
        Accepted{"StereoKeepsItsInterleaving", CanonicalWave(2, 48000, 16, kData), kData},
        Accepted{"ChunksPastTheRiffExtentAreIgnored",
                 Riff(kFormat + Chunk("data", kData), 4 + 24 + 108) + Chunk("data", kOdd), kData},
        Accepted{"RiffSizeTooSmallForAnyChunk", Riff(kFormat + Chunk("data", kData), 4), ""},
        // The 36 of an empty file's header, left by a writer that never set it.
        Accepted{"DataStartingInsideTheRiffExtentIsReadPastIt", Riff(kFormat + Chunk("data", kData), 36), kData},
        Accepted{"OnlyTheChunkStartingInsideTheRiffExtentIsRead",
                 Riff(kFormat + Chunk("data", kData) + Chunk("data", kOdd), 36), kData},
        Accepted{"DataStartingAtTheRiffExtentIsIgnored", Riff(kFormat + Chunk("data", kData), 28), ""},
        Accepted{"RiffSizeNear4GiBDoesNotWrap", Riff(kFormat + Chunk("data", kData), 0xFFFFFFFF), kData},
        Accepted{"DataLongerThanTheFileIsClamped",
                 Riff(kFormat + "data" + Le32(0xFFFFFFFF) + kData, 0xFFFFFFFF), kData},
        Accepted{"TruncatedChunkHeaderEndsTheScan", Riff(kFormat + Chunk("data", kData) + "dat"), kData},
        Accepted{"RunOfEmptyChunksToTheEnd",
                 Riff(kFormat + Chunk("data", kData) + Chunk("junk", "") + Chunk("junk", "") + Chunk("junk", "")),
                 kData},
        Accepted{"SkippedChunkLongerThanTheFile", Riff(kFormat + Chunk("data", kData) + "LIST" + Le32(0x7FFFFFFF)),
                 kData},
        Accepted{"JunkBeforeFormat", kJunkFirst, kData, Kept(kJunkFirst, 16, FormatBody(1, 44100, 16))},
        Accepted{"BextBeforeFormat", kBextFirst, kData, Kept(kBextFirst, 16, FormatBody(1, 44100, 16))},
        Accepted{"OddChunkBeforeFormatIsPadded", kOddFirst, kData, Kept(kOddFirst, 16, FormatBody(1, 44100, 16))},
        Accepted{"Rf64SizesFromDs64", kRf64, kData, Kept(kRf64, 16, FormatBody(1, 44100, 16))},
        Accepted{"Bw64OddData", kBw64, kOdd, Kept(kBw64, 16, FormatBody(1, 44100, 16))},
        Accepted{"Rf64ChunksPastItsExtentAreIgnored", kRf64PastItsExtent, kData,
                 Kept(kRf64PastItsExtent, 16, FormatBody(1, 44100, 16))},
        Accepted{"Rf64WithoutDs64ReadsItsFieldsAsSizes",
                 "RF64" + Riff(kFormat + "data" + Le32(0xFFFFFFFF) + kData, 0xFFFFFFFF).substr(4), kData},
        Accepted{"ExtensiblePcm16Bit51", kExtensible51, kFiveOne, Kept(kExtensible51, 40, FormatBody(6, 48000, 16))},
        Accepted{"ExtensiblePcm20In24Bits", kExtensible24, kDeep, Kept(kExtensible24, 40, FormatBody(2, 48000, 24))}),
    [](const auto& info) { return std::string(info.param.name); });

// The reason is part of the case, so a file refused at the wrong check fails even though nothing
// was loaded.
struct Rejected {
  const char* name;
  Bytes file;
  Refusal why;
};
void PrintTo(const Rejected& c, std::ostream* os) { *os << c.name; }

class RejectedFileTest : public ReaderTest, public ::testing::WithParamInterface<Rejected> {};

TEST_P(RejectedFileTest, LoadsNothingAndOpensNoDevice) {
  EXPECT_EQ(Load(GetParam().file), 0);
  // Stops the test here when no reason was kept, because the next line dereferences it.
  ASSERT_TRUE(sound.RefusedBecause());
  EXPECT_EQ(sound.RefusedBecause()->why, GetParam().why);
  EXPECT_EQ(sound.samples, nullptr);
  EXPECT_EQ(sound.sampleBytes, 0u);
  EXPECT_EQ(sound.device, nullptr);
  EXPECT_EQ(output.Ops(), "");
}

TEST_P(RejectedFileTest, WatchedReadingHearsOneRefusal) {
  CountingObserver observer;
  EXPECT_FALSE(sound.Read(Utf16(dir.Write("in.wav", GetParam().file)).c_str(), &observer));
  EXPECT_EQ(sound.samples, nullptr);
  EXPECT_EQ(observer.refusals, 1);
  // Holds also where whole chunks precede the failure, as in DataBeforeTheFormat: a refused file
  // reports its refusal and none of the chunks passed on the way.
  EXPECT_EQ(observer.chunks, 0);
}

// The format chunk sits at 12, so cuts of this file fall at known places: 11 bytes is one short of
// the RIFF header, 22 ends after the 2-byte format tag, and 35 is one short of the whole format.
const Bytes kGood = CanonicalWave(1, 44100, 16, kData);

// Nothing of the file, nor of the file the sound held before, passes for a
// format afterwards: the writer would declare it.
TEST_P(RejectedFileTest, LeavesNoFormatBehind) {
  // Gives the sound a valid format first, so the final check fails if a refusal leaves the old
  // header in place.
  ASSERT_EQ(Load(CanonicalWave(2, 22050, 8, kData)), 1);
  EXPECT_EQ(Load(GetParam().file), 0);
  EXPECT_FALSE(PassesFormatChecks(sound.header));
}

// Data ahead of the format counts as no format, even if one follows. An extensible tag of 0xFFFE
// passes only with a complete PCM sub-format: an extension size of 0 has none, and the chunk cut
// to 8 + 30 bytes ends 6 bytes into the 16-byte sub-format, which starts at 24 of the 40-byte
// body. A known but non-PCM sub-format and an unknown one get the same reason.
INSTANTIATE_TEST_SUITE_P(
    Files, RejectedFileTest,
    ::testing::Values(
        Rejected{"Empty", "", Refusal::Empty}, Rejected{"ElevenBytes", kGood.substr(0, 11), Refusal::NotRiffWave},
        Rejected{"HeaderOf35Bytes", kGood.substr(0, 35), Refusal::CutInsideFormat},
        Rejected{"CutJustAfterTheFormatTag", kGood.substr(0, 22), Refusal::CutInsideFormat},
        Rejected{"NotWave", kGood.substr(0, 8) + "AVI " + kGood.substr(12), Refusal::NotRiffWave},
        // Its sizes and format tag, read as little-endian, would be nonsense.
        Rejected{"BigEndianRifx", "RIFX" + kGood.substr(4), Refusal::BigEndian},
        Rejected{"DataBeforeTheFormat", Riff(Chunk("data", kData) + kFormat), Refusal::NoFormat},
        Rejected{"NoFormatChunk", Riff(Chunk("data", kData + kData)), Refusal::NoFormat},
        Rejected{"NoChunkAtAll", kGood.substr(0, 12), Refusal::NoFormat},
        Rejected{"FloatSamples", Riff(Chunk("fmt ", FormatBody(1, 44100, 32, 3)) + Chunk("data", kData)),
                 Refusal::NotPcm},
        Rejected{"ExtensibleFloat", Riff(Chunk("fmt ", ExtensibleFormatBody(2, 44100, 32, 32, 3, 3)) + Chunk("data", kData)),
                 Refusal::SubFormatNotPcm},
        Rejected{"ExtensibleOfAnUnknownSubFormat",
                 Riff(Chunk("fmt ", FormatBody(2, 44100, 16, 0xFFFE, Le16(22) + Pattern(22))) + Chunk("data", kData)),
                 Refusal::SubFormatNotPcm},
        Rejected{"ExtensibleWithoutItsSubFormat",
                 Riff(Chunk("fmt ", FormatBody(2, 44100, 16, 0xFFFE, Le16(0))) + Chunk("data", kData)),
                 Refusal::NoSubFormat},
        Rejected{"ExtensibleCutInsideItsSubFormat",
                 Riff(Chunk("fmt ", ExtensibleFormatBody(2, 44100, 16, 16, 3)).substr(0, 8 + 30)), Refusal::NoSubFormat}),
    [](const auto& info) { return std::string(info.param.name); });

// Each layout mixes, as FIRST and as SECOND, into the very bytes that its
// plain file gives.
template <typename Param>
class MixingTest : public ReaderTest, public ::testing::WithParamInterface<Param> {
 protected:
  // Mixes second into first and returns the saved file, so header and samples are compared
  // together. The two sounds are local and the file names are reused: each call starts afresh and
  // overwrites the last call's files, which is why the bytes are returned rather than a path.
  Bytes Mixed(const Bytes& first, const Bytes& second) {
    CWaveSound a;
    CWaveSound b;
    a.Load(Utf16(dir.Write("first.wav", first)).c_str());
    b.Load(Utf16(dir.Write("second.wav", second)).c_str());
    EXPECT_EQ(a.Mix(b), 1);
    const auto out = dir.path() / "out.wav";
    a.Save(Utf16(out).c_str());
    return ReadAll(out);
  }
};

using LayoutTest = MixingTest<Layout>;

TEST_P(LayoutTest, MixesAsItsPlainFileDoes) {
  // The other file keeps the plain header up to offset 40, then gets a data size and samples of
  // its own. Equal format and length leave the layout as the only difference between the mixes.
  const Layout& layout = GetParam();
  // The plain file's format with other samples, to mix with.
  const Bytes other = layout.plain.substr(0, 40) + Le32(static_cast<std::uint32_t>(layout.plain.size() - 44)) +
                      Pattern(layout.plain.size() - 44, 77);
  const Bytes plainMix = Mixed(layout.plain, other);
  // A mix of 44 bytes or fewer would be a header without samples, and the comparisons below could
  // then match without showing anything.
  ASSERT_GT(plainMix.size(), 44u);
  EXPECT_EQ(Mixed(layout.file, other), plainMix);
  // Tried in both orders because the two sides are used differently: the first sound is changed
  // and saved, the second only supplies samples.
  EXPECT_EQ(Mixed(other, layout.file), Mixed(other, layout.plain));
}

INSTANTIATE_TEST_SUITE_P(Files, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// An RF64 file with more sample bytes than one block holds is refused before
// a byte of them is read: a sparse file holds them here.
TEST_F(ReaderTest, Rf64LongerThanABlockIsRefused) {
  // 100 bytes past what 32 bits can count. Cut to 32 bits the size would be 100 and look harmless,
  // so the refusal depends on comparing the full 64-bit value.
  const std::uint64_t dataBytes = (std::uint64_t{1} << 32) + 100;
  Bytes head = Riff64(kFormat, "");
  // Offset 20 is the RIFF header plus the ds64 chunk's own header. The first size covers the file
  // less its first 8 bytes, the second the samples; both are patched in because the head was built
  // with no data.
  head.replace(12 + 8, 16, Le64(head.size() - 8 + dataBytes) + Le64(dataBytes));  // the ds64 chunk's sizes
  if (const auto error = dir.WriteSparse("long.wav", head, dataBytes)) {
    GTEST_SKIP() << "no room for a sparse file: " << error.message();
  }
  EXPECT_EQ(sound.Load(Utf16(dir.path() / "long.wav").c_str()), 0);
  EXPECT_EQ(sound.samples, nullptr);
  ASSERT_TRUE(sound.RefusedBecause());
  EXPECT_EQ(sound.RefusedBecause()->why, Refusal::TooLongForABlock);
  // The reason carries the size unshortened, which a 32-bit field could not.
  EXPECT_EQ(sound.RefusedBecause()->dataBytes, dataBytes);
  EXPECT_FALSE(PassesFormatChecks(sound.header));
}

// Only the first three letters of the id decide, so "fmtX" reads as a format chunk. The opening id
// is lenient in a similar way, as RIFL loads, but RIFX is refused as big-endian.
TEST_F(ReaderTest, FourthByteOfTheFormatIdIsNotCompared) {
  EXPECT_EQ(Load(Riff(Chunk("fmtX", FormatBody(1, 8000, 8)) + Chunk("data", kData))), 1);
  EXPECT_EQ(Samples(sound), kData);
}

TEST_F(ReaderTest, ADeviceOpenedAfterwardsIsForTheFilesFormat) {
  ASSERT_EQ(Load(CanonicalWave(2, 22050, 8, kData)), 1);
  ASSERT_EQ(sound.OpenForItsFormat(), 1);
  // The last recorded call is the open just made, and its request holds the format the device was
  // asked for. Stereo, 22050 and 8 bits differ from the usual test file, so a fixed format would
  // show.
  const WAVEFORMATEX format = output.Calls().back().request.format;
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.wBitsPerSample, 8);
}

TEST_F(ReaderTest, MissingFileEmptiesTheSound) {
  ASSERT_EQ(Load(kGood), 1);
  ASSERT_EQ(sound.OpenForItsFormat(), 1);
  EXPECT_EQ(sound.Load(Utf16(dir.path() / "missing.wav").c_str()), 0);
  EXPECT_EQ(sound.samples, nullptr);
  EXPECT_EQ(sound.device, nullptr);
  // The close comes from the failed Load: the sound gives up its earlier device and samples even
  // when the new file cannot be opened.
  EXPECT_EQ(output.Ops(), "open close");
}

TEST_F(ReaderTest, MemoryIsBoundedByTheFileNotByItsSizeFields) {
  // The size fields claim nearly 4 GiB, but the file is 700 bytes: 44 of headers and 656 of
  // samples.
  const Bytes file = Riff(kFormat + "data" + Le32(0xFFFFFFF0) + Pattern(700 - 44), 0xFFFFFFFF);
  ASSERT_EQ(Load(file), 1);
  EXPECT_EQ(sound.sampleBytes, 700u - 44);
  // Asks the allocator for the block's real size, since sampleBytes alone would not reveal an
  // oversized allocation. This relies on samples being the start of a malloc block.
  EXPECT_LT(malloc_usable_size(sound.samples), 4096u);
}

TEST_F(ReaderTest, DeviceFailureKeepsTheSamples) {
  // The failure is set before Load, which still returns 1 because it opens nothing; only
  // OpenForItsFormat meets it, and it must leave the samples alone.
  output.Fail(Op::Open, MMSYSERR_BADDEVICEID);
  EXPECT_EQ(Load(kGood), 1);
  EXPECT_EQ(sound.OpenForItsFormat(), 0);
  EXPECT_EQ(Samples(sound), kData);
  EXPECT_EQ(sound.device, nullptr);
}

TEST_F(ReaderTest, ReadsFromAPipe) {
  if (!HaveTool("mkfifo")) GTEST_SKIP() << "mkfifo is not installed";
  // 3 MiB is far more than a pipe normally buffers, so the data arrives in many pieces, and a pipe
  // offers neither a size nor a way to seek.
  const auto source = dir.Write("source.wav", CanonicalWave(1, 8000, 8, Pattern(3 << 20)));
  const auto fifo = dir.path() / "pipe.wav";
  ASSERT_TRUE(Shell("mkfifo '" + fifo.string() + "'"));
  // Runs in the background because opening a FIFO for writing blocks until a reader opens it,
  // which happens only in the Load below.
  ASSERT_TRUE(Shell("cat '" + source.string() + "' > '" + fifo.string() + "' &"));
  ASSERT_EQ(sound.Load(Utf16(fifo).c_str()), 1);
  EXPECT_EQ(Samples(sound), Pattern(3 << 20));
}

// Files made by tools no one here wrote load with the samples that each of
// those tools decodes from them.
struct PeerFile {
  const char* name;
  // Each tool named here must be installed or the case is skipped; a command that chains programs
  // lists them all.
  std::vector<const char*> tools;
  std::string make;  // writes in.wav
};
void PrintTo(const PeerFile& c, std::ostream* os) { *os << c.name; }

struct PeerDecoder {
  const char* name;
  const char* tool;
  const char* decode;  // writes the raw sample bytes of in.wav to out.raw, unconverted
};
void PrintTo(const PeerDecoder& c, std::ostream* os) { *os << c.name; }

// Pairs each file with each decoder, so agreement does not rest on one tool's reading of a file it
// may have written itself.
class PeerFileTest : public ReaderTest, public ::testing::WithParamInterface<std::tuple<PeerFile, PeerDecoder>> {};

TEST_P(PeerFileTest, LoadsTheSamplesTheToolDecodes) {
  const auto& [file, decoder] = GetParam();
  for (const char* tool : file.tools) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  if (!HaveTool(decoder.tool)) GTEST_SKIP() << decoder.tool << " is not installed";
  // Each Shell call starts in its own shell, so the change of directory has to be repeated for
  // relative names to land in the test's directory.
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  ASSERT_TRUE(Shell(cd + file.make + " >/dev/null 2>&1"));
  ASSERT_TRUE(Shell(cd + decoder.decode + " >/dev/null 2>&1"));
  ASSERT_EQ(sound.Load(Utf16(dir.path() / "in.wav").c_str()), 1);
  const Bytes expected = ReadAll(dir.path() / "out.raw");
  // Guards against a decoder that succeeds but writes nothing, which an equally empty sound would
  // match.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Samples(sound), expected);
}

// A command template whose four marks PythonMaker fills in. Each mark must appear exactly once,
// and the %256 in the sample formula must not look like one.
const std::string kPython =
    "python3 -c \"import wave,sys; w=wave.open('in.wav','wb'); w.setnchannels(%C); w.setsampwidth(%W); "
    "w.setframerate(%R); w.writeframes(bytes((i*37)%256 for i in range(%N))); w.close()\"";

// The byte count should be a whole number of frames: 4004 bytes of 16-bit stereo are 1001 frames
// of 4 bytes.
std::string PythonMaker(int channels, int width, int rate, int bytes) {
  std::string command = kPython;
  for (auto [key, value] : {std::pair{"%C", channels}, {"%W", width}, {"%R", rate}, {"%N", bytes}}) {
    // Replaces the first match of a two-character mark. The values are digits, so they cannot
    // bring in a new mark; a mark missing from the template makes replace throw.
    command.replace(command.find(key), 2, std::to_string(value));
  }
  return command;
}

// No tool here writes an 18-byte PCM format chunk (as many Windows programs
// do), so a sox file is given one: the same format plus a zero extension size.
const std::string kFormat18 =
    " && python3 -c \"import struct; d=open('sox.wav','rb').read(); "
    "b=b'WAVEfmt '+struct.pack('<I',18)+d[20:36]+bytes(2)+d[36:]; "
    "open('in.wav','wb').write(b'RIFF'+struct.pack('<I',len(b))+b)\"";

// Thirteen files by three decoders give 39 cases. SoxWithFormat18 first writes sox.wav, which the
// appended script turns into in.wav, so the order of its two commands matters.
INSTANTIATE_TEST_SUITE_P(
    Tools, PeerFileTest,
    ::testing::Combine(
        ::testing::Values(
            PeerFile{"SoxMono16At22050", {"sox"}, "sox -n -r 22050 -c 1 -b 16 in.wav synth 0.2 sine 440"},
            PeerFile{"SoxStereo8At8000", {"sox"}, "sox -n -r 8000 -c 2 -b 8 in.wav synth 0.2 sine 300 sine 500"},
            PeerFile{"SoxMono8At11025", {"sox"}, "sox -n -r 11025 -c 1 -b 8 in.wav synth 0.1 sine 700"},
            PeerFile{"SoxStereo16At96000", {"sox"}, "sox -n -r 96000 -c 2 -b 16 in.wav synth 0.05 sine 1000"},
            PeerFile{"SoxWithOddComment", {"sox"},
                     "sox -n -r 44100 -c 1 -b 16 --comment 'odd:' in.wav synth 0.1 square 100"},
            PeerFile{"SoxWithFormat18", {"sox", "python3"},
                     "sox -n -r 16000 -c 2 -b 16 sox.wav synth 0.1 sine 250 sine 350" + kFormat18},
            PeerFile{"FfmpegStereo16At48000WithList", {"ffmpeg"},
                     "ffmpeg -f lavfi -i 'sine=frequency=330:duration=0.3:sample_rate=48000' -ac 2 -c:a pcm_s16le "
                     "in.wav"},
            PeerFile{"FfmpegMono8At11025", {"ffmpeg"},
                     "ffmpeg -f lavfi -i 'sine=frequency=200:duration=0.3:sample_rate=11025' -c:a pcm_u8 in.wav"},
            PeerFile{"FfmpegStereo8At16000", {"ffmpeg"},
                     "ffmpeg -f lavfi -i 'sine=frequency=440:duration=0.2:sample_rate=16000' -ac 2 -c:a pcm_u8 "
                     "in.wav"},
            PeerFile{"FfmpegMono16At32000WithBextAndList", {"ffmpeg"},
                     "ffmpeg -f lavfi -i 'sine=frequency=500:duration=0.2:sample_rate=32000' -c:a pcm_s16le "
                     "-write_bext 1 in.wav"},
            PeerFile{"PythonWaveStereo16At32000", {"python3"}, PythonMaker(2, 2, 32000, 4004)},
            PeerFile{"PythonWaveMono16At44100", {"python3"}, PythonMaker(1, 2, 44100, 2000)},
            PeerFile{"PythonWaveMono8At8000Odd", {"python3"}, PythonMaker(1, 1, 8000, 1001)}),
        ::testing::Values(PeerDecoder{"Sox", "sox", "sox -V1 in.wav -t raw out.raw"},
                          PeerDecoder{"Ffmpeg", "ffmpeg", "ffmpeg -v error -i in.wav -map 0:a -c copy -f data out.raw"},
                          PeerDecoder{"PythonWave", "python3",
                                      "python3 -c \"import wave; w=wave.open('in.wav'); "
                                      "open('out.raw','wb').write(w.readframes(w.getnframes()))\""})),
    [](const auto& info) {
      // Names such as SoxMono8At11025DecodedByFfmpeg say which pair failed. GoogleTest needs them
      // unique and made of letters, digits or underscores, so the name fields must keep to that.
      return std::string(std::get<0>(info.param).name) + "DecodedBy" + std::get<1>(info.param).name;
    });

// Files real tools write in the layouts beyond the plain one: each loads
// as sox's plain PCM copy of it does, and mixes as that copy does.
using PeerLayoutTest = MixingTest<PeerFile>;

// Each command must leave its result in in.wav, hence the final mv where sndfile-convert picks the
// format from the extension. In the pipe case ffmpeg cannot go back to fill in the sizes, so the
// reader has to cope with what was written up front.
const std::vector<PeerFile> kPeerLayouts = {
    PeerFile{"SoxThreeChannelsIsExtensible", {"sox"}, "sox -n -r 22050 -c 3 -b 16 in.wav synth 0.1 sine 440"},
    PeerFile{"Sox51IsExtensible", {"sox"}, "sox -n -r 48000 -c 6 -b 16 in.wav synth 0.05 sine 440"},
    PeerFile{"Sox24BitIsExtensible", {"sox"}, "sox -n -r 22050 -c 1 -b 24 in.wav synth 0.1 sine 440"},
    PeerFile{"Sox32BitIsExtensible", {"sox"}, "sox -n -r 22050 -c 2 -b 32 in.wav synth 0.1 sine 440"},
    PeerFile{"FfmpegAbove48000IsExtensible", {"ffmpeg"},
             "ffmpeg -f lavfi -i 'sine=duration=0.1:sample_rate=96000' -c:a pcm_s16le in.wav"},
    PeerFile{"Ffmpeg24BitIsExtensible", {"ffmpeg"},
             "ffmpeg -f lavfi -i 'sine=duration=0.1:sample_rate=44100' -ac 2 -c:a pcm_s24le in.wav"},
    PeerFile{"Ffmpeg51IsExtensible", {"ffmpeg"},
             "ffmpeg -f lavfi -i 'sine=duration=0.05:sample_rate=48000' "
             "-af 'pan=5.1|c0=c0|c1=0.5*c0|c2=c0|c3=0.2*c0|c4=c0|c5=0.7*c0' -c:a pcm_s16le in.wav"},
    PeerFile{"FfmpegRf64AutoPutsJunkFirst", {"ffmpeg"},
             "ffmpeg -f lavfi -i 'sine=duration=0.1:sample_rate=8000' -c:a pcm_s16le -rf64 auto in.wav"},
    PeerFile{"FfmpegRf64AutoWithBext", {"ffmpeg"},
             "ffmpeg -f lavfi -i 'sine=duration=0.1:sample_rate=32000' -c:a pcm_s16le -write_bext 1 -rf64 auto in.wav"},
    PeerFile{"FfmpegRf64Always", {"ffmpeg"},
             "ffmpeg -f lavfi -i 'sine=duration=0.1:sample_rate=22050' -ac 2 -c:a pcm_s16le -rf64 always in.wav"},
    PeerFile{"FfmpegThroughAPipe", {"ffmpeg"},
             "ffmpeg -f lavfi -i 'sine=duration=0.1:sample_rate=16000' -c:a pcm_u8 -f wav - | tee in.wav"},
    PeerFile{"SndfileConvertRf64", {"sox", "sndfile-convert"},
             "sox -n -r 44100 -c 6 -b 16 six.wav synth 0.05 sine 440 && sndfile-convert -pcm16 six.wav in.rf64 && "
             "mv in.rf64 in.wav"},
    PeerFile{"SndfileConvertWavex24Bit", {"sox", "sndfile-convert"},
             "sox -n -r 44100 -c 2 -b 16 two.wav synth 0.05 sine 300 && sndfile-convert -pcm24 two.wav in.wavex && "
             "mv in.wavex in.wav"},
    PeerFile{"PythonWaveThreeChannels", {"python3"}, PythonMaker(3, 2, 16000, 3000)},
};

TEST_P(PeerLayoutTest, LoadsAndMixesAsSoxsPlainCopy) {
  const auto& [name, tools, make] = GetParam();
  (void)name;
  for (const std::string tool : tools) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  // The redirect also swallows what tee copies to standard output in the pipe case; otherwise the
  // raw WAVE bytes would land in the test log.
  ASSERT_TRUE(Shell(cd + make + " >/dev/null 2>&1"));
  // The wavpcm type makes sox write a plain PCM header even for channel counts and widths it would
  // otherwise store as extensible.
  ASSERT_TRUE(Shell(cd + "sox -V1 in.wav -t wavpcm plain.wav"));
  const Bytes file = ReadAll(dir.path() / "in.wav");
  const Bytes plain = ReadAll(dir.path() / "plain.wav");
  // The code below cuts the copy at 44, so the test stops if the data chunk is not at 36.
  ASSERT_EQ(plain.substr(36, 4), "data");  // sox's copy is the 44-byte layout

  CWaveSound copy;
  ASSERT_EQ(copy.Load(Utf16(dir.path() / "plain.wav").c_str()), 1);
  ASSERT_EQ(Load(file), 1);
  EXPECT_EQ(Samples(sound), Samples(copy));
  // Only these fields are compared: the kept headers may rightly differ in the format size, 40
  // against 16 for an extensible file, and in the RIFF size.
  EXPECT_EQ(sound.header.channels, copy.header.channels);
  EXPECT_EQ(sound.header.samplesPerSecond, copy.header.samplesPerSecond);
  EXPECT_EQ(sound.header.bitsPerSample, copy.header.bitsPerSample);

  // Reuses the copy's header with new samples of the same length, so both mixes have the same
  // format and extent.
  const Bytes other = plain.substr(0, 44) + Pattern(plain.size() - 44, 77);
  EXPECT_EQ(Mixed(file, other), Mixed(plain, other));
  EXPECT_EQ(Mixed(other, file), Mixed(other, plain));
}

INSTANTIATE_TEST_SUITE_P(Tools, PeerLayoutTest, ::testing::ValuesIn(kPeerLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
