// The tool's options, each defined once: its names, its value, the
// commands that take it, its help and how the shell completes it, and what
// it does to the command line. The help is made from this table; the tests
// hold the manual page and the bash completion to it.
#pragma once

#include <span>
#include <string>

#include "cli/commands.h"

namespace corvane::tool {

// A set of the tool's commands.
using CommandSet = unsigned;
inline constexpr CommandSet kWrite = 1;
inline constexpr CommandSet kPlay = 2;
inline constexpr CommandSet kInfo = 4;
inline constexpr CommandSet kBatch = 8;
inline constexpr CommandSet kEveryCommand = kWrite | kPlay | kInfo | kBatch;

// What the shell offers for an option's value: nothing (a number, say), a
// WAVE file, a folder, any file, or the words of its value's name
// ("copy|skip").
enum class ValueCompletion { kNothing, kWaveFile, kFolder, kAnyFile, kWords };

// What the options found on the command line make of it.
struct OptionSettings {
  Invocation invocation;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;  // after --, every word is a file
};

struct Option {
  const char* shortName;  // "-j", or nullptr
  const char* longName;   // "--jobs", or nullptr
  const char* word;       // a plain word that means it too ("help"), or nullptr
  const char* value;      // its value's name in the help ("N"), or nullptr for a flag
  CommandSet commands;    // the commands it is for
  bool everyCommandTakes;  // the others take it too, and it changes nothing there
  ValueCompletion completion;
  const char* help;  // its lines in the help, '\n' between them
  // Takes the option, with its value if it has one, into `settings`; false
  // with the reason in `refused` when the value is refused.
  bool (*take)(OptionSettings& settings, const Argument& value, std::string& refused);
};

std::span<const Option> Options();

// "-j N, --jobs N": the option's names as the help shows them.
std::string OptionLabel(const Option& option);

}  // namespace corvane::tool
