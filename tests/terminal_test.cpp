// `corvane play` at a terminal, for real: the tool runs as the foreground job
// of a pseudo-terminal the test made, and plays to a private sound server
// whose capture shows every byte it was sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "sound_server.h"
#include "child_signals.h"
#include "test_files.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBytesPerSecond = kCdMono.BytesPerSecond();
constexpr char kInterrupt = '\x03';
constexpr char kSuspend = '\x1a';
constexpr char kQuitSignal = '\x1c';

// A session of its own on a new pseudo-terminal: a small process leads it,
// as a shell would, and runs the command as a job of its own, so that the
// job can be stopped from the keyboard and continued.
class TerminalSession {
 public:
  enum class Job { Foreground, Background };

  explicit TerminalSession(const std::string& command, Job job = Job::Foreground, unsigned short columns = 100)
      : job_(job) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before_);
    leader_ = fork();
    if (leader_ == 0) Lead(command);  // only async-signal-safe calls in the children
  }

  ~TerminalSession() {
    if (leader_ > 0 && !status_) {
      if (const pid_t job = ForegroundGroup(); job > 0) kill(-job, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool started() const { return leader_ > 0; }
  const termios& SettingsBefore() const { return before_; }
  termios Settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  // The job's process group, which the terminal's signal keys reach.
  pid_t ForegroundGroup() const {
    pid_t group = -1;
    return ioctl(master_, TIOCGPGRP, &group) == 0 ? group : -1;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Collects what the terminal shows until `done` holds or `limit` passes;
  // `done` is asked after every read and at least every 20 ms.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (done()) return true;
      if (Clock::now() >= deadline) return false;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count > 0) {
          shown_.append(buffer, static_cast<std::size_t>(count));
          if (onShown_) onShown_();
        }
      }
    }
  }
  void Pump(std::chrono::milliseconds duration) {
    PumpUntil([] { return false; }, duration);
  }

  // The job's exit status as a shell tells it (128 + a signal that ended it),
  // once it has ended within `limit`. An exit status of 128 or more that no
  // signal caused shows as 255, so a real signal death is told apart.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    PumpUntil([&] { return Reaped(); }, limit);
    Pump(50ms);  // what it wrote last
    return status_;
  }

  const std::string& shown() const { return shown_; }
  // Called each time more is shown.
  void OnShown(std::function<void()> watch) { onShown_ = std::move(watch); }

 private:
  [[noreturn]] void Lead(const std::string& command) {
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      if (job_ == Job::Foreground) {
        signal(SIGTTOU, SIG_IGN);  // taking the terminal from the background
        tcsetpgrp(slave_, getpgrp());
        signal(SIGTTOU, SIG_DFL);
      }
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      RestoreDefaultSignals();
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) _exit(128 + WTERMSIG(status));
    _exit(WEXITSTATUS(status) >= 128 ? 255 : WEXITSTATUS(status));
  }

  bool Reaped() {
    int status = 0;
    if (status_ || waitpid(leader_, &status, WNOHANG) != leader_) return status_.has_value();
    status_ = WEXITSTATUS(status);
    return true;
  }

  Job job_;
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  pid_t leader_ = -1;
  std::optional<int> status_;
  std::string shown_;
  std::function<void()> onShown_;
};

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool KeysMode(const termios& settings) { return (settings.c_lflag & (ICANON | ECHO)) == 0; }

struct StatusLine {
  double heard;  // seconds
  double total;
  bool paused;
  std::string meter;  // the level in dBFS as shown, "-inf" included; empty when there is none
  std::string text;
};

// "0:03.2 / 0:10.0  [######--------------]  32%", then "  paused", or
// "  -12.4 dBFS [|||||     ]", or nothing.
std::optional<StatusLine> ParseStatusLine(const std::string& text) {
  unsigned heardMinutes, heardSeconds, heardTenth, totalMinutes, totalSeconds, totalTenth;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%u:%2u.%1u / %u:%2u.%1u  [%*20[#-]] %*u%%%n", &heardMinutes, &heardSeconds,
                  &heardTenth, &totalMinutes, &totalSeconds, &totalTenth, &consumed) != 6 ||
      consumed == 0) {
    return std::nullopt;
  }
  StatusLine line{heardMinutes * 60 + heardSeconds + heardTenth / 10.0,
                  totalMinutes * 60 + totalSeconds + totalTenth / 10.0, false, "", text};
  std::string rest = text.substr(static_cast<std::size_t>(consumed));
  rest.erase(rest.find_last_not_of(' ') + 1);  // what covered a longer line
  const std::size_t dbfs = rest.find(" dBFS [");
  if (rest == "  paused") {
    line.paused = true;
  } else if (dbfs != std::string::npos && rest.size() == dbfs + 18 && rest.back() == ']') {
    line.meter = rest.substr(rest.find_first_not_of(' '), dbfs - rest.find_first_not_of(' '));
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  return line;
}

// The lines drawn so far. Each is drawn from the start of the line on, and
// is known whole once the next carriage return follows it.
std::vector<StatusLine> StatusLines(const std::string& shown) {
  std::vector<StatusLine> lines;
  std::size_t start = 0;
  for (std::size_t end = shown.find('\r'); end != std::string::npos; end = shown.find('\r', start)) {
    if (const auto line = ParseStatusLine(shown.substr(start, end - start))) lines.push_back(*line);
    start = end + 1;
  }
  return lines;
}

// Samples of one level, `fraction` of full scale, alternating about silence.
Bytes SquareWave(const Format& format, double seconds, double fraction) {
  const int bytes = format.bits / 8;
  const auto amplitude = static_cast<std::int32_t>(fraction * std::ldexp(1.0, format.bits - 1));
  Bytes samples;
  const auto count =
      static_cast<std::size_t>(seconds * format.rate) * static_cast<std::size_t>(format.channels);
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t value = i / static_cast<std::size_t>(format.channels) % 2 == 0 ? amplitude : -amplitude;
    if (format.bits == 8) value += 128;
    for (int b = 0; b < bytes; ++b) samples += static_cast<char>(value >> (8 * b) & 0xFF);
  }
  return samples;
}

// What the meter reads, in dBFS to a tenth, for an 8- or 16-bit mix of one
// level throughout. (The audio output here plays no other width.)
std::string LevelOf(const Format& format, const Bytes& mix) {
  int peak = 0;
  if (format.bits == 8) {
    for (const char c : mix) peak = std::max(peak, std::abs(static_cast<unsigned char>(c) - 128));
  } else {
    for (std::size_t i = 0; i + 1 < mix.size(); i += 2) {
      std::int16_t sample;
      std::memcpy(&sample, mix.data() + i, sizeof sample);
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 20 * std::log10(peak / std::ldexp(1.0, format.bits - 1)));
  return text;
}

class PlayAtTerminalTest : public OnSoundServer<> {
 protected:
  // Writes FIRST and SECOND and returns the mix the tool makes of them.
  Bytes Prepare(const Bytes& first, const Bytes& second, const Format& format = kCdMono) {
    format_ = format;
    dir.Write("a.wav", CanonicalWave(format.channels, format.rate, format.bits, first));
    dir.Write("b.wav", CanonicalWave(format.channels, format.rate, format.bits, second));
    EXPECT_TRUE(Shell(Tool("write a.wav b.wav mix.wav")));
    return ReadAll(dir.path() / "mix.wav").substr(44);
  }

  std::string Tool(const std::string& arguments) const {
    return "cd '" + dir.path().string() + "' && exec " CORVANE_TOOL_EMULATOR " '" +
           BuiltFile(CORVANE_TOOL_PATH).string() + "' " + arguments;
  }

  double CapturedSeconds() const {
    return static_cast<double>(server.Captured().size()) / static_cast<double>(format_.BytesPerSecond());
  }

  void ExpectSettingsAsBefore(const TerminalSession& session) {
    EXPECT_TRUE(SameSettings(session.Settings(), session.SettingsBefore()))
        << "the terminal was left in other settings than it had";
  }

  // Waits until the line in `session` shows `seconds` heard, with the keys read as typed.
  void AwaitHeard(TerminalSession& session, double seconds) {
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.PumpUntil(
        [&] {
          const auto lines = StatusLines(session.shown());
          return !lines.empty() && lines.back().heard >= seconds;
        },
        10s))
        << session.shown();
    ASSERT_TRUE(KeysMode(session.Settings())) << "the terminal does not pass keys on as typed";
  }

  TempDir dir;
  Format format_ = kCdMono;
};

class StatusLineTest : public PlayAtTerminalTest, public ::testing::WithParamInterface<Format> {};

TEST_P(StatusLineTest, ShowsTheTimeHeardAndTheLevelThenIsCleared) {
  const Format& format = GetParam();
  const Bytes mix = Prepare(SquareWave(format, 2.0, 0.5), SquareWave(format, 2.0, 0.25), format);
  const std::string level = LevelOf(format, mix);
  TerminalSession session(Tool("play a.wav b.wav"));
  ASSERT_TRUE(session.started());
  // Each line as it arrives, with how much the device had been sent by then.
  std::vector<std::pair<StatusLine, double>> seen;
  session.OnShown([&] {
    const auto lines = StatusLines(session.shown());
    const double sent = CapturedSeconds();
    for (std::size_t i = seen.size(); i < lines.size(); ++i) seen.emplace_back(lines[i], sent);
  });
  ASSERT_EQ(session.Wait(10s), 0) << session.shown();

  ASSERT_GE(seen.size(), 8u) << session.shown();
  double previous = 0;
  for (const auto& [line, sent] : seen) {
    EXPECT_EQ(line.total, 2.0) << line.text;
    EXPECT_FALSE(line.paused) << line.text;
    if (line.heard > 0) {
      EXPECT_EQ(line.meter, level) << line.text;
    }
    EXPECT_GE(line.heard, previous) << line.text;
    // Within 0.2 s of what the device had been sent when the line came,
    // less the 50 ms of silence the device leads a block with, which the
    // position does not count.
    EXPECT_NEAR(line.heard, std::max(0.0, sent - 0.05), 0.2) << line.text;
    previous = line.heard;
  }
  EXPECT_GE(seen.back().first.heard, 1.5) << seen.back().first.text;
  // The last thing on the terminal is the line blanked out.
  const std::string& shown = session.shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), '\r');
  const std::size_t blank = shown.rfind('\r', shown.size() - 2);
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(shown.find_first_not_of(' ', blank + 1), shown.size() - 1) << shown.substr(blank);
  ExpectReceived(server.Captured(), mix, format_);
  ExpectSettingsAsBefore(session);
}

INSTANTIATE_TEST_SUITE_P(Formats, StatusLineTest,
                         ::testing::Values(kCdMono, Format{"Stereo8Bit22050", 2, 22050, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayAtTerminalTest, PauseHoldsTheOutputAndResumeGoesOnWithNoGapOrRepeat) {
  const Bytes mix = Prepare(Pattern(3 * kBytesPerSecond, 1), Pattern(3 * kBytesPerSecond, 2));
  TerminalSession session(Tool("play a.wav b.wav"));
  ASSERT_NO_FATAL_FAILURE(AwaitHeard(session, 0.5));
  session.Type(" ");
  ASSERT_TRUE(session.PumpUntil(
      [&] {
        const auto lines = StatusLines(session.shown());
        return !lines.empty() && lines.back().paused;
      },
      2s))
      << session.shown();
  session.Pump(300ms);  // what the device had taken before the pause
  const std::size_t linesBefore = StatusLines(session.shown()).size();
  const Bytes before = server.Captured();
  session.Pump(1500ms);
  EXPECT_EQ(server.Captured().size(), before.size()) << "the output ran on while paused";
  const auto lines = StatusLines(session.shown());
  for (std::size_t i = linesBefore - 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].paused) << lines[i].text;
    EXPECT_EQ(lines[i].heard, lines[linesBefore - 1].heard) << "the time ran on while paused";
  }
  EXPECT_LT(lines.back().heard, 3.0);

  session.Type("p");
  ASSERT_EQ(session.Wait(10s), 0) << session.shown();
  EXPECT_FALSE(StatusLines(session.shown()).back().paused);
  ExpectReceived(server.Captured(), mix, format_);
  ExpectSettingsAsBefore(session);
}

// A way to end the play early, and the status it gives.
struct Ending {
  const char* name;
  std::string keys;  // typed, or
  int signal;        // sent to the job
  int status;
};
void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class EndingTest : public PlayAtTerminalTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, EndsAtOnceAndPutsTheTerminalBack) {
  const Bytes mix = Prepare(Pattern(5 * kBytesPerSecond, 3), Pattern(5 * kBytesPerSecond, 4));
  TerminalSession session(Tool("play a.wav b.wav"));
  ASSERT_NO_FATAL_FAILURE(AwaitHeard(session, 0.3));
  const auto ending = Clock::now();
  if (GetParam().signal != 0) {
    ASSERT_EQ(kill(-session.ForegroundGroup(), GetParam().signal), 0);
  } else {
    session.Type(GetParam().keys);
  }
  EXPECT_EQ(session.Wait(3s), GetParam().status) << session.shown();
  EXPECT_LT(Clock::now() - ending, 2s);  // far less than the 4.7 s left
  ExpectSettingsAsBefore(session);
  const Bytes captured = PastTheLead(server.Captured(), mix, format_);
  EXPECT_LT(captured.size(), mix.size());
  EXPECT_TRUE(mix.compare(0, captured.size(), captured) == 0) << "what was sent is not the mix's start";
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingTest,
                         ::testing::Values(Ending{"Quit", "q", 0, 0}, Ending{"Escape", "\x1b", 0, 0},
                                           Ending{"Interrupt", std::string(1, kInterrupt), 0, 128 + SIGINT},
                                           Ending{"QuitSignal", std::string(1, kQuitSignal), 0,
                                                  128 + SIGQUIT},
                                           Ending{"Terminate", "", SIGTERM, 128 + SIGTERM},
                                           Ending{"HangUp", "", SIGHUP, 128 + SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayAtTerminalTest, OtherKeysAndArrowKeysAreIgnored) {
  Prepare(Pattern(5 * kBytesPerSecond, 11), Pattern(5 * kBytesPerSecond, 12));
  TerminalSession session(Tool("play a.wav b.wav"));
  ASSERT_NO_FATAL_FAILURE(AwaitHeard(session, 0.3));
  session.Type("x\x1b[A\x1bOB");  // an arrow key starts with an escape
  EXPECT_FALSE(session.Wait(1s).has_value()) << "the play ended";
  const auto lines = StatusLines(session.shown());
  EXPECT_FALSE(lines.back().paused) << lines.back().text;
  EXPECT_EQ(session.shown().find('x'), std::string::npos) << "a key was echoed";
  session.Type("q");
  EXPECT_EQ(session.Wait(3s), 0) << session.shown();
}

TEST_F(PlayAtTerminalTest, SuspendPutsTheTerminalBackAndContinuingTakesItAgain) {
  Prepare(Pattern(5 * kBytesPerSecond, 5), Pattern(5 * kBytesPerSecond, 6));
  TerminalSession session(Tool("play a.wav b.wav"));
  ASSERT_NO_FATAL_FAILURE(AwaitHeard(session, 0.3));
  session.Type(std::string(1, kSuspend));
  EXPECT_TRUE(
      session.PumpUntil([&] { return SameSettings(session.Settings(), session.SettingsBefore()); }, 2s))
      << "the terminal was not put back on a stop";
  // The line is blanked before the shell gets the terminal: the last thing
  // shown is a carriage return, blanks over the whole line, and another.
  session.Pump(100ms);
  const std::string& shown = session.shown();
  const std::size_t last = shown.rfind('\r', shown.size() - 2);
  ASSERT_TRUE(!shown.empty() && shown.back() == '\r' && last != std::string::npos) << shown;
  const std::string blanked = shown.substr(last + 1, shown.size() - last - 2);
  EXPECT_FALSE(blanked.empty());
  EXPECT_EQ(blanked.find_first_not_of(' '), std::string::npos) << "the status line stayed on a stop";
  EXPECT_GE(blanked.size(), StatusLines(shown).back().text.size());
  ASSERT_EQ(kill(-session.ForegroundGroup(), SIGCONT), 0);
  EXPECT_TRUE(session.PumpUntil([&] { return KeysMode(session.Settings()); }, 2s))
      << "the terminal was not taken again on continuing";
  session.Type("q");
  EXPECT_EQ(session.Wait(3s), 0) << session.shown();
  ExpectSettingsAsBefore(session);
}

// At 50 columns the meter and the bar make way; the numbers stay whole.
TEST_F(PlayAtTerminalTest, OnANarrowTerminalWholeFieldsMakeWay) {
  Prepare(SquareWave(kCdMono, 2.0, 0.16), Bytes(2 * kBytesPerSecond, '\0'));
  TerminalSession session(Tool("play a.wav b.wav"), TerminalSession::Job::Foreground, 50);
  ASSERT_TRUE(session.started());
  EXPECT_EQ(session.Wait(10s), 0) << session.shown();
  // The percentage is right-aligned in three digits: " 100%" once heard to the end.
  const std::regex whole(R"(\d+:\d\d\.\d / \d+:\d\d\.\d(  [ \d]\d| 100)%(   (-15\.9|-inf) dBFS|  output starting) *)");
  int lines = 0;
  const std::string& shown = session.shown();
  for (std::size_t start = 0, end; (end = shown.find('\r', start)) != std::string::npos; start = end + 1) {
    const std::string line = shown.substr(start, end - start);
    if (line.find_first_not_of(' ') == std::string::npos) continue;  // blanks over a longer line
    EXPECT_LT(line.size(), 50u) << line;
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    ++lines;
  }
  EXPECT_GT(lines, 0) << shown;
}

// On a sink that idled into suspension the first sample is heard a second
// or two after the play begins: until then the line says the output is
// starting, and it never shows more heard than the sink's monitor has heard.
TEST(PlayAtTerminalOnASuspendedSink, SaysTheOutputIsStartingUntilTheFirstSampleIsHeard) {
  SoundServer server(SoundServer::Setup::Idle);
  if (const std::string missing = SoundServer::MissingPieces(server.setup()); !missing.empty()) {
    GTEST_SKIP() << "no sound server to play on: " << missing;
  }
  ASSERT_TRUE(server.Start()) << server.Log();
  TempDir dir;
  dir.Write("a.wav", CanonicalWave(1, 44100, 16, SquareWave(kCdMono, 1.0, 0.5)));
  dir.Write("b.wav", CanonicalWave(1, 44100, 16, Bytes(kBytesPerSecond, '\0')));
  // Seconds of the loud sound the monitor has recorded so far (16-bit stereo).
  const auto monitorHeard = [&] {
    const Bytes recorded = server.RecordedSoFar();
    std::size_t loud = 0;
    for (std::size_t frame = 0; frame + 4 <= recorded.size(); frame += 4) {
      std::int16_t sample;
      std::memcpy(&sample, recorded.data() + frame, sizeof sample);
      loud += std::abs(static_cast<int>(sample)) > 256;
    }
    return static_cast<double>(loud) / 44100;
  };
  ASSERT_TRUE(server.StartRecording()) << server.Log();
  TerminalSession session("cd '" + dir.path().string() + "' && exec " CORVANE_TOOL_EMULATOR " '" +
                          BuiltFile(CORVANE_TOOL_PATH).string() + "' play a.wav b.wav");
  ASSERT_TRUE(session.started());
  bool starting = false;
  session.OnShown([&] {
    starting = starting || session.shown().find("output starting") != std::string::npos;
    const auto lines = StatusLines(session.shown());
    // A line is drawn a tenth of a second apart at most, and the recorder
    // passes on what it hears a little late.
    if (!lines.empty()) {
      EXPECT_LE(lines.back().heard, monitorHeard() + 0.15) << lines.back().text;
    }
  });
  EXPECT_EQ(session.Wait(10s), 0) << session.shown();
  EXPECT_TRUE(starting) << session.shown();
  server.StopRecording();
}

TEST_F(PlayAtTerminalTest, QuietShowsNoStatusLineButObeysTheKeys) {
  Prepare(Pattern(5 * kBytesPerSecond, 9), Pattern(5 * kBytesPerSecond, 10));
  TerminalSession session(Tool("play --quiet a.wav b.wav"));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.PumpUntil([&] { return CapturedSeconds() >= 0.5; }, 10s));
  EXPECT_TRUE(KeysMode(session.Settings()));
  session.Type("q");
  EXPECT_EQ(session.Wait(3s), 0);
  EXPECT_EQ(session.shown(), "");
  EXPECT_LT(CapturedSeconds(), 4.0);
  ExpectSettingsAsBefore(session);
}

TEST_F(PlayAtTerminalTest, InTheBackgroundNothingIsShownAndTheTerminalIsLeftAlone) {
  const Bytes mix = Prepare(Pattern(kBytesPerSecond, 13), Pattern(kBytesPerSecond, 14));
  TerminalSession session(Tool("play a.wav b.wav"), TerminalSession::Job::Background);
  ASSERT_TRUE(session.started());
  bool settingsKept = true;
  std::optional<int> status;
  for (const auto deadline = Clock::now() + 10s; !status && Clock::now() < deadline;) {
    settingsKept = settingsKept && SameSettings(session.Settings(), session.SettingsBefore());
    status = session.Wait(20ms);
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(settingsKept) << "a job in the background changed the terminal's settings";
  EXPECT_EQ(session.shown(), "");
  ExpectReceived(server.Captured(), mix, format_);
}

TEST_F(PlayAtTerminalTest, WithNoTerminalNothingIsShownOrRead) {
  const Bytes mix = Prepare(Pattern(kBytesPerSecond / 2, 7), Pattern(kBytesPerSecond / 2, 8));
  ASSERT_TRUE(Shell(Tool("play a.wav b.wav </dev/null >out.txt 2>err.txt")));
  EXPECT_EQ(ReadAll(dir.path() / "out.txt"), "");
  EXPECT_EQ(ReadAll(dir.path() / "err.txt"), "");
  ExpectReceived(server.Captured(), mix, format_);
}

}  // namespace
}  // namespace corvane::test
