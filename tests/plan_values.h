// Plans and outcomes as a host makes them: zeroed, then given what it asks
// for, so a struct that grows at its end needs no change here.
#pragma once

#include <cstddef>

#include "corvane.h"

inline CorvanePlan APlan(std::size_t size, int convert, int words, const volatile int* stop) {
  CorvanePlan plan{};
  plan.size = size;
  plan.convert = convert;
  plan.words = words;
  plan.stop = stop;
  return plan;
}

inline CorvaneOutcome AnOutcome(std::size_t size, int status, int file, int reason, std::size_t messageLength) {
  CorvaneOutcome outcome{};
  outcome.size = size;
  outcome.status = status;
  outcome.file = file;
  outcome.reason = reason;
  outcome.messageLength = messageLength;
  return outcome;
}
