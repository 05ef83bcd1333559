// The CPUs of a Windows process: its affinity mask within its processor
// group, or every active processor when it spans groups.
#include <windows.h>

#include <bit>
#include <cstdint>

#include "platform/usable_cpus.h"

namespace corvane::platform {

unsigned UsableCpus() {
  HANDLE process = GetCurrentProcess();
  USHORT groups[4];
  USHORT groupCount = 4;
  // A process in several groups has no one mask; it may use them all.
  const bool oneGroup = GetProcessGroupAffinity(process, &groupCount, groups) != 0 && groupCount == 1;
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (oneGroup && GetProcessAffinityMask(process, &processMask, &systemMask) != 0 && processMask != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(processMask)));
  }
  const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<unsigned>(active) : 1u;
}

}  // namespace corvane::platform
