// A sound server of the test's own, for the suites that play for real on a
// machine without a sound card: a private daemon with a null sink, and ALSA's
// default PCM pointed at it through a configuration file of its own. Three
// setups:
// - Captured: PulseAudio with a keep-alive stream, and ALSA capturing to a
//   file everything it is sent; for the suites that check the bytes handed on.
// - Idle: PulseAudio as desktops run it, with module-suspend-on-idle and no
//   other stream, so each play meets a suspended sink that wakes for it.
// - Awake: PulseAudio whose sink keeps running, with no other stream; for
//   the Windows build under Wine, whose pulse driver runs a clock of its own
//   and loses, as every program there does, what it sends a sink still
//   waking from suspension.
// - PipeWire: PipeWire and WirePlumber under a private session bus.
// All but Captured are heard where the listener is: at the sink's monitor.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "test_files.h"

namespace corvane::test {

// The PCM format of what was played.
struct Format {
  const char* name;
  int channels;
  std::uint32_t rate;
  int bits;

  constexpr std::size_t BytesPerSecond() const {
    return rate * static_cast<std::size_t>(channels * bits / 8);
  }
  constexpr char Silence() const { return bits == 8 ? static_cast<char>(0x80) : 0; }
};
void PrintTo(const Format& format, std::ostream* os);

inline constexpr Format kCdMono{"Mono16Bit44100", 1, 44100, 16};

// What the device received past the silence that leads a block, for a
// waking sink to lose: from where `expected` (or its start) stands.
Bytes PastTheLead(const Bytes& captured, const Bytes& expected, const Format& format);

// What the device received is `expected`, after the silence that leads a
// block, then nothing but the silence that pads out the last period (each
// far shorter than a tenth of a second).
void ExpectReceived(const Bytes& captured, const Bytes& expected, const Format& format);

class SoundServer {
 public:
  enum class Setup { Captured, Idle, Awake, PipeWire };
  // Idle, or PipeWire when CORVANE_SOUND_SERVER says "pipewire".
  static Setup HeardSetupFromEnvironment();

  // What this machine lacks to run one and play to it through ALSA, or
  // empty; the tests skip with it.
  static std::string MissingPieces(Setup setup = Setup::Captured);

  explicit SoundServer(Setup setup = Setup::Captured) : setup_(setup) {}
  ~SoundServer();  // stops what Start started
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the daemon (and for Captured the keep-alive stream) and points
  // this process's ALSA at it; false (see Log) when it did not come up.
  bool Start();
  // Stops everything Start started now, as when a device goes away.
  void Stop();
  // Suspends the null sink: streams stay connected, but nothing is played.
  bool SuspendSink() const;
  // Freezes the daemon as a hung server behaves, and lets it go on again.
  void Freeze() const;
  void Thaw() const;

  // Captured: everything ALSA's default PCM was sent so far, as raw bytes.
  Bytes Captured() const;
  // All but Captured: records the sink's monitor, as 16-bit stereo at
  // 44100 Hz, from now until StopRecording.
  bool StartRecording();
  Bytes StopRecording();
  // What the recorder has passed on so far, while it records.
  Bytes RecordedSoFar() const;

  // The environment the server's own tools need, as shell assignments
  // ("NAME='value' "), for a command run beside the test.
  std::string ShellEnvironment() const;
  // The daemon's own output, for a failure message.
  std::string Log() const;
  Setup setup() const { return setup_; }

 private:
  bool StartPulse();
  bool StartPipeWire();
  bool StartRecorder();
  // Waits for the daemon to answer with its sink listed; false if it does not.
  bool Answers() const;
  // Waits for the Captured sink to play a new stream at once, as it does
  // once the keep-alive stream runs; false if it never does.
  bool Settled();
  // Waits for the Idle sink to suspend itself; false if it stays awake.
  bool SinkSuspended() const;

  const Setup setup_;
  std::filesystem::path dir_;
  std::vector<std::string> environment_;  // for the server's processes and tools
  std::filesystem::path socket_;
  pid_t bus_ = -1;
  pid_t daemon_ = -1;
  pid_t sessionManager_ = -1;
  pid_t keepAlive_ = -1;
  pid_t recorder_ = -1;
};

// A fixture on a sound server of its own, started for each test; the test
// skips where the machine cannot run one.
template <typename Base = ::testing::Test>
class OnSoundServer : public Base {
 protected:
  using Base::Base;

  void SetUp() override {
    if (const std::string missing = SoundServer::MissingPieces(server.setup()); !missing.empty()) {
      GTEST_SKIP() << "no sound server to play on: " << missing;
    }
    ASSERT_TRUE(server.Start()) << server.Log();
  }

  SoundServer server;
};

}  // namespace corvane::test
