/*
 * Sends each complaint to stderr, or to the innermost ComplaintsKept alive on the calling thread.
 */
#include "messages/complain.h"

#include <cstdio>

namespace corvane::tool {
namespace {

thread_local ComplaintsKept* kept = nullptr;

}  // namespace

void Complain(const std::string& message) {
  if (kept != nullptr) {
    kept->lines.push_back("corvane: " + kept->prefix_ + message + "\n");
    return;
  }
  std::fprintf(stderr, "corvane: %s\n", message.c_str());
}

ComplaintsKept::ComplaintsKept(std::string prefix) : prefix_(std::move(prefix)), outer_(kept) { kept = this; }

// Keepers nest like a stack, so the last one made must end first, on its own thread.
ComplaintsKept::~ComplaintsKept() { kept = outer_; }

}  // namespace corvane::tool
