// What the suites that fail a resource in turn share: the loop's fixture,
// and a job whose outputs they judge.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "failing_calls.h"
#include "sound/wave_sound.h"
#include "test_files.h"

namespace corvane::test {

inline Bytes Samples(const CWaveSound& sound) {
  return sound.samples == nullptr ? Bytes{}
                                  : Bytes(reinterpret_cast<const char*>(sound.samples), sound.sampleBytes);
}

inline std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class ResourceFaultTest : public ::testing::TestWithParam<FailureMode> {
 protected:
  explicit ResourceFaultTest(Resource resource) : resource_(resource) {}

  // Runs `step` with the `n`-th call on the resource failing (and, from then
  // on, every one). True when the run came as far as that call; a run that
  // does not is the untroubled one, and ends the loop.
  template <typename Step>
  bool Fail(long n, Step step) {
    bool threw = false;
    bool reached;
    {
      const FailingCalls failing(resource_, n, GetParam());
      try {
        step();
      } catch (...) {
        threw = true;
      }
      reached = failing.reached();
      counted_ = failing.counted();
    }
    EXPECT_FALSE(threw) << "an exception escaped when call " << n << " failed";
    return reached;
  }

  // Says how many calls the untroubled run made, for the record.
  void Report(const char* what) const {
    std::printf("[ faults   ] %s: %ld %s, each failed in turn\n", what, counted_,
                resource_ == Resource::Heap ? "allocations" : "file calls");
    ::testing::Test::RecordProperty("calls", static_cast<int>(counted_));
  }

  // Loads `whole` and saves it over an existing file with each call failing
  // in turn: the path holds the whole file or the old one, nothing else is left.
  void SaveFailingInTurn(const Bytes& whole) {
    CWaveSound sound;
    ASSERT_EQ(sound.Load(Utf16(dir.Write("in.wav", whole)).c_str()), 1);
    const Bytes old = Pattern(77);
    const auto path = dir.Write("out.wav", old);
    const std::u16string name = Utf16(path);
    for (long n = 1; n < kLimit; ++n) {
      int result = -1;
      const bool reached = Fail(n, [&] { result = sound.Save(name.c_str()); });
      EXPECT_EQ(ReadAll(path), result == 1 ? whole : old) << n;
      EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"in.wav", "out.wav"})) << n;
      if (result == 1) dir.Write("out.wav", old);
      if (!reached) {
        EXPECT_EQ(result, 1);
      }
      if (!reached || HasFailure()) break;
    }
    Report("Save");
  }

  static constexpr long kLimit = 100000;  // far more than any run makes
  TempDir dir;

 private:
  Resource resource_;
  long counted_ = 0;
};

inline std::string ModeName(const ::testing::TestParamInfo<FailureMode>& info) {
  return info.param == FailureMode::Once ? "Once" : "FromThenOn";
}

// A job whose two sounds mix. The second is silence, so the mix is the
// first sound's bytes, whatever part of the second was loaded.
struct MixingJob {
  explicit MixingJob(const TempDir& dir)
      : first(Utf16(dir.Write("first.wav", CanonicalWave(1, 22050, 16, firstData)))),
        second(Utf16(dir.Write("second.wav", CanonicalWave(1, 22050, 16, Bytes(1000, '\0'))))),
        out(Utf16(dir.path() / "out.wav")) {}

  // The first sound with `bytes` of its samples, as a load cut short leaves it.
  Bytes Mix(std::size_t bytes) const { return CanonicalWave(1, 22050, 16, firstData.substr(0, bytes)); }

  const Bytes firstData = Pattern(3000, 1);
  const std::u16string first, second, out;
  const Bytes unopened = CanonicalWave(1, 44100, 16, "");  // as for a missing first file
  const Bytes old = Pattern(55);
};

}  // namespace corvane::test
