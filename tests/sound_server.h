// A sound server of the test's own, for the suites that play for real on a
// machine without a sound card: a private PulseAudio daemon with a null sink,
// a keep-alive stream, and ALSA's default PCM pointed at it through a
// configuration file that also captures everything played to a file.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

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

// What the device received is `expected`, then nothing but the silence that
// pads out the last period (a period is far shorter than a tenth of a second).
void ExpectReceived(const Bytes& captured, const Bytes& expected, const Format& format);

class SoundServer {
 public:
  // What this machine lacks to run one and play to it through ALSA, or
  // empty; the tests skip with it.
  static std::string MissingPieces();

  SoundServer() = default;
  ~SoundServer();  // stops what Start started
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the daemon and the keep-alive stream and points this process's
  // ALSA at them; false (see Log) when the daemon did not come up.
  bool Start();
  // Stops the daemon and the keep-alive stream now, as when a device goes away.
  void Stop();
  // Suspends the null sink: streams stay connected, but nothing is played.
  bool SuspendSink() const;

  // Everything ALSA's default PCM was sent so far, as raw bytes.
  Bytes Captured() const;
  // The daemon's own output, for a failure message.
  std::string Log() const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path socket_;
  pid_t daemon_ = -1;
  pid_t keepAlive_ = -1;
};

// A fixture on a sound server of its own, started for each test; the test
// skips where the machine cannot run one.
template <typename Base = ::testing::Test>
class OnSoundServer : public Base {
 protected:
  using Base::Base;

  void SetUp() override {
    if (const std::string missing = SoundServer::MissingPieces(); !missing.empty()) {
      GTEST_SKIP() << "no sound server to play on: " << missing;
    }
    ASSERT_TRUE(server.Start()) << server.Log();
  }

  SoundServer server;
};

}  // namespace corvane::test
