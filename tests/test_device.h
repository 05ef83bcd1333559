// A device for the suites: it records every call, keeps the bytes written to
// it, plays a block only as far as the test advances its clock, and fails
// any call it is told to. Done notices come from a thread of its own, or
// inside Reset, as from a real device.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/wave_device.h"

namespace corvane::test {

enum class Op { Open, Prepare, Unprepare, Write, Pause, Restart, Position, Reset, Close };
std::string OpName(Op op);

struct Call {
  Op op;
  int device;                      // devices are numbered in the order they opened
  MMRESULT result;
  const WAVEHDR* block = nullptr;  // Prepare, Unprepare, Write
  platform::OpenRequest request{};  // Open
};

class TestDevice;

// Stands behind waveOutOpen for as long as it lives.
class TestOutput {
 public:
  TestOutput();
  ~TestOutput();
  TestOutput(const TestOutput&) = delete;
  TestOutput& operator=(const TestOutput&) = delete;

  std::vector<Call> Calls() const;
  // "open prepare write …", the shortest way to compare a sequence. Position
  // queries are left out: how many a player makes depends on timing.
  std::string Ops() const;

  // After the next `skip` calls of `op` succeed, the `times` calls that follow
  // fail with `result`; a negative count fails all of them.
  void Fail(Op op, MMRESULT result, int times = 1, int skip = 0);
  void ClearFailures();

  // Plays `bytes` more of the block that device `index` holds, if it is not
  // paused, reading them as a real device does (so a block freed under the
  // device shows); a block that reaches its end is reported done from the
  // device's thread. The device's position counts the bytes played.
  void Advance(int index, std::uint64_t bytes);
  void PlayToEnd(int index) { Advance(index, UINT64_MAX); }
  // Plays every block that any open device holds to its end.
  void PlayAllToEnd();

  // Devices opened and not yet closed.
  int OpenDevices() const;
  bool IsOpen(int index) const;
  // Whether device `index` is open and still holds a block.
  bool Holds(int index) const;

  // Everything written to device `index`, block after block.
  std::vector<std::uint8_t> Written(int index) const;

  // Devices report a block done once their position is `bytes` short of its
  // end, as Windows does with its output's latency still to play; the
  // position then goes on to the end as the test advances it.
  void ReportDoneAhead(std::uint64_t bytes) { doneAhead_ = bytes; }

 private:
  friend class TestDevice;
  MMRESULT Record(Call call);
  int Reserve();  // a device number, taken even by an open that then fails
  void Attach(int index, TestDevice* device);

  struct Failure {
    MMRESULT result;
    int times;
    int skip;
  };
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<Op, Failure> failures_;
  std::vector<TestDevice*> devices_;  // null once closed
  std::vector<std::vector<std::uint8_t>> written_;
  std::atomic<std::uint64_t> doneAhead_{0};
};

}  // namespace corvane::test
