// What the device's position must do for any output, the system's own or
// ours: hold while paused, end at the whole block, start again after a stop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "sound/wave_sound.h"

namespace corvane::test {

// Pauses the playing `sound`, lets what was on its way be heard, and expects
// the position to stand still; then resumes it and expects the position at
// the whole block once it played out, and at 0 after a stop.
inline void ExpectPositionThroughPauseEndAndStop(CWaveSound& sound) {
  using namespace std::chrono_literals;
  ASSERT_EQ(sound.Pause(), 1);
  std::this_thread::sleep_for(300ms);
  std::uint32_t paused = 0;
  ASSERT_EQ(sound.Position(paused), 1);
  std::this_thread::sleep_for(500ms);
  std::uint32_t stillPaused = 0;
  ASSERT_EQ(sound.Position(stillPaused), 1);
  EXPECT_EQ(stillPaused, paused);
  ASSERT_EQ(sound.Play(), 1);
  ASSERT_TRUE(sound.WaitUntilPlayedOut(10s));
  std::uint32_t heard = 0;
  ASSERT_EQ(sound.Position(heard), 1);
  EXPECT_EQ(heard, sound.sampleBytes);  // all of it, none of a device's padding
  ASSERT_EQ(sound.Stop(), 1);
  ASSERT_EQ(sound.Position(heard), 1);
  EXPECT_EQ(heard, 0u);  // a reset starts the count again
}

}  // namespace corvane::test
