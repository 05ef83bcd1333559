// corvane.dll as a Windows host meets it: loaded with LoadLibraryW, its two
// functions at ordinals 1 and 2 under their plain names, a version resource,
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

class ModuleSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(module, nullptr) << "LoadLibraryW failed with error " << GetLastError(); }
  void TearDown() override {
    if (module != nullptr) {
      EXPECT_TRUE(FreeLibrary(module));
    }
  }

  FARPROC ByOrdinal(WORD ordinal) const { return GetProcAddress(module, MAKEINTRESOURCEA(ordinal)); }

  HMODULE module = LoadLibraryW(ModulePath().c_str());
};

TEST_F(ModuleSurfaceTest, OrdinalOneIsCorvaneWriteAndTwoIsCorvanePlay) {
  EXPECT_NE(ByOrdinal(1), nullptr);
  EXPECT_EQ(ByOrdinal(1), GetProcAddress(module, "CorvaneWrite"));
  EXPECT_NE(ByOrdinal(2), nullptr);
  EXPECT_EQ(ByOrdinal(2), GetProcAddress(module, "CorvanePlay"));
  EXPECT_EQ(ByOrdinal(3), nullptr);
  // Plain names only: no decorated or underscored spellings.
  for (const char* name : {"_CorvaneWrite", "CorvaneWrite@12", "_CorvanePlay@8", "DllMain"}) {
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
  }
}

TEST_F(ModuleSurfaceTest, CallsByOrdinalMixAndReturn999) {
  const auto write = reinterpret_cast<decltype(&CorvaneWrite)>(reinterpret_cast<void*>(ByOrdinal(1)));
  const auto play = reinterpret_cast<decltype(&CorvanePlay)>(reinterpret_cast<void*>(ByOrdinal(2)));
  TempDir dir;
  const Bytes data = Pattern(400);
  const auto first = Utf16(dir.Write("a.wav", CanonicalWave(2, 22050, 16, data)));
  const auto second = Utf16(dir.Write("b.wav", CanonicalWave(2, 22050, 16, Bytes(400, '\0'))));
  const auto out = Utf16(dir.path() / "out.wav");
  EXPECT_EQ(write(first.c_str(), second.c_str(), out.c_str()), 999);
  EXPECT_EQ(ReadAll(dir.path() / "out.wav"), CanonicalWave(2, 22050, 16, data));  // silence adds nothing
  EXPECT_EQ(play(nullptr, nullptr), 999);
}

// The stack pointer, read where the call stands: a callee that cleaned up
// its arguments otherwise than the caller's pointer type says moves it.
[[gnu::always_inline]] inline std::uintptr_t StackPointer() {
  std::uintptr_t pointer;
#if defined(__i386__)
  asm volatile("movl %%esp, %0" : "=r"(pointer) : : "memory");
#else
  asm volatile("movq %%rsp, %0" : "=r"(pointer) : : "memory");
#endif
  return pointer;
}

template <typename Function, typename... Arguments>
[[gnu::noinline]] std::intptr_t StackMovedBy(Function function, Arguments... arguments) {
  const std::uintptr_t before = StackPointer();
  EXPECT_EQ(function(arguments...), 999);
  return static_cast<std::intptr_t>(StackPointer() - before);
}

#if defined(__i386__)
using WriteByOrdinal = int(__stdcall*)(const wchar_t*, const wchar_t*, const wchar_t*);
using PlayByOrdinal = int(__stdcall*)(const wchar_t*, const wchar_t*);
#else
using WriteByOrdinal = int (*)(const wchar_t*, const wchar_t*, const wchar_t*);
using PlayByOrdinal = int (*)(const wchar_t*, const wchar_t*);
#endif
// What the header declares is what a host written without it assumes.
static_assert(std::is_same_v<decltype(&CorvaneWrite), WriteByOrdinal>);
static_assert(std::is_same_v<decltype(&CorvanePlay), PlayByOrdinal>);

TEST_F(ModuleSurfaceTest, CallsByOrdinalLeaveTheStackPointerWhereItWas) {
  const auto write = reinterpret_cast<WriteByOrdinal>(reinterpret_cast<void*>(ByOrdinal(1)));
  const auto play = reinterpret_cast<PlayByOrdinal>(reinterpret_cast<void*>(ByOrdinal(2)));
  TempDir dir;
  const auto first = Utf16(dir.Write("a.wav", CanonicalWave(1, 8000, 8, Pattern(101))));
  const auto out = Utf16(dir.path() / "out.wav");
  EXPECT_EQ(StackMovedBy(write, first.c_str(), first.c_str(), out.c_str()), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "out.wav"));
  EXPECT_EQ(StackMovedBy(play, first.c_str(), first.c_str()), 0);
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
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);  // .0.1
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  wchar_t* text = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), L"1.0.0.1");
}

// Every attach and detach succeeds, for the process and for threads that
// start and end while the module is loaded.
TEST(ModuleLifecycle, LoadsAndUnloadsAgainAndAgain) {
  for (int round = 0; round < 20; ++round) {
    HMODULE module = LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(module, nullptr) << round;
    const auto write = reinterpret_cast<decltype(&CorvaneWrite)>(
        reinterpret_cast<void*>(GetProcAddress(module, "CorvaneWrite")));
    std::thread([&] { EXPECT_EQ(write(nullptr, nullptr, nullptr), 999); }).join();
    EXPECT_TRUE(FreeLibrary(module)) << round;
  }
}

}  // namespace
}  // namespace corvane::test
