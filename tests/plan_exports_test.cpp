// The job's exports as a host meets them: CorvaneVersion, CorvaneMix with a
// plan and an outcome, and the batch. Each file and reason a host branches
// on, the size a message needs, structs of other sizes, the stop flag, and
// many threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "corvane.h"
#include "module_library.h"
#include "test_files.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The pointer types are taken from the header's declarations, so a changed signature shows up when
// the calls are compiled. The addresses are looked up by name at run time in SetUpTestSuite.
struct Functions {
  decltype(&CorvaneVersion) version = nullptr;
  decltype(&CorvaneMix) mix = nullptr;
  decltype(&CorvaneWriteReport) writeReport = nullptr;
  decltype(&CorvaneBatchNew) batchNew = nullptr;
  decltype(&CorvaneBatchAdd) batchAdd = nullptr;
  decltype(&CorvaneBatchRun) batchRun = nullptr;
  decltype(&CorvaneBatchFree) batchFree = nullptr;
  decltype(&CorvaneBatchAddWithPlan) batchAddWithPlan = nullptr;
};

// A plan or an outcome zeroed past the fields given, as a C host makes them.
CorvanePlan PlanOf(std::size_t size, int convert = 0, int words = 0, const volatile int* stop = nullptr) {
  CorvanePlan plan{};
  plan.size = size;
  plan.convert = convert;
  plan.words = words;
  plan.stop = stop;
  return plan;
}

// The size tells the library how far it may write. A test passes the offset of a field to make an
// outcome that ends just before it.
CorvaneOutcome NewOutcome(std::size_t size = sizeof(CorvaneOutcome)) {
  CorvaneOutcome outcome{};
  outcome.size = size;
  return outcome;
}

// An outcome whose fields the library must set.
CorvaneOutcome Unset() {
  CorvaneOutcome outcome = NewOutcome();
  // With -1 in the three codes, one that the library left alone is told from one it set to zero.
  // The message length starts at zero.
  outcome.status = outcome.file = outcome.reason = -1;
  return outcome;
}

// The returned status is kept beside the outcome's own, so that a test can hold the two to each
// other.
struct Mixed {
  int status;
  CorvaneOutcome outcome;
  std::string message;
};

// Masking with 0xFFFF turns a negative sample into its two's complement bits: -30000 becomes
// 0x8AD0.
const Bytes kLoud = Le16(10000) + Le16(0xFFFF & -30000) + Le16(16383) + Le16(100);
const Bytes kOther = Le16(10000) + Le16(0) + Le16(16384) + Le16(0x8000);
// The bytes expected of a mix without controls. 16383 and 16384 reach 32767, the top of the 16-bit
// range, but 100 and -32768 give -32768 and not their plain sum of -32668, so these values cannot
// be worked out again by adding alone.
const Bytes kMixed = Le16(20000) + Le16(0xFFFF & -30000) + Le16(32767) + Le16(0x8000);
const Bytes kFirst = CanonicalWave(1, 44100, 16, kLoud);
const Bytes kSecond = CanonicalWave(1, 44100, 16, kOther);
// Text that is no WAVE file: a test that still finds it in the output knows that the file was not
// replaced.
const Bytes kOld = "the old output";

// The function table is shared by all the tests, while the folder belongs to the fixture object,
// which GoogleTest makes anew for each test, so file names can be used again freely.
class PlanExportsTest : public ::testing::Test {
 protected:
  // This runs again for each suite derived from the fixture, but the library is a function-local
  // static, so it is loaded once and the addresses stay good until the process ends. A failed load
  // returns here, before any lookup.
  static void SetUpTestSuite() {
    SilenceSoundOutput();
    static ModuleLibrary library(CORVANE_MODULE_PATH);
    ASSERT_TRUE(library.loaded()) << library.error();
    // The name in quotes and the type must be changed together, because a looked-up address
    // carries no type for the compiler to check.
    f.version = library.Function<decltype(&CorvaneVersion)>("CorvaneVersion");
    f.mix = library.Function<decltype(&CorvaneMix)>("CorvaneMix");
    f.writeReport = library.Function<decltype(&CorvaneWriteReport)>("CorvaneWriteReport");
    f.batchNew = library.Function<decltype(&CorvaneBatchNew)>("CorvaneBatchNew");
    f.batchAdd = library.Function<decltype(&CorvaneBatchAdd)>("CorvaneBatchAdd");
    f.batchRun = library.Function<decltype(&CorvaneBatchRun)>("CorvaneBatchRun");
    f.batchFree = library.Function<decltype(&CorvaneBatchFree)>("CorvaneBatchFree");
    f.batchAddWithPlan = library.Function<decltype(&CorvaneBatchAddWithPlan)>("CorvaneBatchAddWithPlan");
    // The pointers have different types, so they are cast to void* to be checked in one list. A
    // missing export stops the suite here and not by a call through null in a test.
    for (void* function : {reinterpret_cast<void*>(f.version), reinterpret_cast<void*>(f.mix),
                           reinterpret_cast<void*>(f.writeReport), reinterpret_cast<void*>(f.batchNew),
                           reinterpret_cast<void*>(f.batchAdd), reinterpret_cast<void*>(f.batchRun),
                           reinterpret_cast<void*>(f.batchFree), reinterpret_cast<void*>(f.batchAddWithPlan)}) {
      ASSERT_NE(function, nullptr);
    }
  }

  std::string Name(const std::string& name) const {
    // Going through u8path and u8string keeps the name in UTF-8 whatever the platform's own path
    // encoding is. The char8_t text is then copied into the plain string that the exports take.
    const std::u8string text = (dir.path() / fs::u8path(name)).u8string();
    return std::string(text.begin(), text.end());
  }

  // A null output asks for playing instead of writing, and a null plan for the defaults.
  static Mixed Mix(const std::string& first, const std::string& second, const char* output,
                   const CorvanePlan* plan = nullptr) {
    Mixed mixed{0, Unset(), ""};
    char message[4096];
    // The outcome goes in with its codes at -1, so what the tests read back from them was set by
    // this call.
    mixed.status = f.mix(first.c_str(), second.c_str(), output, plan, &mixed.outcome, message, sizeof message);
    mixed.message = message;
    return mixed;
  }

  static inline Functions f;
  TempDir dir;
};

TEST_F(PlanExportsTest, VersionIsTheProjects) {
  // The first check compares the text, the second the two addresses, so a version built anew in
  // another buffer for each call would fail it.
  EXPECT_STREQ(f.version(), CORVANE_VERSION);
  EXPECT_EQ(f.version(), f.version());  // a static string
}

// One row of the table, with three kinds of input file: empty bytes write no file, a single space
// writes a file with no bytes in it, and anything else is written as given.
struct ReasonCase {
  const char* name;
  Bytes first;  // empty: no such file
  Bytes second;
  const char* output;  // in the folder; null: play
  int status;
  int file;
  int reason;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it, a
// failure would show the struct's raw bytes.
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

// Mono at 44,100 Hz like kFirst, but with format tag 3, so it is the tag that is refused.
const Bytes kFloat = Riff(Chunk("fmt ", FormatBody(1, 44100, 32, 3)) + Chunk("data", Pattern(16)));

// A fault in SECOND leaves FIRST written alone and gives UNMIXED, while a fault in FIRST, the
// output or the device gives FAILED. The exception is a width that cannot be mixed: FIRST is
// named, yet it is still written. The rows copy the byte constants above, so those must stay
// defined before this table.
const ReasonCase kReasonCases[] = {
    {"Mixed", kFirst, kSecond, "out.wav", CORVANE_MIXED, CORVANE_FILE_NONE, CORVANE_REASON_NONE},
    {"SecondMissing", kFirst, "", "out.wav", CORVANE_UNMIXED, CORVANE_FILE_SECOND, CORVANE_REASON_MISSING},
    {"SecondNotWave", kFirst, Pattern(100), "out.wav", CORVANE_UNMIXED, CORVANE_FILE_SECOND, CORVANE_REASON_NOT_WAVE},
    {"SecondNotPcm", kFirst, kFloat, "out.wav", CORVANE_UNMIXED, CORVANE_FILE_SECOND, CORVANE_REASON_NOT_PCM},
    {"FormatsDiffer", kFirst, CanonicalWave(2, 44100, 16, kOther), "out.wav", CORVANE_UNMIXED, CORVANE_FILE_SECOND,
     CORVANE_REASON_FORMATS_DIFFER},
    {"WidthNotMixed", CanonicalWave(1, 8000, 24, Pattern(6)), CanonicalWave(1, 8000, 24, Pattern(6)), "out.wav",
     CORVANE_UNMIXED, CORVANE_FILE_FIRST, CORVANE_REASON_WIDTH_NOT_MIXED},
    {"FirstMissing", "", kSecond, "out.wav", CORVANE_FAILED, CORVANE_FILE_FIRST, CORVANE_REASON_MISSING},
    {"FirstNotPcm", kFloat, kSecond, "out.wav", CORVANE_FAILED, CORVANE_FILE_FIRST, CORVANE_REASON_NOT_PCM},
    {"FirstEmpty", " ", kSecond, "out.wav", CORVANE_FAILED, CORVANE_FILE_FIRST, CORVANE_REASON_NOT_WAVE},
    {"OutputFolderMissing", kFirst, kSecond, "none/out.wav", CORVANE_FAILED, CORVANE_FILE_OUTPUT,
     CORVANE_REASON_WRITE_ERROR},
    {"OutputIsAFolder", kFirst, kSecond, ".", CORVANE_FAILED, CORVANE_FILE_OUTPUT, CORVANE_REASON_WRITE_ERROR},
    {"NoDevice", kFirst, kSecond, nullptr, CORVANE_FAILED, CORVANE_FILE_DEVICE, CORVANE_REASON_NO_DEVICE},
};

// The fixture comes first for its functions and folder, and the interface adds GetParam without a
// second fixture base.
class ReasonTest : public PlanExportsTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ReasonTest, SaysWhichFileAndWhyWithTheReportsWords) {
  const ReasonCase& c = GetParam();
  // The single space stands for a file that exists but is empty, which is reported as not a WAVE
  // file rather than as missing.
  if (!c.first.empty()) dir.Write("first.wav", c.first == " " ? "" : c.first);
  if (!c.second.empty()) dir.Write("second.wav", c.second);
  // The string is kept in a variable because its c_str() is handed on and must outlive the call.
  const std::string output = c.output != nullptr ? Name(c.output) : "";
  const Mixed mixed = Mix(Name("first.wav"), Name("second.wav"), c.output != nullptr ? output.c_str() : nullptr);
  EXPECT_EQ(mixed.status, c.status) << mixed.message;
  EXPECT_EQ(mixed.outcome.status, c.status);
  EXPECT_EQ(mixed.outcome.file, c.file) << mixed.message;
  EXPECT_EQ(mixed.outcome.reason, c.reason) << mixed.message;
  // The length leaves out the closing NUL. A message cut by the 4096-byte buffer would fail here
  // too.
  EXPECT_EQ(mixed.outcome.messageLength, mixed.message.size());
  // A message is given exactly when the pair was not mixed.
  EXPECT_EQ(mixed.message.empty(), c.status == CORVANE_MIXED) << mixed.message;
  if (c.output != nullptr) {
    // The words of the report that the tool's words are held to.
    if (fs::is_regular_file(output)) fs::remove(output);
    char message[4096];
    // The same three names go through the other export, which must return the same status and,
    // below, the same words to the letter. Playing is left out, since this call is given an output
    // file.
    EXPECT_EQ(f.writeReport(Name("first.wav").c_str(), Name("second.wav").c_str(), output.c_str(), message,
                            sizeof message),
              c.status);
    EXPECT_EQ(mixed.message, message);
  }
}

// The case's name becomes part of the test's name, so the names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ReasonTest, ::testing::ValuesIn(kReasonCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlanExportsTest, NamesThatNameNoFileAreBadNames) {
  dir.Write("first.wav", kFirst);
  // A SECOND that does not exist leaves FIRST written unmixed, but an empty name fails the whole
  // call.
  const Mixed empty = Mix(Name("first.wav"), "", Name("out.wav").c_str());
  EXPECT_EQ(empty.status, CORVANE_FAILED);
  EXPECT_EQ(empty.outcome.file, CORVANE_FILE_SECOND);
  EXPECT_EQ(empty.outcome.reason, CORVANE_REASON_BAD_NAME);
  EXPECT_EQ(empty.message, "an empty name is not a file");
  // The bytes 0xFF and 0xFE occur in no UTF-8 text, so this name cannot be turned into UTF-16.
  const Mixed notUtf8 = Mix(Name("first.wav"), Name("first.wav"), "\xff\xfe/out.wav");
  // The output is blamed on each platform, but the reason is checked just on Windows, since
  // elsewhere a file name may hold these bytes and the call can fail for another reason.
  EXPECT_EQ(notUtf8.outcome.file, CORVANE_FILE_OUTPUT);
#ifdef _WIN32
  EXPECT_EQ(notUtf8.outcome.reason, CORVANE_REASON_BAD_NAME);
#endif
}

TEST_F(PlanExportsTest, PlainWordsNameNoCommand) {
  dir.Write("first.wav", kFirst);
  dir.Write("float.wav", kFloat);
  dir.Write("stereo.wav", CanonicalWave(2, 44100, 16, kOther));
  CorvanePlan plain{};
  plain.size = sizeof plain;
  // The three calls below each bring out a different message: a SECOND that is not PCM, formats
  // that differ, and no device to play on.
  plain.words = CORVANE_WORDS_PLAIN;
  const Mixed notPcm = Mix(Name("first.wav"), Name("float.wav"), Name("out.wav").c_str(), &plain);
  EXPECT_EQ(notPcm.message, Name("float.wav") + " is not a PCM WAVE file: format tag 3 is floating-point, not PCM; " +
                                Name("first.wav") + " is written unmixed");
  const Mixed differ = Mix(Name("first.wav"), Name("stereo.wav"), Name("out.wav").c_str(), &plain);
  EXPECT_EQ(differ.message, Name("stereo.wav") + " is 44100 Hz stereo 16-bit, " + Name("first.wav") +
                                " is 44100 Hz mono 16-bit; " + Name("first.wav") + " is written unmixed");
  const Mixed device = Mix(Name("first.wav"), Name("first.wav"), nullptr, &plain);
  EXPECT_EQ(device.message, "no audio output device");
  // Besides the exact texts above, no message may name sox or hold a backquote, the mark of a
  // quoted command.
  for (const Mixed* told : {&notPcm, &differ, &device}) {
    EXPECT_EQ(told->message.find("sox"), std::string::npos) << told->message;
    EXPECT_EQ(told->message.find('`'), std::string::npos) << told->message;
  }
}

TEST_F(PlanExportsTest, MessageLengthIsTheWholeMessageWhateverTheBuffer) {
  dir.Write("first.wav", kFirst);
  const std::string first = Name("first.wav");
  // The full text, taken with a large buffer. The calls below repeat the same names, because the
  // message holds paths and its length depends on them.
  const std::string whole = Mix(first, Name("none.wav"), Name("out.wav").c_str()).message;
  ASSERT_GT(whole.size(), 20u);
  // The sizes are no buffer at all, room for the NUL alone, a cut in the middle, one byte too few,
  // and an exact fit.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{8}, whole.size(), whole.size() + 1}) {
    CorvaneOutcome outcome = NewOutcome();
    // One byte more than the library is told of is kept as a guard, and it must still be 'x' after
    // the call.
    std::vector<char> message(size + 1, 'x');
    f.mix(first.c_str(), Name("none.wav").c_str(), Name("out.wav").c_str(), nullptr, &outcome,
          size == 0 ? nullptr : message.data(), size);
    EXPECT_EQ(outcome.messageLength, whole.size()) << size;
    if (size > 0) {
      // The NUL takes one place of the buffer, so a size of 8 holds seven characters of the
      // message.
      EXPECT_EQ(std::string(message.data()), whole.substr(0, size - 1)) << size;
    }
    EXPECT_EQ(message[size], 'x') << "written past the buffer of " << size;
  }
  // Called again with more than the length, the host has it all.
  CorvaneOutcome outcome = NewOutcome();
  // Asking for the length alone is still a call that mixes and returns the mix's status, so a host
  // that asks first does the work twice.
  EXPECT_EQ(f.mix(first.c_str(), Name("none.wav").c_str(), Name("out.wav").c_str(), nullptr, &outcome, nullptr, 0),
            CORVANE_UNMIXED);
  // One more byte than the length, for the NUL. This second call also shows that the outcome may
  // be null.
  std::vector<char> message(outcome.messageLength + 1);
  f.mix(first.c_str(), Name("none.wav").c_str(), Name("out.wav").c_str(), nullptr, nullptr, message.data(),
        message.size());
  EXPECT_EQ(std::string(message.data()), whole);
}

// A plan from a host built against another header: shorter structs take the
// defaults, longer ones are taken while what this library does not know is
// zero, and anything else is refused before any file is touched.
TEST_F(PlanExportsTest, PlansOfOtherSizes) {
  dir.Write("first.wav", kFirst);
  dir.Write("second.wav", kSecond);
  const std::string first = Name("first.wav"), second = Name("second.wav");
  // The plan is the first member, so a pointer to it is also the start of the longer struct, and a
  // size of sizeof(Longer) brings the later field within the library's reach.
  struct Longer {
    CorvanePlan plan;
    long long later;
  };
  const auto run = [&](const CorvanePlan* plan) {
    // The old bytes are put back before each call, so what is read afterwards is the work of this
    // plan alone.
    dir.Write("out.wav", kOld);
    const Mixed mixed = Mix(first, second, Name("out.wav").c_str(), plan);
    return std::pair{mixed, ReadAll(dir.path() / "out.wav")};
  };
  // A words value of 7 is refused further down when the size covers it, so a mix here shows that
  // the size is obeyed.
  const CorvanePlan sizeOnly = PlanOf(sizeof(size_t), 7, 7);  // the fields past its size are not read
  const Longer longerZero{PlanOf(sizeof(Longer)), 0};
  for (const CorvanePlan* plan : {static_cast<const CorvanePlan*>(nullptr), &sizeOnly, &longerZero.plan}) {
    const auto [mixed, written] = run(plan);
    EXPECT_EQ(mixed.status, CORVANE_MIXED) << mixed.message;
    EXPECT_EQ(written, CanonicalWave(1, 44100, 16, kMixed));
  }
  // The three refused plans have a size that does not even cover the size field, an unknown value
  // in a known field, and a value of 1 in a field past the known ones.
  const CorvanePlan noSize = PlanOf(0);
  const CorvanePlan badWords = PlanOf(sizeof(CorvanePlan), 0, 7);
  const Longer longerSet{PlanOf(sizeof(Longer)), 1};
  for (const CorvanePlan* plan : {&noSize, &badWords, &longerSet.plan}) {
    const auto [mixed, written] = run(plan);
    EXPECT_EQ(mixed.status, CORVANE_USAGE);
    EXPECT_EQ(mixed.outcome.reason, CORVANE_REASON_BAD_PLAN);
    EXPECT_FALSE(mixed.message.empty());
    // A refused plan must come before the output is opened, or the old bytes would be gone.
    EXPECT_EQ(written, kOld);
  }
  // An outcome that ends early is filled as far as it reaches.
  struct {
    CorvaneOutcome outcome;
  } shortOutcome{NewOutcome(offsetof(CorvaneOutcome, file))};
  // The size ends before file, so file, reason and the length lie out of reach. The marks of -1
  // and 99 show whether the library wrote there all the same.
  shortOutcome.outcome.file = shortOutcome.outcome.reason = -1;
  shortOutcome.outcome.messageLength = 99;
  EXPECT_EQ(f.mix(first.c_str(), Name("none.wav").c_str(), Name("out.wav").c_str(), nullptr, &shortOutcome.outcome,
                  nullptr, 0),
            CORVANE_UNMIXED);
  EXPECT_EQ(shortOutcome.outcome.status, CORVANE_UNMIXED);
  EXPECT_EQ(shortOutcome.outcome.file, -1);
  EXPECT_EQ(shortOutcome.outcome.messageLength, 99u);
}

// The controls as the tool takes them: refused in the same words, and what
// the mix did told in the outcome (the numbers are held to numpy through the tool).
TEST_F(PlanExportsTest, ControlsAreTakenAndToldInTheOutcome) {
  const std::string first = dir.Write("first.wav", kFirst).string();
  // Two frames against FIRST's four, so a looped SECOND returns to its start once.
  const std::string second = dir.Write("second.wav", CanonicalWave(1, 44100, 16, Le16(1000) + Le16(2000))).string();
  const std::string silent = dir.Write("silent.wav", CanonicalWave(1, 44100, 16, Le16(0) + Le16(0))).string();
  // A null text leaves that control unset, so each row tries one thing on its own, apart from the
  // first, which sets gain, loop and rule together.
  struct Case {
    const char* gain;
    const char* snr;
    const char* at;
    int loop;
    int rule;
    const std::string* second;
    int status;
    int file;
    int reason;
    const char* words;  // in the message
    double gainDb;
    unsigned long long loops;
  };
  // The time 0.0001 s at 44,100 Hz is 4.41 frames, so frame 4, which is just past FIRST's four
  // frames 0..3: nothing is placed, and FIRST is the file named. A silent SECOND has no level that
  // a gain could bring to 10 dB. The last three rows hold values out of range and name no file.
  const Case cases[] = {
      {"-6", nullptr, nullptr, 1, CORVANE_RULE_ADD, &second, CORVANE_MIXED, CORVANE_FILE_NONE, CORVANE_REASON_NONE, "",
       -6, 1},
      {nullptr, nullptr, "0.0001", 0, 0, &second, CORVANE_UNMIXED, CORVANE_FILE_FIRST, CORVANE_REASON_NOT_PLACED,
       "past the end of", 0, 0},
      {nullptr, "10", nullptr, 0, 0, &silent, CORVANE_UNMIXED, CORVANE_FILE_SECOND, CORVANE_REASON_SILENT,
       "silent.wav is silent", 0, 0},
      {"61", nullptr, nullptr, 0, 0, &second, CORVANE_USAGE, CORVANE_FILE_NONE, CORVANE_REASON_BAD_PLAN,
       "CorvanePlan.gain takes decibels from -120 to 60", 0, 0},
      {nullptr, "1:0", nullptr, 0, 0, &second, CORVANE_USAGE, CORVANE_FILE_NONE, CORVANE_REASON_BAD_PLAN,
       "CorvanePlan.snr takes", 0, 0},
      {nullptr, nullptr, nullptr, 0, 7, &second, CORVANE_USAGE, CORVANE_FILE_NONE, CORVANE_REASON_BAD_PLAN,
       "CorvanePlan.rule must be", 0, 0},
  };
  for (const Case& c : cases) {
    // A new plan for each row, so no control is left over from the row before.
    CorvanePlan plan = PlanOf(sizeof(CorvanePlan));
    plan.gain = c.gain;
    plan.snr = c.snr;
    plan.at = c.at;
    plan.loop = c.loop;
    plan.rule = c.rule;
    const Mixed mixed = Mix(first, *c.second, Name("out.wav").c_str(), &plan);
    const std::string what = std::string(c.words) + (c.gain ? c.gain : "");
    EXPECT_EQ(mixed.status, c.status) << what << ": " << mixed.message;
    EXPECT_EQ(mixed.outcome.file, c.file) << what;
    EXPECT_EQ(mixed.outcome.reason, c.reason) << what;
    // For the mixed row the expected words are empty, and empty text is found in any message, so
    // this check says nothing there.
    EXPECT_NE(mixed.message.find(c.words), std::string::npos) << what << ": " << mixed.message;
    if (c.status != CORVANE_MIXED) continue;
    EXPECT_EQ(mixed.outcome.gainDb, c.gainDb);
    EXPECT_EQ(mixed.outcome.loops, c.loops);
    // The mixed row asks for a gain and no SNR, and the SNR is then told as NaN. It needs isnan,
    // since NaN does not equal itself.
    EXPECT_TRUE(std::isnan(mixed.outcome.snrDb));
  }
  // A host of the older, smaller outcome has none of the new fields written.
  struct {
    // This size ends just before gainDb, as if the struct had no such field.
    CorvaneOutcome outcome;
  } older{NewOutcome(offsetof(CorvaneOutcome, gainDb))};
  older.outcome.gainDb = 99;
  CorvanePlan plan = PlanOf(sizeof(CorvanePlan));
  // The plan does set a gain, so the library has a value of -6 that it could write over the 99.
  plan.gain = "-6";
  EXPECT_EQ(f.mix(first.c_str(), second.c_str(), Name("out.wav").c_str(), &plan, &older.outcome, nullptr, 0),
            CORVANE_MIXED);
  EXPECT_EQ(older.outcome.gainDb, 99);
}

TEST_F(PlanExportsTest, StopSetBeforeTouchesNothing) {
  dir.Write("first.wav", kFirst);
  dir.Write("out.wav", kOld);
  // The flag is set before the call, so the mix must notice it before it opens the output. Unlike
  // a stopped batch, a stopped single mix returns FAILED.
  volatile int stop = 1;
  CorvanePlan plan{};
  plan.size = sizeof plan;
  plan.stop = &stop;
  const Mixed mixed = Mix(Name("first.wav"), Name("first.wav"), Name("out.wav").c_str(), &plan);
  EXPECT_EQ(mixed.status, CORVANE_FAILED);
  EXPECT_EQ(mixed.outcome.reason, CORVANE_REASON_INTERRUPTED);
  EXPECT_EQ(ReadAll(dir.path() / "out.wav"), kOld);
}

TEST_F(PlanExportsTest, ManyThreadsMixAtOnce) {
  dir.Write("first.wav", kFirst);
  dir.Write("second.wav", kSecond);
  std::vector<std::thread> threads;
  // The threads just count their right results, and the test checks the total once they are done.
  std::atomic<int> right{0};
  for (int i = 0; i < 16; ++i) {
    // The index is captured by value, because the loop changes i while the threads run.
    threads.emplace_back([&, i] {
      const std::string output = Name("out" + std::to_string(i) + ".wav");
      const Mixed mixed = Mix(Name("first.wav"), Name(i % 2 ? "second.wav" : "none.wav"), output.c_str());
      // Odd threads have a SECOND and mix; even ones name a missing file and get FIRST alone. Both
      // paths therefore run at the same time on shared inputs, each with an output of its own.
      if (mixed.status == (i % 2 ? CORVANE_MIXED : CORVANE_UNMIXED)) ++right;
    });
  }
  // The outputs are read after all the threads have ended, so no file is seen half written.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(right.load(), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(ReadAll(dir.path() / ("out" + std::to_string(i) + ".wav")),
              i % 2 ? CanonicalWave(1, 44100, 16, kMixed) : kFirst);
  }
}

// ---- The batch ----

struct Done {
  // The pair's place in the order of adding. Tests go by this and not by the place in the list of
  // calls, which can differ.
  std::size_t index;
  int status;
  int file;
  int reason;
  int upToDate;
  std::string message;
};

// What a callback has to share with its test. The mutex guards the list, the counter is atomic,
// and stop stays null unless a test wants the first finished pair to raise the flag.
struct Heard {
  std::mutex mutex;
  std::vector<Done> pairs;
  std::atomic<int> calls{0};
  volatile int* stop = nullptr;
};

void CORVANE_CALL Hear(void* context, size_t index, const CorvaneOutcome* outcome, int upToDate, const char* message) {
  auto* heard = static_cast<Heard*>(context);
  std::lock_guard lock(heard->mutex);
  // The codes and the text are copied out, so nothing here points into the library's memory once
  // the callback returns.
  heard->pairs.push_back({index, outcome->status, outcome->file, outcome->reason, upToDate, message});
  ++heard->calls;
  // The pair is recorded before the flag is raised, so the one that stops the batch is itself
  // among those heard.
  if (heard->stop != nullptr) __atomic_store_n(heard->stop, 1, __ATOMIC_RELAXED);  // as a host's other thread would
}

struct Ran {
  int status;
  CorvaneBatchCounts counts;
  CorvaneOutcome outcome;
  std::string message;
};

class BatchExportsTest : public PlanExportsTest {
 protected:
  Ran Run(CorvaneBatch* batch, const CorvaneBatchOptions* options, Heard* heard = nullptr) {
    // The counts start at 9, so a count of zero in a test is one that the library wrote.
    Ran ran{0, {sizeof(CorvaneBatchCounts), 9, 9, 9, 9}, Unset(), ""};
    char message[4096];
    // Without a listener both the callback and its context are null, which the library must
    // accept.
    ran.status = f.batchRun(batch, options, heard != nullptr ? Hear : nullptr, heard, &ran.counts, &ran.outcome,
                            message, sizeof message);
    ran.message = message;
    return ran;
  }
};

TEST_F(BatchExportsTest, MixesEachPairAsAWriteWould) {
  dir.Write("first.wav", kFirst);
  dir.Write("second.wav", kSecond);
  dir.Write("stereo.wav", CanonicalWave(2, 44100, 16, kOther));
  CorvaneBatch* batch = f.batchNew(nullptr);
  ASSERT_NE(batch, nullptr);
  // Read with the next line, the pairs are one that mixes, one whose formats differ, one whose
  // FIRST is missing, and another that mixes.
  const std::string seconds[] = {"second.wav", "stereo.wav", "second.wav", "second.wav"};
  const std::string firsts[] = {"first.wav", "first.wav", "none.wav", "first.wav"};
  for (int i = 0; i < 4; ++i) {
    // CORVANE_MIXED here means that the pair was taken. A missing FIRST is not refused at this
    // point but reported for its pair when the batch runs.
    ASSERT_EQ(f.batchAdd(batch, Name(firsts[i]).c_str(), Name(seconds[i]).c_str(),
                         Name("out" + std::to_string(i) + ".wav").c_str()),
              CORVANE_MIXED);
  }
  const CorvaneBatchOptions options{sizeof options, 3, 0, 0, 0};
  Heard heard;
  const Ran ran = Run(batch, &options, &heard);
  f.batchFree(batch);
  // One failed pair makes the whole batch FAILED, although the other three outputs are written.
  EXPECT_EQ(ran.status, CORVANE_FAILED);
  EXPECT_EQ(ran.counts.written, 2u);
  EXPECT_EQ(ran.counts.unmixed, 1u);
  EXPECT_EQ(ran.counts.failed, 1u);
  EXPECT_EQ(ran.counts.upToDate, 0u);
  // A count of zero is left out of the words: nothing is said of pairs up to date.
  EXPECT_EQ(ran.message, "2 written, 1 unmixed, 1 failed");
  EXPECT_EQ(ran.outcome.messageLength, ran.message.size());
  ASSERT_EQ(heard.pairs.size(), 4u);
  for (const Done& done : heard.pairs) {
    // The words of the same pair as a write.
    char message[4096];
    const std::string output = Name("check.wav");
    // The pair is written again to a file of its own, so the batch's outputs stay as they were for
    // the checks below.
    const int status = f.writeReport(Name(firsts[done.index]).c_str(), Name(seconds[done.index]).c_str(),
                                     output.c_str(), message, sizeof message);
    EXPECT_EQ(done.status, status) << done.index;
    EXPECT_EQ(done.message, std::string(message)) << done.index;
    EXPECT_EQ(done.upToDate, 0);
  }
  EXPECT_EQ(ReadAll(dir.path() / "out0.wav"), CanonicalWave(1, 44100, 16, kMixed));
  EXPECT_EQ(ReadAll(dir.path() / "out1.wav"), kFirst);
  // A pair that fails leaves no output behind, whereas the unmixed one holds FIRST's bytes.
  EXPECT_FALSE(fs::exists(dir.path() / "out2.wav"));
}

// A pair's own plan makes the bytes CorvaneMix makes with it; one out of range is refused at once.
TEST_F(BatchExportsTest, APairsOwnPlanIsItsMix) {
  const std::string first = dir.Write("first.wav", kFirst).string();
  const std::string second = dir.Write("second.wav", kSecond).string();
  CorvanePlan own = PlanOf(sizeof(CorvanePlan));
  own.gain = "-6";
  // At 44,100 Hz this is 0.882 of a frame, so SECOND starts on frame 1.
  own.at = "0.00002";
  own.loop = 1;
  CorvaneBatch* batch = f.batchNew(nullptr);
  ASSERT_NE(batch, nullptr);
  char message[256];
  ASSERT_EQ(f.batchAddWithPlan(batch, first.c_str(), second.c_str(), Name("own.wav").c_str(), &own, message,
                               sizeof message),
            CORVANE_MIXED);
  ASSERT_EQ(f.batchAdd(batch, first.c_str(), second.c_str(), Name("plain.wav").c_str()), CORVANE_MIXED);
  CorvanePlan refused = PlanOf(sizeof(CorvanePlan));
  // The value is refused when the pair is added, with a message then and there. The batch stays
  // usable and the refused pair is not in it, which the count of 2 and the missing no.wav confirm.
  refused.offset = "soon";
  EXPECT_EQ(f.batchAddWithPlan(batch, first.c_str(), second.c_str(), Name("no.wav").c_str(), &refused, message,
                               sizeof message),
            CORVANE_USAGE);
  EXPECT_EQ(std::string(message), "CorvanePlan.offset takes seconds from 0, such as 1.5, or random");
  const Ran ran = Run(batch, nullptr);
  f.batchFree(batch);
  EXPECT_EQ(ran.status, CORVANE_MIXED) << ran.message;
  EXPECT_EQ(ran.counts.written, 2u);
  // The pair added without a plan gets the plain mix, so its neighbour's gain and start did not
  // reach it.
  EXPECT_EQ(ReadAll(dir.path() / "plain.wav"), CanonicalWave(1, 44100, 16, kMixed));
  // own.wav names the pair's draws, so the single mix writes the same name.
  const Bytes ownBytes = ReadAll(dir.path() / "own.wav");
  // Removed so that the bytes read next can come from nothing but the single mix.
  fs::remove(dir.path() / "own.wav");
  EXPECT_EQ(Mix(first, second, Name("own.wav").c_str(), &own).status, CORVANE_MIXED);
  EXPECT_EQ(ReadAll(dir.path() / "own.wav"), ownBytes);
  // Guards the comparison above: had both calls ignored the plan, their outputs would agree as
  // well.
  EXPECT_NE(ownBytes, CanonicalWave(1, 44100, 16, kMixed));
  EXPECT_FALSE(fs::exists(dir.path() / "no.wav"));
}

TEST_F(BatchExportsTest, WhatThePairsShareIsCheckedBeforeAnyIsWritten) {
  dir.Write("first.wav", kFirst);
  dir.Write("second.wav", kSecond);
  dir.Write("float.wav", kFloat);
  struct Case {
    const char* name;
    const char* secondOfLast;
    const char* outputOfLast;
    int file;
    int reason;
  };
  // Each case spoils the second pair and leaves the first one good. A missing or non-PCM SECOND,
  // which a single mix answers with FIRST written alone, fails the whole batch here before it
  // starts.
  for (const Case& c : {Case{"duplicate", "second.wav", "out0.wav", CORVANE_FILE_LIST, CORVANE_REASON_DUPLICATE_OUTPUT},
                        Case{"second missing", "none.wav", "out1.wav", CORVANE_FILE_SECOND, CORVANE_REASON_MISSING},
                        Case{"second not PCM", "float.wav", "out1.wav", CORVANE_FILE_SECOND, CORVANE_REASON_NOT_PCM},
                        Case{"empty name", "", "out1.wav", CORVANE_FILE_SECOND, CORVANE_REASON_BAD_NAME}}) {
    CorvaneBatch* batch = f.batchNew(nullptr);
    f.batchAdd(batch, Name("first.wav").c_str(), Name("second.wav").c_str(), Name("out0.wav").c_str());
    // An empty name is passed on as it is, because Name would turn it into the folder's path.
    f.batchAdd(batch, Name("first.wav").c_str(), *c.secondOfLast ? Name(c.secondOfLast).c_str() : "",
               Name(c.outputOfLast).c_str());
    Heard heard;
    const Ran ran = Run(batch, nullptr, &heard);
    f.batchFree(batch);
    EXPECT_EQ(ran.status, CORVANE_FAILED) << c.name;
    EXPECT_EQ(ran.outcome.file, c.file) << c.name;
    EXPECT_EQ(ran.outcome.reason, c.reason) << c.name << ": " << ran.message;
    EXPECT_FALSE(ran.message.empty()) << c.name;
    // No pair is reported, and the good first pair has no output either, so the check ran ahead of
    // all the mixing.
    EXPECT_EQ(heard.calls.load(), 0) << c.name;
    EXPECT_EQ(ran.counts.written, 0u) << c.name;
    EXPECT_FALSE(fs::exists(dir.path() / "out0.wav")) << c.name;
  }
}

TEST_F(BatchExportsTest, UpdateLeavesOutputsThatAreUpToDate) {
  // Inputs an hour old: the output written now is newer on any file system's clock.
  for (const char* name : {"first.wav", "second.wav"}) {
    fs::last_write_time(dir.Write(name, name == std::string("first.wav") ? kFirst : kSecond),
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // The first round writes the output and the second finds it newer than its inputs. Each round
  // needs a new batch, since a batch runs once.
  for (int round = 0; round < 2; ++round) {
    CorvaneBatch* batch = f.batchNew(nullptr);
    f.batchAdd(batch, Name("first.wav").c_str(), Name("second.wav").c_str(), Name("out.wav").c_str());
    // The third value turns on the check for outputs that are up to date.
    const CorvaneBatchOptions options{sizeof options, 1, 1, 0, 0};
    Heard heard;
    const Ran ran = Run(batch, &options, &heard);
    f.batchFree(batch);
    EXPECT_EQ(ran.status, CORVANE_MIXED);
    EXPECT_EQ(ran.counts.written, round == 0 ? 1u : 0u);
    EXPECT_EQ(ran.counts.upToDate, round == 0 ? 0u : 1u);
    ASSERT_EQ(heard.pairs.size(), 1u);
    // The flag is 0 in round 0 and 1 in round 1, the same as the round's number. The status is
    // MIXED both times, so a host tells a skipped pair by the flag.
    EXPECT_EQ(heard.pairs[0].upToDate, round);
    EXPECT_EQ(heard.pairs[0].status, CORVANE_MIXED);
  }
}

TEST_F(BatchExportsTest, ShardsTakeEveryNthPair) {
  dir.Write("first.wav", kFirst);
  dir.Write("second.wav", kSecond);
  // Seven pairs in three shards: shard 0 takes pairs 0, 3 and 6, shard 1 takes 1 and 4, and shard
  // 2 takes 2 and 5.
  for (unsigned long long shard = 0; shard < 3; ++shard) {
    CorvaneBatch* batch = f.batchNew(nullptr);
    for (int i = 0; i < 7; ++i) {
      f.batchAdd(batch, Name("first.wav").c_str(), Name("second.wav").c_str(),
                 Name("out" + std::to_string(i) + ".wav").c_str());
    }
    // The last two values are the shard and the number of shards. The other tests leave both at 0
    // and get all their pairs.
    const CorvaneBatchOptions options{sizeof options, 2, 0, shard, 3};
    Heard heard;
    const Ran ran = Run(batch, &options, &heard);
    f.batchFree(batch);
    EXPECT_EQ(ran.counts.written, shard == 0 ? 3u : 2u);
    // The index heard is the pair's place in the whole batch and not within its shard, so the
    // remainder shows which shard owns it.
    for (const Done& done : heard.pairs) EXPECT_EQ(done.index % 3, shard);
  }
  CorvaneBatch* batch = f.batchNew(nullptr);
  // Shards are numbered from 0, so of three the last is 2, and 3 is refused.
  const CorvaneBatchOptions outside{sizeof outside, 1, 0, 3, 3};
  const Ran ran = Run(batch, &outside);
  f.batchFree(batch);
  EXPECT_EQ(ran.status, CORVANE_USAGE);
  EXPECT_EQ(ran.outcome.reason, CORVANE_REASON_BAD_PLAN);
}

TEST_F(BatchExportsTest, StopStartsNoNewPairAndCountsThoseDone) {
  dir.Write("first.wav", kFirst);
  dir.Write("second.wav", kSecond);
  volatile int stop = 0;
  CorvanePlan plan{};
  plan.size = sizeof plan;
  plan.stop = &stop;
  // The stop flag reaches the batch through the plan given here, and the pairs are then added
  // without plans of their own. The flag must live until the run ends.
  CorvaneBatch* batch = f.batchNew(&plan);
  for (int i = 0; i < 50; ++i) {
    f.batchAdd(batch, Name("first.wav").c_str(), Name("second.wav").c_str(),
               Name("out" + std::to_string(i) + ".wav").c_str());
  }
  const CorvaneBatchOptions options{sizeof options, 1, 0, 0, 0};
  Heard heard;
  heard.stop = &stop;  // the first pair done sets it
  const Ran ran = Run(batch, &options, &heard);
  // A stopped batch in which no pair failed still returns MIXED, so a host has to look at the
  // reason to learn that it is not complete.
  EXPECT_EQ(ran.status, CORVANE_MIXED);
  EXPECT_EQ(ran.outcome.reason, CORVANE_REASON_INTERRUPTED);
  EXPECT_EQ(ran.counts.written, 1u);
  EXPECT_EQ(heard.calls.load(), 1);
  // Fifty pairs less the one done.
  EXPECT_NE(ran.message.find("49 not done"), std::string::npos) << ran.message;
  // A batch runs once.
  EXPECT_EQ(Run(batch, &options).status, CORVANE_USAGE);
  f.batchFree(batch);
}

TEST_F(BatchExportsTest, ManyThreadsAddToOneBatch) {
  dir.Write("first.wav", kFirst);
  dir.Write("second.wav", kSecond);
  CorvaneBatch* batch = f.batchNew(nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread's number is captured by value, because the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Thread t names outputs t * 25 to t * 25 + 24, so the 200 names differ. Two alike would
        // make the run fail as a duplicate before anything was written.
        f.batchAdd(batch, Name("first.wav").c_str(), Name("second.wav").c_str(),
                   Name("out" + std::to_string(t * 25 + i) + ".wav").c_str());
      }
    });
  }
  // All the pairs must be in before the batch runs.
  for (std::thread& thread : threads) thread.join();
  const CorvaneBatchOptions options{sizeof options, 8, 0, 0, 0};
  Heard heard;
  const Ran ran = Run(batch, &options, &heard);
  f.batchFree(batch);
  EXPECT_EQ(ran.status, CORVANE_MIXED) << ran.message;
  EXPECT_EQ(ran.counts.written, 200u);
  std::vector<bool> seen(200);
  // The threads add in no fixed order, so an index cannot be tied to an output's number, and just
  // the full set of 200 is checked. An index out of range would throw in at().
  for (const Done& done : heard.pairs) seen.at(done.index) = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 200);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(ReadAll(dir.path() / ("out" + std::to_string(i) + ".wav")), CanonicalWave(1, 44100, 16, kMixed));
  }
}

#ifdef CORVANE_BATCH_HOST_PATH
// What a host's batch does, seen from outside: the calls strace saw in `log`.
class WatchedHostTest : public PlanExportsTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test's body from running, so a machine without the tool reports
    // a skip and not a failure.
    if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  }

  // Runs a command under strace and returns the log of its file opens. The command goes to the
  // shell as it stands, so the caller puts its paths in quotes.
  std::string Traced(const std::string& command) {
    const auto log = dir.path() / "calls.log";
#ifdef CORVANE_SANITIZED
    // The setting is added after what the variable already holds, so the other options stay in
    // force.
    const std::string leakCheck = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ";  // the leak check cannot run traced
#else
    const std::string leakCheck;
#endif
    // With -f, threads and child processes are followed as well, which matters since a batch may
    // open files on threads other than the first.
    EXPECT_TRUE(Shell(leakCheck + "strace -f -qq -e trace=openat,open -o '" + log.string() + "' " + command +
                      " >/dev/null"));
    return ReadAll(log);
  }

  static std::size_t Count(const std::string& text, const std::string& sign) {
    std::size_t count = 0;
    // The search goes on one character after each find, so no occurrence is passed over.
    for (std::size_t at = text.find(sign); at != std::string::npos; at = text.find(sign, at + 1)) ++count;
    return count;
  }
};

TEST_F(WatchedHostTest, ABatchOpensItsSharedSecondOnce) {
  // At four bytes a frame this is one second of stereo, shared as SECOND by all forty pairs.
  dir.Write("bed.wav", CanonicalWave(2, 44100, 16, Pattern(44100 * 4)));
  std::string pairs;
  for (int i = 0; i < 40; ++i) {
    const std::string first = "first" + std::to_string(i) + ".wav";
    dir.Write(first, CanonicalWave(2, 44100, 16, Pattern(4000, i)));
    pairs += " '" + Name(first) + "' '" + Name("bed.wav") + "' '" + Name("out" + std::to_string(i) + ".wav") + "'";
  }
  const std::string calls = Traced(std::string("'") + CORVANE_BATCH_HOST_PATH + "' plain" + pairs);
  // Without this check, an empty log would look like a fault of the batch in the count below.
  ASSERT_NE(calls.find("first39.wav"), std::string::npos) << "strace saw nothing";
  // The closing quote is part of the sign, because strace prints each path in quotes and the match
  // then ends where the name does.
  EXPECT_EQ(Count(calls, "bed.wav\""), 1u) << calls;
  EXPECT_TRUE(fs::exists(dir.path() / "out39.wav"));
}

// libsoxr is loaded when a rate is converted, and only then.
TEST_F(WatchedHostTest, OnlyAConvertedRateLoadsTheResampler) {
  // The three inputs each last a tenth of a second: 8820 bytes are 4410 frames at 44,100 Hz, and
  // 4410 bytes are 2205 frames at 22,050 Hz.
  dir.Write("first.wav", CanonicalWave(1, 44100, 16, Pattern(8820)));
  dir.Write("same.wav", CanonicalWave(1, 44100, 16, Pattern(8820, 3)));
  dir.Write("slow.wav", CanonicalWave(1, 22050, 16, Pattern(4410, 3)));
  const std::string first = Name("first.wav");
  const std::string plain = Traced(std::string("'") + CORVANE_WRITE_HOST_PATH + "' '" + first + "' '" +
                                   Name("same.wav") + "' '" + Name("a.wav") + "' '" + Name("b.wav") + "'");
  // The checks that follow look for something absent, which an empty log would also satisfy, so
  // the log must first show a file known to be opened.
  ASSERT_NE(plain.find("first.wav"), std::string::npos) << "strace saw nothing";
  EXPECT_EQ(plain.find("libsoxr"), std::string::npos) << plain;
  // Conversion is asked for here but the rates are equal, so asking alone must not load the
  // library.
  const std::string noRate = Traced(std::string("'") + CORVANE_BATCH_HOST_PATH + "' convert '" + first + "' '" +
                                    Name("same.wav") + "' '" + Name("c.wav") + "'");
  EXPECT_EQ(noRate.find("libsoxr"), std::string::npos) << noRate;
  const std::string rate = Traced(std::string("'") + CORVANE_BATCH_HOST_PATH + "' convert '" + first + "' '" +
                                  Name("slow.wav") + "' '" + Name("d.wav") + "'");
  // The loader opens a shared library as a file, so its name appears in the same log. This also
  // shows that the search text used above does match when the library is loaded.
  EXPECT_NE(rate.find("libsoxr"), std::string::npos) << rate;
}
#endif

}  // namespace
}  // namespace corvane::test
