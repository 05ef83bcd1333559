// The mix against memcpy over the same two 64 MiB buffers, each reporting
// the bytes of the first buffer per second: Mix8 and Mix16 as Mix calls
// them, MixWindow at a level and by a rule, then every path this processor
// can run, its level loops too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mix/decimal_text.h"
#include "mix/kernels.h"
#include "mix/mix_window.h"

namespace {

using corvane::mix::AvailablePaths;
using corvane::mix::MixLoop;

constexpr std::size_t kBytes = std::size_t{64} << 20;

// Noise of moderate level, so the 16-bit rule both sums and picks.
struct Buffers {
  std::vector<std::uint8_t> original;
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> second;

  Buffers() : original(kBytes), first(kBytes), second(kBytes) {
    std::mt19937 random(7);
    std::normal_distribution<float> level(0.0f, 8000.0f);
    for (std::vector<std::uint8_t>* block : {&original, &second}) {
      for (std::size_t i = 0; i < kBytes; i += 2) {
        const auto sample = static_cast<std::int16_t>(std::clamp(level(random), -32768.0f, 32767.0f));
        std::memcpy(block->data() + i, &sample, 2);
      }
    }
  }

  // Every run starts from the same first block, not from the last run's mix.
  static Buffers& Fresh() {
    static Buffers buffers;
    buffers.first = buffers.original;
    return buffers;
  }
};

void MixBenchmark(benchmark::State& state, MixLoop mix, std::size_t elementBytes) {
  Buffers& buffers = Buffers::Fresh();
  for (auto _ : state) {
    mix(buffers.first.data(), buffers.second.data(), kBytes / elementBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void BM_Mix16(benchmark::State& state) { MixBenchmark(state, corvane::mix::Mix16, 2); }
void BM_Mix8(benchmark::State& state) { MixBenchmark(state, corvane::mix::Mix8, 1); }

void BM_Memcpy(benchmark::State& state) {
  Buffers& buffers = Buffers::Fresh();
  for (auto _ : state) {
    std::memcpy(buffers.first.data(), buffers.second.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

// MixWindow at a level and by a rule, beside Mix16 and Mix8 above: -6 dB
// scales every sample, 0 dB none.
void MixWindowBenchmark(benchmark::State& state, int bits, const char* db, corvane::mix::Rule rule) {
  Buffers& buffers = Buffers::Fresh();
  const corvane::mix::Level level = *corvane::mix::LevelFor(*corvane::mix::DecibelsFromText(db));
  corvane::mix::Counts counts;
  for (auto _ : state) {
    corvane::mix::MixWindow(buffers.first.data(), buffers.second.data(), kBytes / (bits / 8), bits, level, rule,
                            counts);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

// One path's level loop at -6 dB.
void LevelLoopBenchmark(benchmark::State& state, corvane::mix::LevelLoop loop, std::size_t elementBytes) {
  Buffers& buffers = Buffers::Fresh();
  const std::uint32_t factor = corvane::mix::LevelFor(*corvane::mix::DecibelsFromText("-6"))->factor;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loop(buffers.first.data(), buffers.second.data(), kBytes / elementBytes, factor));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

BENCHMARK(BM_Mix16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using corvane::mix::Rule;
  for (const int bits : {16, 8}) {
    for (const Rule rule : {Rule::Headroom, Rule::Add}) {
      for (const char* db : {"0", "-6"}) {
        const std::string name = "BM_MixWindow" + std::to_string(bits) + "/" +
                                 (rule == Rule::Add ? "add/" : "headroom/") + db + "dB";
        benchmark::RegisterBenchmark(name.c_str(), MixWindowBenchmark, bits, db, rule)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  for (const corvane::mix::KernelPath& path : AvailablePaths()) {
    benchmark::RegisterBenchmark((std::string("BM_Mix16Path/") + path.name).c_str(), MixBenchmark, path.mix16,
                                 std::size_t{2})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Mix8Path/") + path.name).c_str(), MixBenchmark, path.mix8,
                                 std::size_t{1})
        ->Unit(benchmark::kMillisecond);
    const struct {
      const char* name;
      corvane::mix::LevelLoop loop;
      std::size_t elementBytes;
    } levelLoops[] = {{"BM_ScaledMix16Path/", path.scaledMix16, 2}, {"BM_Add16Path/", path.add16, 2},
                      {"BM_ScaledMix8Path/", path.scaledMix8, 1}, {"BM_Add8Path/", path.add8, 1}};
    for (const auto& level : levelLoops) {
      benchmark::RegisterBenchmark((std::string(level.name) + path.name).c_str(), LevelLoopBenchmark, level.loop,
                                   level.elementBytes)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
