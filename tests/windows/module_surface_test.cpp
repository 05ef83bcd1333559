// corvane.dll as a Windows host meets it: loaded with LoadLibraryW, its
// functions at ordinals 1 to 11 under their plain names, a version resource,
// and loading and unloading that always succeed.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <thread>
#include <type_traits>

#include "corvane.h"
#include "test_files.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

fs::path ModulePath() { return BuiltFile(CORVANE_MODULE_PATH); }

// Each test gets a fresh fixture object, so the module is loaded when the fixture is constructed
// and released in TearDown, and no test depends on another's handle.
class ModuleSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(module, nullptr) << "LoadLibraryW failed with error " << GetLastError(); }
  // GoogleTest runs TearDown even after a fatal failure in SetUp, so a load that failed arrives
  // here with a null handle and must not be passed to FreeLibrary.
  void TearDown() override {
    if (module != nullptr) {
      EXPECT_TRUE(FreeLibrary(module));
    }
  }

  // MAKEINTRESOURCEA puts the number in the low word of a pointer whose other bits are zero, which
  // GetProcAddress takes as an ordinal instead of a name. The result is null when nothing is
  // exported there.
  FARPROC ByOrdinal(WORD ordinal) const { return GetProcAddress(module, MAKEINTRESOURCEA(ordinal)); }

  HMODULE module = LoadLibraryW(ModulePath().c_str());
};

TEST_F(ModuleSurfaceTest, EachFunctionStandsAtItsOrdinal) {
  // The position in this array is the ordinal minus one: CorvaneWrite at index 0 is ordinal 1,
  // CorvaneBatchAddWithPlan at index 11 is ordinal 12. A host that binds by number breaks if two
  // entries trade places.
  const char* const names[] = {"CorvaneWrite",    "CorvanePlay",     "CorvaneWriteReport", "CorvanePlayReport",
                               "CorvaneCheckSound", "CorvaneVersion", "CorvaneMix",         "CorvaneBatchNew",
                               "CorvaneBatchAdd",  "CorvaneBatchRun", "CorvaneBatchFree", "CorvaneBatchAddWithPlan"};
  for (WORD ordinal = 1; ordinal <= 12; ++ordinal) {
    EXPECT_NE(ByOrdinal(ordinal), nullptr) << ordinal;
    // Comparing the two addresses catches swapped exports, which the null check alone would let
    // through.
    EXPECT_EQ(ByOrdinal(ordinal), GetProcAddress(module, names[ordinal - 1])) << ordinal;
  }
  // Ordinal 13 must be empty, so an added export fails here until the names and the loop bound are
  // extended.
  EXPECT_EQ(ByOrdinal(13), nullptr);
  // Plain names only: no decorated or underscored spellings.
  for (const char* name : {"_CorvaneWrite", "CorvaneWrite@12", "_CorvanePlay@8", "CorvaneWriteReport@20",
                           "_CorvaneCheckSound@12", "DllMain"}) {
    // The 32-bit __stdcall decoration is an underscore, the name, then @ and the argument bytes:
    // three 4-byte pointers make CorvaneWrite@12, five arguments make CorvaneWriteReport@20.
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
  }
}

TEST_F(ModuleSurfaceTest, CallsByOrdinalMixAndReturn999) {
  // The step through void* keeps GCC from warning about a cast between unrelated function types.
  // The target type comes from the header, so its calling convention comes along.
  const auto write = reinterpret_cast<decltype(&CorvaneWrite)>(reinterpret_cast<void*>(ByOrdinal(1)));
  const auto play = reinterpret_cast<decltype(&CorvanePlay)>(reinterpret_cast<void*>(ByOrdinal(2)));
  TempDir dir;
  const Bytes data = Pattern(400);
  const auto first = Utf16(dir.Write("a.wav", CanonicalWave(2, 22050, 16, data)));
  // Samples of 16 bits are signed, so zero bytes are silence. 400 bytes at 4 bytes a frame give
  // 100 frames, the same length as the first file.
  const auto second = Utf16(dir.Write("b.wav", CanonicalWave(2, 22050, 16, Bytes(400, '\0'))));
  const auto out = Utf16(dir.path() / "out.wav");
  EXPECT_EQ(write(first.c_str(), second.c_str(), out.c_str()), 999);
  EXPECT_EQ(ReadAll(dir.path() / "out.wav"), CanonicalWave(2, 22050, 16, data));  // silence adds nothing
  // Two null paths also give 999, so the number does not tell success from failure. That is why
  // the write above is judged by the bytes of its output.
  EXPECT_EQ(play(nullptr, nullptr), 999);
}

// The stack pointer, read where the call stands: a callee that cleaned up
// its arguments otherwise than the caller's pointer type says moves it.
[[gnu::always_inline]] inline std::uintptr_t StackPointer() {
  std::uintptr_t pointer;
#if defined(__i386__)
  // volatile keeps the compiler from folding the reads before and after a call into one, and the
  // memory clobber keeps memory accesses from being moved across them.
  asm volatile("movl %%esp, %0" : "=r"(pointer) : : "memory");
#else
  asm volatile("movq %%rsp, %0" : "=r"(pointer) : : "memory");
#endif
  return pointer;
}

// How far the call moved the stack pointer; `result` is what it returned.
template <typename Function, typename... Arguments>
[[gnu::noinline]] std::intptr_t StackMovedBy(int& result, Function function, Arguments... arguments) {
  const std::uintptr_t before = StackPointer();
  // The arguments were taken by value, so arrays have decayed to pointers and a nullptr converts
  // to the parameter's type here. The result must fit an int, so functions returning a pointer or
  // void are called directly instead.
  result = function(arguments...);
  // The unsigned difference wraps and the cast restores its sign: 0x1000 before and 0x0FF4 after
  // give -12, as when three 4-byte arguments were left for a callee that did not pop them.
  return static_cast<std::intptr_t>(StackPointer() - before);
}

#if defined(__i386__)
// On 32-bit x86 a __stdcall callee pops its own arguments. 64-bit Windows has one ordinary
// convention in which the caller cleans up, so the macro is empty there.
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif
using WriteByOrdinal = int(HOST_CALL*)(const wchar_t*, const wchar_t*, const wchar_t*);
using PlayByOrdinal = int(HOST_CALL*)(const wchar_t*, const wchar_t*);
using WriteReportByOrdinal = int(HOST_CALL*)(const char*, const char*, const char*, char*, size_t);
using PlayReportByOrdinal = int(HOST_CALL*)(const char*, const char*, char*, size_t);
using CheckSoundByOrdinal = int(HOST_CALL*)(const char*, char*, size_t);
using VersionByOrdinal = const char*(HOST_CALL*)();
using MixByOrdinal = int(HOST_CALL*)(const char*, const char*, const char*, const CorvanePlan*, CorvaneOutcome*, char*,
                                     size_t);
using BatchNewByOrdinal = CorvaneBatch*(HOST_CALL*)(const CorvanePlan*);
using BatchAddByOrdinal = int(HOST_CALL*)(CorvaneBatch*, const char*, const char*, const char*);
using BatchRunByOrdinal = int(HOST_CALL*)(CorvaneBatch*, const CorvaneBatchOptions*, CorvanePairDone, void*,
                                          CorvaneBatchCounts*, CorvaneOutcome*, char*, size_t);
using BatchFreeByOrdinal = void(HOST_CALL*)(CorvaneBatch*);
using BatchAddWithPlanByOrdinal = int(HOST_CALL*)(CorvaneBatch*, const char*, const char*, const char*,
                                                  const CorvanePlan*, char*, size_t);
// What the header declares is what a host written without it assumes.
static_assert(std::is_same_v<decltype(&CorvaneWrite), WriteByOrdinal>);
// On 32-bit x86 the calling convention is part of the pointer type, so these checks fail the build
// for a changed convention as well as for a changed parameter or return type.
static_assert(std::is_same_v<decltype(&CorvanePlay), PlayByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvaneWriteReport), WriteReportByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvanePlayReport), PlayReportByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvaneCheckSound), CheckSoundByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvaneVersion), VersionByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvaneMix), MixByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvaneBatchNew), BatchNewByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvaneBatchAdd), BatchAddByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvaneBatchRun), BatchRunByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvaneBatchFree), BatchFreeByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvaneBatchAddWithPlan), BatchAddWithPlanByOrdinal>);

TEST_F(ModuleSurfaceTest, CallsByOrdinalLeaveTheStackPointerWhereItWas) {
  const auto write = reinterpret_cast<WriteByOrdinal>(reinterpret_cast<void*>(ByOrdinal(1)));
  const auto play = reinterpret_cast<PlayByOrdinal>(reinterpret_cast<void*>(ByOrdinal(2)));
  TempDir dir;
  const auto first = Utf16(dir.Write("a.wav", CanonicalWave(1, 8000, 8, Pattern(101))));
  const auto out = Utf16(dir.path() / "out.wav");
  int result = 0;
  EXPECT_EQ(StackMovedBy(result, write, first.c_str(), first.c_str(), out.c_str()), 0);
  EXPECT_EQ(result, 999);
  // Since 999 is returned either way, the file's existence is what shows that the write took
  // place.
  EXPECT_TRUE(fs::exists(dir.path() / "out.wav"));
  EXPECT_EQ(StackMovedBy(result, play, first.c_str(), first.c_str()), 0);
  EXPECT_EQ(result, 999);

  const auto writeReport = reinterpret_cast<WriteReportByOrdinal>(reinterpret_cast<void*>(ByOrdinal(3)));
  const auto playReport = reinterpret_cast<PlayReportByOrdinal>(reinterpret_cast<void*>(ByOrdinal(4)));
  const auto check = reinterpret_cast<CheckSoundByOrdinal>(reinterpret_cast<void*>(ByOrdinal(5)));
  // u8string yields char8_t characters in C++20, hence the cast. The bytes are copied into a
  // std::string within the same statement, because the temporary they point into ends with it.
  const std::string firstName = reinterpret_cast<const char*>((dir.path() / "a.wav").u8string().c_str());
  const std::string outName = reinterpret_cast<const char*>((dir.path() / "out2.wav").u8string().c_str());
  char message[64];
  EXPECT_EQ(StackMovedBy(result, writeReport, firstName.c_str(), firstName.c_str(), outName.c_str(), message,
                         sizeof message),
            0);
  EXPECT_EQ(result, CORVANE_MIXED) << message;
  EXPECT_TRUE(fs::exists(dir.path() / "out2.wav"));
  // Only the stack movement is checked for this call; the next one overwrites result.
  EXPECT_EQ(StackMovedBy(result, playReport, firstName.c_str(), firstName.c_str(), message, sizeof message), 0);
  EXPECT_EQ(StackMovedBy(result, check, firstName.c_str(), message, sizeof message), 0);
  EXPECT_EQ(result, CORVANE_MIXED) << message;

  // The plan's exports, by ordinal: a write with a plan, and a batch of one pair.
  EXPECT_STREQ(reinterpret_cast<VersionByOrdinal>(reinterpret_cast<void*>(ByOrdinal(6)))(), CORVANE_VERSION);
  const auto mix = reinterpret_cast<MixByOrdinal>(reinterpret_cast<void*>(ByOrdinal(7)));
  CorvanePlan plan{};
  plan.size = sizeof plan;
  plan.convert = 1;
  plan.words = CORVANE_WORDS_PLAIN;
  CorvaneOutcome outcome{};
  outcome.size = sizeof outcome;
  // These starting values differ from what is expected afterwards, so the checks on status and
  // messageLength show that the call filled them in.
  outcome.status = outcome.file = outcome.reason = -1;
  outcome.messageLength = 1;
  const std::string mixName = reinterpret_cast<const char*>((dir.path() / "out3.wav").u8string().c_str());
  EXPECT_EQ(StackMovedBy(result, mix, firstName.c_str(), firstName.c_str(), mixName.c_str(), &plan, &outcome, message,
                         sizeof message),
            0);
  EXPECT_EQ(result, CORVANE_MIXED) << message;
  EXPECT_EQ(outcome.status, CORVANE_MIXED);
  EXPECT_EQ(outcome.messageLength, 0u);
  const auto batchNew = reinterpret_cast<BatchNewByOrdinal>(reinterpret_cast<void*>(ByOrdinal(8)));
  const auto batchAdd = reinterpret_cast<BatchAddByOrdinal>(reinterpret_cast<void*>(ByOrdinal(9)));
  const auto batchRun = reinterpret_cast<BatchRunByOrdinal>(reinterpret_cast<void*>(ByOrdinal(10)));
  const auto batchFree = reinterpret_cast<BatchFreeByOrdinal>(reinterpret_cast<void*>(ByOrdinal(11)));
  // The batch lives from here to batchFree, and the add, the refused add and the run in between
  // all use this one handle.
  CorvaneBatch* batch = batchNew(&plan);
  ASSERT_NE(batch, nullptr);
  const std::string pairName = reinterpret_cast<const char*>((dir.path() / "out4.wav").u8string().c_str());
  EXPECT_EQ(StackMovedBy(result, batchAdd, batch, firstName.c_str(), firstName.c_str(), pairName.c_str()), 0);
  // A successful add reports the same CORVANE_MIXED as a finished mix.
  EXPECT_EQ(result, CORVANE_MIXED);
  const auto batchAddWithPlan = reinterpret_cast<BatchAddWithPlanByOrdinal>(reinterpret_cast<void*>(ByOrdinal(12)));
  CorvanePlan pairPlan{};
  pairPlan.size = sizeof pairPlan;
  pairPlan.gain = "99";  // refused: nothing is added
  EXPECT_EQ(StackMovedBy(result, batchAddWithPlan, batch, firstName.c_str(), firstName.c_str(), pairName.c_str(),
                         &pairPlan, message, sizeof message),
            0);
  EXPECT_EQ(result, CORVANE_USAGE);
  CorvaneBatchCounts counts{sizeof(CorvaneBatchCounts), 0, 0, 0, 0};
  // The three nulls stand for the options, the CorvanePairDone callback and the pointer that goes
  // with it.
  EXPECT_EQ(StackMovedBy(result, batchRun, batch, nullptr, nullptr, nullptr, &counts, &outcome, message,
                         sizeof message),
            0);
  EXPECT_EQ(result, CORVANE_MIXED) << message;
  // One pair, not two: the add with the refused gain left the batch as it was.
  EXPECT_EQ(counts.written, 1u);
  batchFree(batch);
  // Both files come from the same inputs and the same plan, one through the single call and one
  // through the batch, so they must match byte for byte.
  EXPECT_EQ(ReadAll(dir.path() / "out4.wav"), ReadAll(dir.path() / "out3.wav"));
}

TEST_F(ModuleSurfaceTest, CarriesFileAndProductVersion1001) {
  const std::wstring path = ModulePath().wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // VerQueryValueW returns a pointer into info rather than a copy, so the buffer must outlive both
  // fixed and text. The lone backslash asks for the root block.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);  // .0.1
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  wchar_t* text = nullptr;
  // 0409 is US English and 04B0 is code page 1200, Unicode. The path must name the language and
  // code page of the resource's own string table, or the lookup fails.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), L"1.0.0.1");
}

// Every attach and detach succeeds, for the process and for threads that
// start and end while the module is loaded.
TEST(ModuleLifecycle, LoadsAndUnloadsAgainAndAgain) {
  // This test does without the fixture, whose own handle would keep the module loaded through
  // every round.
  for (int round = 0; round < 20; ++round) {
    HMODULE module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr) << round;
    const auto write = reinterpret_cast<decltype(&CorvaneWrite)>(
        reinterpret_cast<void*>(GetProcAddress(module, "CorvaneWrite")));
    // Starting and ending a thread here sends the module its thread notifications. The join must
    // come before FreeLibrary, which could otherwise unmap code the thread is still running.
    std::thread([&] { EXPECT_EQ(write(nullptr, nullptr, nullptr), 999); }).join();
    EXPECT_TRUE(FreeLibrary(module)) << round;
  }
}

}  // namespace
}  // namespace corvane::test
