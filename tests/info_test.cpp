// corvane info: what it tells of each file, from crafted files and from
// files that real tools write, and how it exits.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "test_files.h"
#include "tool_run.h"

namespace corvane::test {
namespace {

// Each test writes its input into a temporary folder, runs the tool there through `Info`, and
// compares the exit status, standard output and standard error that come back in an `Outcome`.
// `Lines` cuts the output at its newlines and keeps blank lines, which one test counts; `HasLines`
// builds on it to look for whole lines. The parameterised suites share the `InfoTest` fixture:
// `CraftedInfoTest` takes files built byte by byte, `MadeInfoTest` files that outside programs
// write on the spot. The statuses expected are 0 when all files load, 1 when one is refused or
// cannot be opened or read, and 2 when none is named.
std::vector<std::string> Lines(const Bytes& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each of `expected` is a whole line of `text`.
::testing::AssertionResult HasLines(const Bytes& text, const std::vector<std::string>& expected) {
  // Order and repeats do not count here: a line passes wherever it stands, and an expected line
  // given twice is satisfied by one. A test that cares about order must compare the whole output,
  // and one that cares about repeats must count the lines itself.
  const std::vector<std::string> lines = Lines(text);
  for (const std::string& line : expected) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) {
      // The search ends at the first missing line and prints the whole output with it, so later
      // missing lines show only once this one is mended.
      return ::testing::AssertionFailure() << "no line \"" << line << "\" in:\n" << text;
    }
  }
  return ::testing::AssertionSuccess();
}

class InfoTest : public ::testing::Test {
 protected:
  // `arguments` joins the command line as it is, without quoting, so a test can pass several files
  // or a redirection such as `- < old.wav`. `prefix` is for what must come before the tool in the
  // same shell line: a variable setting, a limit ending in `&&`, or a command ending in `|`. File
  // names are relative to the temporary folder, which is why the expected output shows bare names.
  Outcome Info(const std::string& arguments, const std::string& prefix = "") {
    return RunTool(dir.path(), "info " + arguments, prefix);
  }

  // GoogleTest builds a new fixture for each test and each parameter row, so the rows can all
  // write `in.wav` without meeting each other's files.
  TempDir dir;
};

// A 16-byte body behind an 8-byte chunk header makes 24 bytes. After the 12-byte RIFF header this
// chunk ends at 36, the offset at which many rows below expect the next chunk. One frame is 2
// bytes.
const Bytes kFormat = Chunk("fmt ", FormatBody(1, 8000, 16));
// An even length, so no pad byte follows it and the offsets after it are simply 8 + 100 further
// on.
const Bytes kData = Pattern(100, 3);
// An odd length: `Chunk` adds a pad byte after it unless its third argument is false. At 2 bytes a
// frame it holds 3 frames and 1 byte over.
const Bytes kOdd = Pattern(7, 5);

// The whole output is compared here, so this test also fixes the order of the lines, their
// alignment and the absence of `Reader` lines for a file that needs no repair. The offsets follow
// from the sizes: LIST starts at 12 + 24 = 36, data at 36 + 8 + 26 = 70, and RIFF declares 4 + 24
// + 34 + 17648 = 17710. 17640 bytes at 4 a frame are 4410 frames, 0.1 s at 44100 Hz.
TEST_F(InfoTest, TellsTheFormatTheDataAndEachChunk) {
  dir.Write("a.wav", Riff(Chunk("fmt ", FormatBody(2, 44100, 16)) + Chunk("LIST", Pattern(26)) +
                          Chunk("data", Pattern(17640))));
  const Outcome outcome = Info("a.wav");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            "File        : a.wav\n"
            "Format tag  : 1 (PCM)\n"
            "Channels    : 2\n"
            "Sample rate : 44100 Hz\n"
            "Bits        : 16\n"
            "Block align : 4 (as stored)\n"
            "Byte rate   : 176400 (as stored)\n"
            "Sample data : 17640 bytes\n"
            "Duration    : 0:00.100 (4410 frames)\n"
            "Chunk       : RIFF at 0: 17710 bytes declared, 17710 present\n"
            "Chunk       : fmt  at 12: 16 bytes declared, 16 present\n"
            "Chunk       : LIST at 36: 26 bytes declared, 26 present\n"
            "Chunk       : data at 70: 17640 bytes declared, 17640 present\n"
            "Verdict     : loads as PCM WAVE\n");
}

// Rounded once to the millisecond, then carried into the seconds, minutes
// and hours: no 0:60.000, and the hour as the status line writes it.
TEST_F(InfoTest, DurationIsRoundedOnceAndCarried) {
  struct Case {
    std::uint32_t frames;  // 8-bit mono at 2000 Hz: half a millisecond each
    std::string duration;
  };
  // Each count is odd, so the duration falls exactly halfway between two milliseconds and must go
  // up: 119997 frames are 59998.5 ms, shown as 59999, and 119999 are 59999.5 ms, which become
  // 60000 and carry into 1:00.000. The hour appears only once it is reached. Odd counts also put a
  // pad byte after the data, which must not be counted as a frame.
  const Case cases[] = {
      {119997, "0:59.999"},     // 59.9985 s
      {119999, "1:00.000"},     // 59.9995 s
      {7199997, "59:59.999"},   // 3599.9985 s
      {7199999, "1:00:00.000"}  // 3599.9995 s
  };
  for (const Case& c : cases) {
    dir.Write("long.wav", Riff(Chunk("fmt ", FormatBody(1, 2000, 8)) + Chunk("data", Bytes(c.frames, '\x80'))));
    const Outcome outcome = Info("long.wav");
    EXPECT_TRUE(HasLines(outcome.out, {"Duration    : " + c.duration + " (" + std::to_string(c.frames) + " frames)"}));
  }
}

// One row of the crafted suites: the bytes to describe and what the tool must answer. `name`
// becomes part of the test's name, so it may hold only letters and digits, and it must be unique
// within its suite.
struct Crafted {
  const char* name;
  Bytes file;
  int status;
  std::vector<std::string> lines;  // among the lines printed
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of `Crafted`. Without it a failure would show the row as a dump of the object's bytes.
void PrintTo(const Crafted& c, std::ostream* os) { *os << c.name; }

// `InfoTest` already derives from `::testing::Test`, so only the parameter interface is added.
// `TestWithParam` would bring in a second `Test` base and make its members ambiguous.
class CraftedInfoTest : public InfoTest, public ::testing::WithParamInterface<Crafted> {};

// Standard error must stay empty for refused files too: a refusal is a verdict on standard output
// together with status 1, while standard error is for files that cannot be opened or read.
TEST_P(CraftedInfoTest, SaysWhatTheReaderSawAndDid) {
  dir.Write("in.wav", GetParam().file);
  const Outcome outcome = Info("in.wav");
  EXPECT_EQ(outcome.status, GetParam().status);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(HasLines(outcome.out, GetParam().lines));
}

// This is built from `kData` during static initialisation, which runs from top to bottom within a
// file, so it must stay below it. It takes 144 bytes: 44 of headers and 100 of samples, with a
// RIFF size of 136.
const Bytes kGood = CanonicalWave(1, 8000, 16, kData);

INSTANTIATE_TEST_SUITE_P(
    Refused, CraftedInfoTest,
    ::testing::Values(
        Crafted{"Empty", "", 1, {"Verdict     : refused: the file is empty"}},
        Crafted{"NotWave", kGood.substr(0, 8) + "AVI " + kGood.substr(12), 1,
                {"Verdict     : refused: not a RIFF WAVE file"}},
        Crafted{"CutInsideTheFormat", kGood.substr(0, 30), 1,
                {"Verdict     : refused: cut short inside its format chunk"}},
        Crafted{"DataBeforeTheFormat", Riff(Chunk("LIST", Pattern(26)) + Chunk("data", kData) + kFormat), 1,
                {"Verdict     : refused: no `fmt ` chunk before the `data` chunk at 46"}},
        Crafted{"NoFormat", Riff(Chunk("LIST", Pattern(26))), 1, {"Verdict     : refused: no `fmt ` chunk"}},
        Crafted{"Float", Riff(Chunk("fmt ", FormatBody(1, 8000, 32, 3)) + Chunk("data", kData)), 1,
                {"Format tag  : 3 (floating-point)", "Bits        : 32",
                 "Verdict     : refused: format tag 3 is floating-point, not PCM; sox in.wav -b 16 in-16bit.wav writes a plain PCM copy"}},
        Crafted{"ExtensibleFloat",
                Riff(Chunk("fmt ", ExtensibleFormatBody(2, 8000, 32, 32, 3, 3)) + Chunk("data", kData)), 1,
                {"Format tag  : 0xFFFE (WAVE_FORMAT_EXTENSIBLE)", "Sub-format  : 3 (floating-point)",
                 "Valid bits  : 32", "Channel mask: 0x3",
                 "Verdict     : refused: format tag 0xFFFE (WAVE_FORMAT_EXTENSIBLE) with the floating-point "
                 "sub-format, not PCM; sox in.wav -b 16 in-16bit.wav writes a plain PCM copy"}},
        Crafted{"ExtensibleOfAnUnknownSubFormat",
                Riff(Chunk("fmt ", FormatBody(3, 8000, 16, 0xFFFE, Le16(22) + Pattern(22))) + Chunk("data", kData)),
                1,
                {"Format tag  : 0xFFFE (WAVE_FORMAT_EXTENSIBLE)", "Channels    : 3",
                 "Sub-format  : not one of the standard ones",
                 "Verdict     : refused: format tag 0xFFFE (WAVE_FORMAT_EXTENSIBLE) with sub-format "
                 "{3F38312A-4D46-5B54-6269-70777E858C93}, not PCM; ffmpeg -i in.wav -c:a pcm_s16le in-pcm.wav writes a plain PCM copy"}},
        Crafted{"ExtensibleWithoutItsSubFormat",
                Riff(Chunk("fmt ", FormatBody(2, 8000, 16, 0xFFFE, Le16(0))) + Chunk("data", kData)), 1,
                {"Verdict     : refused: format tag 0xFFFE (WAVE_FORMAT_EXTENSIBLE) in a format chunk too short for "
                 "its sub-format"}},
        Crafted{"ALaw", Riff(Chunk("fmt ", FormatBody(1, 8000, 8, 6)) + Chunk("data", kData)), 1,
                {"Verdict     : refused: format tag 6 (A-law) is not PCM; sox in.wav -b 16 in-16bit.wav writes a plain PCM copy"}},
        Crafted{"UnknownTag", Riff(Chunk("fmt ", FormatBody(1, 8000, 8, 0x1234)) + Chunk("data", kData)), 1,
                {"Verdict     : refused: format tag 0x1234 is not PCM; ffmpeg -i in.wav -c:a pcm_s16le in-16bit.wav writes a plain PCM copy"}},
        // Sound files of other types, renamed .wav: what the first bytes show, and who reads them.
        Crafted{"BigEndianRifx", "RIFX" + kGood.substr(4), 1,
                {"Verdict     : refused: a big-endian RIFX WAVE file; only little-endian RIFF is read; sox in.wav -b 16 "
                 "in-pcm.wav writes a plain PCM copy, little-endian"}},
        Crafted{"LooksLikeMp3", "ID3\x04" + Pattern(60), 1,
                {"Verdict     : refused: not a RIFF WAVE file, but looks like MP3; ffmpeg -i in.wav -c:a pcm_s16le "
                 "in-pcm.wav writes a plain PCM copy"}},
        Crafted{"LooksLikeMp3WithoutATag", "\xFF\xFB\x90\x64" + Pattern(60), 1,
                {"Verdict     : refused: not a RIFF WAVE file, but looks like MP3; ffmpeg -i in.wav -c:a pcm_s16le "
                 "in-pcm.wav writes a plain PCM copy"}},
        Crafted{"LooksLikeFlac", "fLaC" + Pattern(60), 1,
                {"Verdict     : refused: not a RIFF WAVE file, but looks like FLAC; sox -t flac in.wav -b 16 "
                 "in-pcm.wav writes a plain PCM copy"}},
        Crafted{"LooksLikeOgg", "OggS" + Pattern(60), 1,
                {"Verdict     : refused: not a RIFF WAVE file, but looks like Ogg; ffmpeg -i in.wav -c:a pcm_s16le "
                 "in-pcm.wav writes a plain PCM copy"}},
        Crafted{"LooksLikeM4a", Bytes("\0\0\0\x20", 4) + "ftypM4A " + Pattern(60), 1,
                {"Verdict     : refused: not a RIFF WAVE file, but looks like MP4 or M4A; ffmpeg -i in.wav -c:a "
                 "pcm_s16le in-pcm.wav writes a plain PCM copy"}},
        Crafted{"LooksLikeAiff", "FORM" + Le32(60) + "AIFF" + Pattern(60), 1,
                {"Verdict     : refused: not a RIFF WAVE file, but looks like AIFF; sox -t aiff in.wav -b 16 "
                 "in-pcm.wav writes a plain PCM copy"}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Repaired, CraftedInfoTest,
    ::testing::Values(
        Crafted{"JunkFirst", Riff(Chunk("JUNK", Bytes(28, '\0')) + kFormat + Chunk("data", kData)), 0,
                {"Chunk       : JUNK at 12: 28 bytes declared, 28 present",
                 "Chunk       : fmt  at 48: 16 bytes declared, 16 present",
                 "Reader      : skipped the `JUNK` chunk at 12 before the format chunk",
                 "Chunk       : data at 72: 100 bytes declared, 100 present", "Verdict     : loads as PCM WAVE"}},
        Crafted{"OddBextFirst", Riff(Chunk("bext", kOdd) + kFormat + Chunk("data", kData)), 0,
                {"Reader      : skipped the `bext` chunk at 12 before the format chunk",
                 "Reader      : skipped the pad byte after the odd-sized `bext` chunk at 12",
                 "Chunk       : fmt  at 28: 16 bytes declared, 16 present"}},
        Crafted{"Rf64", Riff64(kFormat, kOdd), 0,
                {"ds64 sizes  : RIFF 80, data 7, 0 frames",
                 "Chunk       : RF64 at 0: 4294967295 bytes declared (80 in ds64), 80 present",
                 "Chunk       : ds64 at 12: 28 bytes declared, 28 present",
                 "Chunk       : data at 72: 4294967295 bytes declared (7 in ds64), 7 present",
                 "Reader      : took the size of the `data` chunk at 72 from the ds64 chunk: 7",
                 "Reader      : skipped the pad byte after the odd-sized `data` chunk at 72",
                 "Reader      : took the size of the `RF64` chunk at 0 from the ds64 chunk: 80", "Sample data : 7 bytes",
                 "Verdict     : loads as PCM WAVE"}},
        Crafted{"ExtensiblePcm51", Riff(Chunk("fmt ", ExtensibleFormatBody(6, 8000, 16, 16, 0x3F)) + Chunk("data", kData)), 0,
                {"Format tag  : 0xFFFE (WAVE_FORMAT_EXTENSIBLE)", "Channels    : 6", "Sub-format  : 1 (PCM)",
                 "Valid bits  : 16", "Channel mask: 0x3F",
                 "Reader      : read WAVE_FORMAT_EXTENSIBLE with the PCM sub-format as plain PCM in 16-bit containers",
                 "Verdict     : loads as PCM WAVE"}},
        Crafted{"ExtensiblePcm20In24", Riff(Chunk("fmt ", ExtensibleFormatBody(2, 8000, 24, 20, 3)) + Chunk("data", kData)), 0,
                {"Bits        : 24", "Valid bits  : 20",
                 "Reader      : read WAVE_FORMAT_EXTENSIBLE with the PCM sub-format as plain PCM in 24-bit containers",
                 "Verdict     : loads, but is not mixed: the mix takes 8- or 16-bit samples; sox in.wav -b 16 in-16bit.wav "
                 "writes a 16-bit copy that is"}},
        Crafted{"FormatOf18Bytes", Riff(Chunk("fmt ", FormatBody(1, 8000, 16, 1, Le16(0))) + Chunk("data", kData)), 0,
                {"Chunk       : fmt  at 12: 18 bytes declared, 18 present",
                 "Chunk       : data at 38: 100 bytes declared, 100 present",
                 "Reader      : skipped the format chunk's 2 bytes past the first 16"}},
        Crafted{"OddFormatChunk", Riff(Chunk("fmt ", FormatBody(1, 8000, 16, 1, "e")) + Chunk("data", kData)), 0,
                {"Reader      : skipped the format chunk's 1 byte past the first 16",
                 "Reader      : skipped the pad byte after the odd-sized `fmt ` chunk at 12",
                 "Chunk       : data at 38: 100 bytes declared, 100 present"}},
        Crafted{"FormatSizeBelow16", Riff("fmt " + Le32(14) + FormatBody(1, 8000, 16) + Chunk("data", kData)), 0,
                {"Chunk       : fmt  at 12: 14 bytes declared, 14 present",
                 "Reader      : read the format chunk as 16 bytes; it declares 14"}},
        Crafted{"PadByteHonoured", Riff(kFormat + Chunk("note", kOdd) + Chunk("data", kData)), 0,
                {"Chunk       : note at 36: 7 bytes declared, 7 present",
                 "Reader      : skipped the pad byte after the odd-sized `note` chunk at 36",
                 "Chunk       : data at 52: 100 bytes declared, 100 present"}},
        Crafted{"PadByteMissing", Riff(kFormat + Chunk("data", kOdd, false)), 0,
                {"Reader      : found no pad byte after the odd-sized `data` chunk at 36: the file ends there",
                 "Sample data : 7 bytes", "Duration    : 0:00.000 (3 frames, and 1 byte of a frame more)"}},
        Crafted{"DataClampedToTheFile", Riff(kFormat + "data" + Le32(0xFFFFFFFF) + kData, 0xFFFFFFFF), 0,
                {"Chunk       : data at 36: 4294967295 bytes declared, 100 present",
                 "Reader      : cut the `data` chunk at 36 to the 100 bytes the file holds; it declares 4294967295",
                 "Sample data : 100 bytes"}},
        Crafted{"SkippedChunkClampedToTheFile", Riff(kFormat + Chunk("data", kData) + "LIST" + Le32(0x7FFFFFFF) + "ab"),
                0,
                {"Reader      : cut the `LIST` chunk at 144 to the 2 bytes the file holds; it declares 2147483647"}},
        Crafted{"RiffSizeCountsTheWholeFile", Riff(kFormat + Chunk("data", kData), 144), 0,
                {"Chunk       : RIFF at 0: 144 bytes declared, 136 present",
                 "Reader      : met a RIFF size that counts the whole file (144, not 136), as older writers wrote it",
                 "Sample data : 100 bytes"}},
        Crafted{"ChunksPastTheRiffExtent", Riff(kFormat + Chunk("data", kData), 136) + Chunk("data", kOdd), 0,
                {"Reader      : ignored the `data` chunk at 144 and all after it: they start past the RIFF size",
                 "Sample data : 100 bytes"}},
        Crafted{"NotRiffAtTheStart", "RIFL" + kGood.substr(4), 0,
                {"Chunk       : RIFL at 0: 136 bytes declared, 136 present",
                 "Reader      : did not check the first four bytes: `RIFL`, not `RIFF`"}},
        Crafted{"DataReadPastTheRiffExtent", Riff(kFormat + Chunk("data", kData), 36), 0,
                {"Chunk       : data at 36: 100 bytes declared, 100 present",
                 "Reader      : read the `data` chunk at 36 as far as the file holds it (100 bytes): it starts inside "
                 "the RIFF size and runs past it",
                 "Sample data : 100 bytes"}},
        Crafted{"UnprintableChunkId", Riff(kFormat + Chunk(Bytes("\x01z\xffq", 4), "") + Chunk("data", kData)), 0,
                {"Chunk       : \\x01z\\xFFq at 36: 0 bytes declared, 0 present"}},
        Crafted{"TwentyFourBitLoadsButIsNotMixed", CanonicalWave(1, 8000, 24, Pattern(30)), 0,
                {"Bits        : 24", "Duration    : 0:00.001 (10 frames)",
                 "Verdict     : loads, but is not mixed: the mix takes 8- or 16-bit samples; sox in.wav -b 16 in-16bit.wav "
                 "writes a 16-bit copy that is"}},
        Crafted{"BlockAlignmentAsStored",
                Riff("fmt " + Le32(16) + Le16(1) + Le16(2) + Le32(8000) + Le32(12345) + Le16(3) + Le16(16) +
                     Chunk("data", kData)),
                0, {"Block align : 3 (as stored); channels and bits make 4", "Byte rate   : 12345 (as stored)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An RF64 file that holds more than one sample block: a sparse file here.
TEST_F(InfoTest, Rf64LongerThanABlockIsRefusedWithItsLength) {
  // The 64-bit type comes before the shift because 5 << 30, or 5368709120, does not fit in 32
  // bits. It is above the 4294967295 bytes one sample block can hold, so only the ds64 chunk can
  // state it.
  const std::uint64_t dataBytes = std::uint64_t{5} << 30;
  Bytes head = Riff64(kFormat, "");
  // The ds64 body starts at 20, after the 12-byte file header and the chunk's own 8. Its first 16
  // bytes are the RIFF size and the data size, each 64 bits, little-endian; the frame count after
  // them is left at 0, as the output must show. The head is 80 bytes long, so the RIFF size is 72
  // plus the samples.
  head.replace(12 + 8, 16, Le64(head.size() - 8 + dataBytes) + Le64(dataBytes));
  if (const auto error = dir.WriteSparse("long.wav", head, dataBytes)) {
    GTEST_SKIP() << "no room for a sparse file: " << error.message();
  }
  const Outcome outcome = Info("long.wav");
  EXPECT_EQ(outcome.status, 1);
  // The 268435 in the suggested command is the number of whole seconds that fit in one block:
  // 4294967295 bytes at 16000 bytes a second give 268435.45, rounded down so that no part exceeds
  // the limit.
  EXPECT_TRUE(HasLines(outcome.out, {"ds64 sizes  : RIFF " + std::to_string(head.size() - 8 + dataBytes) +
                                         ", data 5368709120, 0 frames",
                                     "Verdict     : refused: its 5368709120 bytes of samples are more than one sample "
                                     "block holds (4294967295); sox long.wav long-part.wav trim 0 268435 : "
                                     "newfile : restart writes it in parts that one block holds"}));
}

// write refuses it in info's words, with the same way out.
TEST_F(InfoTest, WriteRefusesAnRf64LongerThanABlockWithInfosWayOut) {
  const std::uint64_t dataBytes = std::uint64_t{5} << 30;
  Bytes head = Riff64(kFormat, "");
  head.replace(12 + 8, 16, Le64(head.size() - 8 + dataBytes) + Le64(dataBytes));
  if (const auto error = dir.WriteSparse("long.wav", head, dataBytes)) {
    GTEST_SKIP() << "no room for a sparse file: " << error.message();
  }
  dir.Write("b.wav", CanonicalWave(1, 8000, 16, kData));
  const Outcome outcome = RunTool(dir.path(), "write long.wav b.wav out.wav");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "corvane: long.wav is not a PCM WAVE file: its 5368709120 bytes of samples are more than one "
                         "sample block holds (4294967295); sox long.wav long-part.wav trim 0 268435 : newfile : "
                         "restart writes it in parts that one block holds\n");
}

// Every sample byte is read, as a load reads them, in a window: a file far
// larger than the memory the tool may take is described all the same.
TEST_F(InfoTest, ReadsAFileLargerThanItsMemoryInAWindow) {
#ifdef CORVANE_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime reserves more address space than the limit";
#endif
  // The `string_view` makes this a comparison of characters; two string literals compared with
  // `!=` would compare their addresses.
  if (std::string_view(CORVANE_TOOL_EMULATOR) != "") GTEST_SKIP() << "an emulator reserves more than the limit";
  const std::uint32_t dataBytes = 3u << 29;  // 1.5 GiB, in a sparse file
  // A header for no samples, whose two sizes are then set by hand so that the samples need never
  // be built in the test's memory. In this 44-byte layout the RIFF size is at 4 and counts all but
  // the first 8 bytes, hence 36 plus the data; the data size is at 40. Both still fit in 32 bits,
  // so plain RIFF is enough.
  Bytes head = CanonicalWave(2, 44100, 16, "");
  head.replace(4, 4, Le32(36 + dataBytes));
  head.replace(40, 4, Le32(dataBytes));
  if (const auto error = dir.WriteSparse("long.wav", head, dataBytes)) {
    GTEST_SKIP() << "no room for a sparse file: " << error.message();
  }
  // `ulimit -v` counts in KiB and holds for the shell and what it starts, so the test process
  // itself is not limited. The file is six times the limit: a tool that loaded or mapped it whole
  // would run out of address space, and the status would no longer be 0.
  const Outcome outcome = Info("long.wav", "ulimit -v 262144 &&");  // 256 MiB of address space
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(HasLines(outcome.out, {"Sample data : 1610612736 bytes", "Verdict     : loads as PCM WAVE"}))
      << outcome.out;
}

TEST_F(InfoTest, EachFileInTurnAndStatusOneWhenAnyIsRefused) {
  dir.Write("good.wav", kGood);
  dir.Write("float.wav", Riff(Chunk("fmt ", FormatBody(1, 8000, 32, 3)) + Chunk("data", kData)));
  // The refused file stands in the middle to show that a refusal neither stops the files after it
  // nor is forgotten when the last one loads. Naming `good.wav` twice shows that a repeated name
  // is described again.
  const Outcome outcome = Info("good.wav float.wav good.wav");
  EXPECT_EQ(outcome.status, 1);
  const std::vector<std::string> lines = Lines(outcome.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "File        : good.wav"), 2);
  // Two blank lines for three files means that they separate the descriptions and that none
  // follows the last.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 2);  // between the three
  EXPECT_TRUE(HasLines(outcome.out, {"File        : float.wav"}));
  // The same repeated name without the refused file gives 0, so the status 1 above comes from
  // `float.wav` alone.
  EXPECT_EQ(Info("good.wav good.wav").status, 0);
}

TEST_F(InfoTest, MissingFileIsToldOnStandardError) {
  dir.Write("good.wav", kGood);
  const Outcome outcome = Info("nothing.wav good.wav");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "corvane: cannot open nothing.wav: No such file or directory\n");
  // The first line printed is already that of the second file: one that cannot be opened leaves
  // nothing on standard output, not even a separating blank line, and the files after it are still
  // described.
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')), "File        : good.wav");
}

// Linux lets a folder be opened for reading and fails only the read, so the message must say
// `cannot read` where a missing file gets `cannot open`. Nothing goes to standard output, since no
// description may begin before the read is known to work.
TEST_F(InfoTest, AFolderCannotBeRead) {
  std::filesystem::create_directory(dir.path() / "folder.wav");
  const Outcome outcome = Info("folder.wav");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "corvane: cannot read folder.wav: Is a directory\n");
}

TEST_F(InfoTest, NoFileIsAUsageError) {
  const Outcome outcome = Info("");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  // Only the first line is compared, which leaves the tool free to print more help below it.
  // Status 2 keeps a wrong command line apart from a refused file.
  EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), "corvane: 'info' takes 1 or more files");
}

// A redirected file has a size; a pipe has none, so the reader learns the
// file's end only by reaching it.
TEST_F(InfoTest, DashReadsStandardInputFromAFileOrAPipe) {
  // The pad byte is left out and the RIFF size is given as 36 + 8 + 7 = 51, the length of the
  // whole file, where 43 would be correct. Both `Reader` lines expected below depend on where the
  // file ends, which is just what a pipe does not tell in advance.
  dir.Write("old.wav", Riff(kFormat + Chunk("data", kOdd, false), 36 + 8 + 7));
  const std::vector<std::string> expected = {
      "File        : standard input", "Sample data : 7 bytes",
      "Reader      : met a RIFF size that counts the whole file (51, not 43), as older writers wrote it",
      "Reader      : found no pad byte after the odd-sized `data` chunk at 36: the file ends there",
      "Verdict     : loads as PCM WAVE"};
  // Both runs are held to the same lines, so a pipe must give the same description as a file whose
  // size can be asked for.
  for (const Outcome& outcome : {Info("- < old.wav"), Info("-", "cat old.wav |")}) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(HasLines(outcome.out, expected));
  }
}

TEST_F(InfoTest, LoadsNoAudioLibrary) {
  dir.Write("good.wav", kGood);
  // The dynamic loader names each library it looks for, on stderr.
  const Outcome outcome = Info("good.wav", "LD_DEBUG=libs");
  EXPECT_EQ(outcome.status, 0);
  // This guards the check after it: if the loader printed no trace, the search for `libasound`
  // would find nothing and pass without having tested anything.
  EXPECT_NE(outcome.err.find("find library="), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find("libasound"), std::string::npos) << outcome.err;
}

// Files from tools no one here wrote, as those tools make them.
struct Made {
  const char* name;
  // The program looked for before the row runs. A missing one skips the row, but one that is
  // present and fails to make its file fails the test.
  const char* tool;
  std::string make;  // writes in.wav
  int status;
  std::vector<std::string> lines;
};
void PrintTo(const Made& c, std::ostream* os) { *os << c.name; }

class MadeInfoTest : public InfoTest, public ::testing::WithParamInterface<Made> {};

TEST_P(MadeInfoTest, SaysWhatTheReaderSees) {
  if (!HaveTool(GetParam().tool)) GTEST_SKIP() << GetParam().tool << " is not installed";
  // The redirection binds only to the last command of the line, so `make` should stay a single
  // command if its chatter is to be kept out of the test log. The assertion ends the test here on
  // failure, since there would be no `in.wav` to describe.
  ASSERT_TRUE(Shell("cd '" + dir.path().string() + "' && " + GetParam().make + " >/dev/null 2>&1"));
  const Outcome outcome = Info("in.wav");
  EXPECT_EQ(outcome.status, GetParam().status);
  EXPECT_TRUE(HasLines(outcome.out, GetParam().lines));
}

// 6000 bytes at 3 bytes a sample and 2 channels are 1000 frames of 6 bytes, 0.125 s at 8000 Hz.
// The script stands in double quotes for the shell, so its own strings use single quotes.
const std::string kPython24Bit =
    "python3 -c \"import wave; w=wave.open('in.wav','wb'); w.setnchannels(2); w.setsampwidth(3); "
    "w.setframerate(8000); w.writeframes(bytes(i%256 for i in range(6000))); w.close()\"";
// 1001 one-byte samples give an odd data chunk. Python's writer adds no pad byte after it, so this
// is a real file for the case that `PadByteMissing` crafts by hand.
const std::string kPythonOdd8Bit =
    "python3 -c \"import wave; w=wave.open('in.wav','wb'); w.setnchannels(1); w.setsampwidth(1); "
    "w.setframerate(11025); w.writeframes(bytes(i%256 for i in range(1001))); w.close()\"";

INSTANTIATE_TEST_SUITE_P(
    Tools, MadeInfoTest,
    ::testing::Values(
        Made{"SoxMono16", "sox", "sox -n -r 22050 -c 1 -b 16 in.wav synth 0.2 sine 440", 0,
             {"Channels    : 1", "Sample rate : 22050 Hz", "Bits        : 16", "Sample data : 8820 bytes",
              "Duration    : 0:00.200 (4410 frames)", "Chunk       : data at 36: 8820 bytes declared, 8820 present",
              "Verdict     : loads as PCM WAVE"}},
        Made{"SoxThreeChannelsIsExtensible", "sox", "sox -n -r 22050 -c 3 -b 16 in.wav synth 0.1 sine 440", 0,
             {"Channels    : 3", "Sub-format  : 1 (PCM)",
              "Reader      : read WAVE_FORMAT_EXTENSIBLE with the PCM sub-format as plain PCM in 16-bit containers",
              "Verdict     : loads as PCM WAVE"}},
        Made{"Sox24BitIsExtensible", "sox", "sox -n -r 22050 -c 1 -b 24 in.wav synth 0.1 sine 440", 0,
             {"Bits        : 24", "Sub-format  : 1 (PCM)",
              "Verdict     : loads, but is not mixed: the mix takes 8- or 16-bit samples; sox in.wav -b 16 in-16bit.wav "
                 "writes a 16-bit copy that is"}},
        Made{"SoxFloat", "sox", "sox -n -r 22050 -c 1 -e floating-point -b 32 in.wav synth 0.1 sine 440", 1,
             {"Format tag  : 3 (floating-point)", "Verdict     : refused: format tag 3 is floating-point, not PCM; sox in.wav -b 16 in-16bit.wav writes a plain PCM copy"}},
        Made{"FfmpegWithList", "ffmpeg",
             "ffmpeg -f lavfi -i 'sine=frequency=330:duration=0.3:sample_rate=48000' -ac 2 -c:a pcm_s16le in.wav", 0,
             {"Channels    : 2", "Chunk       : LIST at 36: 26 bytes declared, 26 present",
              "Chunk       : data at 70: 57600 bytes declared, 57600 present", "Verdict     : loads as PCM WAVE"}},
        Made{"FfmpegRf64AutoPutsJunkFirst", "ffmpeg",
             "ffmpeg -f lavfi -i 'sine=duration=0.1:sample_rate=8000' -c:a pcm_s16le -rf64 auto in.wav", 0,
             {"Reader      : skipped the `JUNK` chunk at 12 before the format chunk",
              "Chunk       : fmt  at 48: 16 bytes declared, 16 present", "Verdict     : loads as PCM WAVE"}},
        Made{"FfmpegRf64Always", "ffmpeg",
             "ffmpeg -f lavfi -i 'sine=duration=0.1:sample_rate=8000' -c:a pcm_s16le -rf64 always in.wav", 0,
             {"ds64 sizes  : RIFF 1706, data 1600, 800 frames",
              "Chunk       : data at 106: 4294967295 bytes declared (1600 in ds64), 1600 present",
              "Reader      : took the size of the `data` chunk at 106 from the ds64 chunk: 1600",
              "Sample data : 1600 bytes", "Verdict     : loads as PCM WAVE"}},
        Made{"PythonWave24Bit", "python3", kPython24Bit, 0,
             {"Bits        : 24", "Block align : 6 (as stored)", "Duration    : 0:00.125 (1000 frames)",
              "Verdict     : loads, but is not mixed: the mix takes 8- or 16-bit samples; sox in.wav -b 16 in-16bit.wav "
                 "writes a 16-bit copy that is"}},
        Made{"PythonWaveOdd8Bit", "python3", kPythonOdd8Bit, 0,
             {"Sample data : 1001 bytes",
              "Reader      : found no pad byte after the odd-sized `data` chunk at 36: the file ends there",
              "Verdict     : loads as PCM WAVE"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::test
