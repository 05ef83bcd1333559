// The command-line tool on Windows: its arguments arrive in UTF-16, so any
// name the system can hold reaches the files.
#include <gtest/gtest.h>
#include <process.h>

#include <fstream>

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

}  // namespace
}  // namespace corvane::test
