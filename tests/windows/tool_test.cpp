// The command-line tool on Windows: its arguments arrive in UTF-16, so any
// name the system can hold reaches the files.
#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>

#include <fstream>
#include <optional>

#include "test_files.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Runs the tool and returns its exit status.
int RunTool(const std::vector<std::wstring>& arguments) {
  const std::wstring tool = BuiltFile(CORVANE_TOOL_PATH).wstring();
  // The C runtime joins the arguments with spaces and no quoting.
  std::vector<std::wstring> quoted{L"\"" + tool + L"\""};
  for (const auto& argument : arguments) quoted.push_back(L"\"" + argument + L"\"");
  std::vector<const wchar_t*> argv;
  for (const auto& argument : quoted) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return static_cast<int>(_wspawnv(_P_WAIT, tool.c_str(), argv.data()));
}

TEST(WindowsTool, WritesTheMixForNamesOutsideTheBasicPlane) {
  TempDir dir;
  const Bytes data = Pattern(400);
  const std::wstring first = L"caf\u00e9 \U0001F3B5.wav";
  const std::wstring second = L"\u6c34.wav";
  const Bytes firstFile = CanonicalWave(1, 44100, 16, data);
  std::ofstream(dir.path() / first, std::ios::binary) << firstFile;
  std::ofstream(dir.path() / second, std::ios::binary) << CanonicalWave(1, 44100, 16, Bytes(400, '\0'));
  const fs::path out = dir.path() / L"\u00fcber.wav";
  EXPECT_EQ(
      RunTool({L"write", (dir.path() / first).wstring(), (dir.path() / second).wstring(), out.wstring()}), 0);
  EXPECT_EQ(ReadAll(out), firstFile);
}

TEST(WindowsTool, MissingFirstFileFails) {
  TempDir dir;
  dir.Write("b.wav", CanonicalWave(1, 44100, 16, Pattern(10)));
  EXPECT_EQ(RunTool({L"write", (dir.path() / L"\u00e9.wav").wstring(), (dir.path() / "b.wav").wstring(),
                     (dir.path() / "out.wav").wstring()}),
            1);
  EXPECT_FALSE(fs::exists(dir.path() / "out.wav"));
}

// What `cmd /c` makes of a line: NUL and the like as a shell user types them.
int RunInShell(const std::wstring& line) {
  // cmd takes off the outer quotes of a line that begins with one.
  return _wsystem((L"\"\"" + BuiltFile(CORVANE_TOOL_PATH).wstring() + L"\" " + line + L"\"").c_str());
}

TEST(WindowsTool, NulAsStandardOutputIsWrittenNotRefusedAsAConsole) {
  TempDir dir;
  const auto first = dir.Write("a.wav", CanonicalWave(1, 44100, 16, Pattern(400)));
  const auto second = dir.Write("b.wav", CanonicalWave(1, 44100, 16, Pattern(300)));
  EXPECT_EQ(RunInShell(L"write \"" + first.wstring() + L"\" \"" + second.wstring() + L"\" - > NUL"), 0);
  EXPECT_EQ(RunInShell(L"info \"" + first.wstring() + L"\" > NUL"), 0);
}

// Ctrl-C arrives on a thread of its own while the main thread writes: the
// temporary still goes, the old output stays, and the status is a shell's
// for SIGINT.
TEST(WindowsTool, CtrlCDuringALongWriteLeavesNoTemporary) {
  TempDir dir;
  const std::uint32_t bytes = 256u << 20;  // the mix is quick, the write long
  const auto big = dir.Write("big.wav", "RIFF" + Le32(36 + bytes) + CanonicalWave(2, 44100, 16, "").substr(8, 32) +
                                            Le32(bytes));
  fs::resize_file(big, 44 + bytes);
  const auto second = dir.Write("short.wav", CanonicalWave(2, 44100, 16, Pattern(400)));
  const Bytes old = "the output before";
  const auto out = dir.Write("out.wav", old);
  const auto temporaryExists = [&] {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename().wstring().starts_with(L"out.wav.tmp-")) return true;
    }
    return false;
  };
  // The exit status once a Ctrl-C reached the tool while it wrote; nothing
  // when the write was over first.
  const auto interruptedWrite = [&]() -> std::optional<DWORD> {
    std::wstring line = L"\"" + BuiltFile(CORVANE_TOOL_PATH).wstring() + L"\" write \"" + big.wstring() + L"\" \"" +
                        second.wstring() + L"\" \"" + out.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                        &process)) {
      ADD_FAILURE() << "cannot start the tool: " << GetLastError();
      return std::nullopt;
    }
    // Ctrl-C as typed at the tool's own console: the test joins that
    // console, ignoring the key itself, before the write begins.
    FreeConsole();
    bool attached = false;
    for (int wait = 0; wait < 5000 && !attached; ++wait) {
      attached = AttachConsole(process.dwProcessId) != 0;
      if (!attached) Sleep(1);
    }
    EXPECT_TRUE(attached) << GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE);
    bool seen = false;
    for (int wait = 0; wait < 30000 && !seen; ++wait) {
      seen = temporaryExists();
      if (!seen && WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    DWORD status = 0;
    if (seen) {
      EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
      EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
      GetExitCodeProcess(process.hProcess, &status);
    }
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine may hand the key over late: once the mix replaced the output,
    // the write was over before the key arrived.
    if (!seen || status == 0 || ReadAll(out) != old) return std::nullopt;
    return status;
  };
  std::optional<DWORD> status;
  for (int attempt = 0; attempt < 4 && !status; ++attempt) {
    EXPECT_FALSE(temporaryExists());
    status = interruptedWrite();
    if (!status) dir.Write("out.wav", old);  // try again
  }
  fs::remove(big);
  if (!status) GTEST_SKIP() << "every write was over before the Ctrl-C arrived";
  EXPECT_EQ(*status, 130u);
  EXPECT_FALSE(temporaryExists());
}

}  // namespace
}  // namespace corvane::test
