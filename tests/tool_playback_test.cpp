// `corvane play` on the private sound server, as a person runs it: ended
// early by the output going away or stalling, or by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "sound_server.h"
#include "child_signals.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBytesPerSecond = 44100 * 2;  // 16-bit mono
constexpr auto kExitLimit = 20s;

// The tool playing in the background, its stderr going to a file.
class PlayingTool {
 public:
  // `environment`: assignments for the tool, as in a shell ("NAME=value ").
  PlayingTool(const TempDir& dir, const std::string& arguments, const std::string& environment = "")
      : err_(dir.path() / "stderr.txt") {
    const std::string command = "cd '" + dir.path().string() + "' && " + environment + "exec " +
                                CORVANE_TOOL_EMULATOR " '" + BuiltFile(CORVANE_TOOL_PATH).string() + "' " +
                                arguments + " </dev/null >/dev/null 2>'" + err_.string() + "'";
    pid_ = fork();
    if (pid_ == 0) {
      RestoreDefaultSignals();
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  ~PlayingTool() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void Signal(int signal) const { kill(pid_, signal); }

  // The exit status, or -1 when it did not exit by itself within `limit`
  // (see Signalled for a death by a signal).
  int Wait(std::chrono::milliseconds limit = kExitLimit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
    signalled_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The signal that ended it, or 0.
  int Signalled() const { return signalled_; }
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  Bytes Err() const { return ReadAll(err_); }

 private:
  std::filesystem::path err_;
  pid_t pid_ = -1;
  int signalled_ = 0;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class ToolPlaybackTest : public OnSoundServer<> {
 protected:
  ToolPlaybackTest() {
    dir.Write("a.wav", CanonicalWave(1, 44100, 16, mix));
    dir.Write("b.wav", CanonicalWave(1, 44100, 16, Bytes(mix.size(), '\0')));  // silence: the mix is a.wav
  }

  // What reached the server is the start of the mix and not all of it.
  void ExpectCapturedAPrefix() {
    const Bytes captured = PastTheLead(server.Captured(), mix, kCdMono);
    EXPECT_LT(captured.size(), mix.size());
    EXPECT_TRUE(mix.compare(0, captured.size(), captured) == 0) << "the samples differ";
  }

  TempDir dir;
  const Bytes mix = Pattern(3 * kBytesPerSecond);  // three seconds
};

TEST_F(ToolPlaybackTest, MixHeardToItsEndExitsQuietly) {
  PlayingTool tool(dir, "play a.wav b.wav");
  const auto started = Clock::now();
  EXPECT_EQ(tool.Wait(), 0);
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("[ played   ] a 3 s mix in %.2f s\n", took);
  EXPECT_GE(took, 2.9);
  EXPECT_EQ(tool.Err(), "");
  const Bytes captured = PastTheLead(server.Captured(), mix, kCdMono);
  ASSERT_GE(captured.size(), mix.size());
  EXPECT_TRUE(captured.compare(0, mix.size(), mix) == 0) << "the samples differ";
}

TEST_F(ToolPlaybackTest, ServerThatGoesAwayMidPlayStopsThePlayback) {
  PlayingTool tool(dir, "play a.wav b.wav");
  std::this_thread::sleep_for(1s);
  server.Stop();
  EXPECT_EQ(tool.Wait(), 1);
  EXPECT_EQ(tool.Err(), "corvane: playback stopped: the audio output went away\n");
}

TEST_F(ToolPlaybackTest, SinkSuspendedMidPlayIsAStall) {
  PlayingTool tool(dir, "play a.wav b.wav");
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(server.SuspendSink());
  const auto suspended = Clock::now();
  EXPECT_EQ(tool.Wait(), 1);
  EXPECT_GE(Clock::now() - suspended, 1500ms);  // the position stood still for about two seconds
  EXPECT_EQ(tool.Err(), "corvane: playback stalled: the audio output stopped taking samples\n");
  ExpectCapturedAPrefix();
}

TEST_F(ToolPlaybackTest, SignalStopsThePlaybackAndTheToolDiesByIt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    PlayingTool tool(dir, "play a.wav b.wav");
    std::this_thread::sleep_for(1s);
    tool.Signal(signal);
    const auto signalled = Clock::now();
    EXPECT_EQ(tool.Wait(), -1) << strsignal(signal);
    EXPECT_EQ(tool.Signalled(), signal) << strsignal(signal);
    EXPECT_LT(Clock::now() - signalled, 1s) << strsignal(signal);  // far less than the two seconds left
    EXPECT_EQ(tool.Err(), "") << strsignal(signal);
    ExpectCapturedAPrefix();
  }
}

// FIRST a FIFO nobody writes yet: the open waits, and a signal ends it.
TEST_F(ToolPlaybackTest, SignalWhileWaitingOnTheLoadEndsItAtOnce) {
  ASSERT_TRUE(Shell("mkfifo '" + (dir.path() / "fifo.wav").string() + "'"));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    PlayingTool tool(dir, "play fifo.wav b.wav");
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(tool.Running()) << strsignal(signal);
    tool.Signal(signal);
    const auto signalled = Clock::now();
    EXPECT_EQ(tool.Wait(2s), -1) << strsignal(signal);
    EXPECT_EQ(tool.Signalled(), signal) << strsignal(signal);
    EXPECT_LT(Clock::now() - signalled, 1s) << strsignal(signal);
    EXPECT_EQ(tool.Err(), "") << strsignal(signal);
  }
}

// A shell stops a loop only when its child died by SIGINT, as a terminal's
// Ctrl-C sends it to the whole group.
TEST_F(ToolPlaybackTest, ShellLoopOfPlaysStopsAtTheFirstInterrupt) {
  if (!HaveTool("bash")) GTEST_SKIP() << "no bash";
  const std::string tool = CORVANE_TOOL_EMULATOR " '" + BuiltFile(CORVANE_TOOL_PATH).string() + "'";
  const std::string loop = "cd '" + dir.path().string() + "' && for n in 1 2 3; do " + tool +
                           " play a.wav b.wav; echo $n >>done.txt; done";
  const pid_t shell = fork();
  if (shell == 0) {
    setpgid(0, 0);
    RestoreDefaultSignals();
    execl("/bin/bash", "bash", "-c", loop.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(shell, shell);
  std::this_thread::sleep_for(1s);
  kill(-shell, SIGINT);
  const auto deadline = Clock::now() + 5s;
  int status = 0;
  while (waitpid(shell, &status, WNOHANG) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  if (Clock::now() >= deadline) {
    kill(-shell, SIGKILL);
    waitpid(shell, &status, 0);
    FAIL() << "the loop went on after Ctrl-C";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  EXPECT_EQ(ReadAll(dir.path() / "done.txt"), "");  // not even the first turn's echo
}

// SECOND missing: the person learns why the sound is unmixed before hearing it.
TEST_F(ToolPlaybackTest, MessageAboutSecondComesBeforeTheSound) {
  PlayingTool tool(dir, "play a.wav missing.wav");
  const auto deadline = Clock::now() + 10s;
  while (server.Captured().empty() && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_FALSE(server.Captured().empty());
  EXPECT_NE(tool.Err().find("missing.wav"), std::string::npos) << "no message yet as the sound began";
  EXPECT_EQ(tool.Wait(), 3);
}

// A file cut inside its last frame: the device plays whole frames, so the
// play ends once they are heard, not a stall's wait later.
TEST_F(ToolPlaybackTest, LastFrameCutShortEndsWithTheWholeFrames) {
  const auto playTime = [&](std::size_t bytes) {
    dir.Write("cut.wav", CanonicalWave(1, 44100, 16, Pattern(bytes)));
    dir.Write("silence.wav", CanonicalWave(1, 44100, 16, Bytes(bytes, '\0')));
    PlayingTool tool(dir, "play cut.wav silence.wav");
    const auto started = Clock::now();
    EXPECT_EQ(tool.Wait(), 0) << bytes << " bytes";
    EXPECT_EQ(tool.Err(), "") << bytes << " bytes";
    return SecondsSince(started);
  };
  const double whole = playTime(kBytesPerSecond);
  const double cut = playTime(kBytesPerSecond + 1);
  std::printf("[ played   ] 1 s: %.2f s whole, %.2f s with a byte of a frame more\n", whole, cut);
  EXPECT_LT(cut, whole + 1.0);
}

// A server that hangs (here frozen with SIGSTOP) stops taking samples: a
// stall, or a signal, ends the play, however stuck the device is.
TEST_F(ToolPlaybackTest, FrozenServerIsAStall) {
  // The tool exits with the device's thread left behind inside libpulse,
  // which LeakSanitizer's exit check cannot walk (it crashes on it).
  PlayingTool tool(dir, "play a.wav b.wav", "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ");
  std::this_thread::sleep_for(1s);
  server.Freeze();
  const auto frozen = Clock::now();
  EXPECT_EQ(tool.Wait(10s), 1);
  EXPECT_LT(SecondsSince(frozen), 5.0);
  EXPECT_EQ(tool.Err(), "corvane: playback stalled: the audio output stopped taking samples\n");
}

// A server frozen before the play: the output's open waits on it, and a
// signal ends that wait, and the tool, at once.
TEST_F(ToolPlaybackTest, SignalEndsTheWaitForAFrozenServersOutput) {
  server.Freeze();
  PlayingTool tool(dir, "play a.wav b.wav");
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(tool.Running());
  tool.Signal(SIGINT);
  const auto signalled = Clock::now();
  EXPECT_EQ(tool.Wait(5s), -1);
  EXPECT_EQ(tool.Signalled(), SIGINT);
  EXPECT_LT(SecondsSince(signalled), 0.5);
  EXPECT_EQ(tool.Err(), "");
}

TEST_F(ToolPlaybackTest, SignalEndsAPlayOnAFrozenServer) {
  PlayingTool tool(dir, "play a.wav b.wav");
  std::this_thread::sleep_for(1s);
  server.Freeze();
  std::this_thread::sleep_for(300ms);
  tool.Signal(SIGTERM);
  const auto signalled = Clock::now();
  EXPECT_EQ(tool.Wait(5s), -1);
  EXPECT_EQ(tool.Signalled(), SIGTERM);
  EXPECT_LT(SecondsSince(signalled), 1.0);
}

// Whether there is an output at all comes before whether it takes the format.
TEST_F(ToolPlaybackTest, FormatTheOutputRefusesIsToldApartFromNoOutput) {
  dir.Write("fast.wav", CanonicalWave(1, 1'000'000, 16, Pattern(2000)));
  dir.Write("no-output.conf", "");
  struct Case {
    const char* environment;
    const char* message;
  };
  for (const Case& c : {Case{"", "corvane: the audio output cannot play 1000000 Hz mono 16-bit\n"},
                        Case{"ALSA_CONFIG_PATH=no-output.conf ",
                             "corvane: no audio output device\ncorvane: tried ALSA's \"default\" PCM; "
                             "an ALSA configuration whose pcm.!default names another picks it, through "
                             "ALSA_CONFIG_PATH or ~/.asoundrc (`aplay -L` lists the PCMs)\n"}}) {
    PlayingTool tool(dir, "play fast.wav fast.wav", c.environment);
    EXPECT_EQ(tool.Wait(), 1) << c.message;
    EXPECT_NE(tool.Err().find(c.message), std::string::npos) << tool.Err();
  }
}

}  // namespace
}  // namespace corvane::test
