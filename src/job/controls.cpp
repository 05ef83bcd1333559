/*
 * Turns text settings into fields of Controls, from one name and value or from a comma-separated
 * list. SetControls cuts the list into items and hands each to SetControl, which checks the value
 * and stores it. Both return nothing on success, else words for a message: SetControl's follow on
 * from the name, which SetControls puts before them in quotes. Items apply in order, and those
 * before a refused one stay set.
 */
#include "job/controls.h"

#include <charconv>
#include <limits>

#include "mix/decimal_text.h"
#include "mix/level.h"
#include "mix/snr.h"

namespace corvane {
namespace {

using mix::Decibels;

// Both bounds are allowed; text that does not read as decibels and a value out of range give the
// same nothing.
std::optional<Decibels> Within(std::string_view text, Decibels least, Decibels most) {
  const auto db = mix::DecibelsFromText(text);
  if (!db || *db < least || *db > most) return std::nullopt;
  return db;
}

// Any time that gives a whole count of frames at the highest rate a WAVE
// file declares gives one at every rate.
bool IsTime(std::string_view text) {
  return mix::FramesFromSeconds(text, std::numeric_limits<std::uint32_t>::max()).has_value();
}

std::string Range(Decibels least, Decibels most) {
  // The shift drops the fraction bits, leaving whole decibels for the message.
  return std::to_string(static_cast<long long>(least.steps >> Decibels::kFractionBits)) + " to " +
         std::to_string(static_cast<long long>(most.steps >> Decibels::kFractionBits));
}

bool IsControl(std::string_view name) {
  for (const std::string_view known : {"gain", "snr", "at", "offset", "loop", "seed", "rule"}) {
    if (name == known) return true;
  }
  return false;
}

std::optional<bool> Flag(std::string_view value) {
  // An empty value means yes, so a bare loop turns looping on.
  if (value.empty() || value == "yes") return true;
  if (value == "no") return false;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SetControl(Controls& controls, std::string_view name, std::string_view value) {
  if (name == "gain") {
    controls.gain = Within(value, mix::kLeastGain, mix::kMostGain);
    // Gain and snr exclude each other: the one set last clears the other, even when its own value
    // is refused.
    controls.snrLow.reset();
    controls.snrHigh.reset();
    if (!controls.gain) return "takes decibels from " + Range(mix::kLeastGain, mix::kMostGain) + ", such as -6 or 2.5";
  } else if (name == "snr") {
    const std::size_t colon = value.find(':');
    const std::string_view low = value.substr(0, colon);
    // Without a colon one value is both ends: 5 gives 5 to 5, while 5:10 gives 5 to 10.
    const std::string_view high = colon == std::string_view::npos ? low : value.substr(colon + 1);
    controls.snrLow = Within(low, mix::kLeastSnr, mix::kMostSnr);
    controls.snrHigh = Within(high, mix::kLeastSnr, mix::kMostSnr);
    controls.gain.reset();
    if (!controls.snrLow || !controls.snrHigh || *controls.snrHigh < *controls.snrLow) {
      controls.snrLow.reset();
      controls.snrHigh.reset();
      return "takes decibels from " + Range(mix::kLeastSnr, mix::kMostSnr) + ", or LOW:HIGH with LOW <= HIGH";
    }
  } else if (name == "at") {
    if (!IsTime(value)) return "takes seconds from 0, such as 1.5";
    controls.at = value;
  } else if (name == "offset") {
    controls.randomOffset = value == "random";
    // A time and random replace each other, so the old time goes before the new value is checked.
    controls.offset.clear();
    if (!controls.randomOffset && !IsTime(value)) return "takes seconds from 0, such as 1.5, or random";
    if (!controls.randomOffset) controls.offset = value;
  } else if (name == "loop") {
    const auto on = Flag(value);
    if (!on) return "takes no value, or yes or no";
    controls.loop = *on;
  } else if (name == "seed") {
    std::uint64_t seed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
    // from_chars stops at the first character that is no digit, so 12x would pass as 12 but for
    // the test of end.
    if (value.empty() || error != std::errc{} || end != value.data() + value.size()) {
      return "takes a whole number from 0 to " + std::to_string(std::numeric_limits<std::uint64_t>::max());
    }
    controls.seed = seed;
  } else if (name == "rule") {
    if (value == "headroom") {
      controls.rule = mix::Rule::Headroom;
    } else if (value == "add") {
      controls.rule = mix::Rule::Add;
    } else {
      return "takes headroom or add";
    }
  } else {
    return "is not a control: gain, snr, at, offset, loop, seed or rule";
  }
  return std::nullopt;
}

std::optional<std::string> SetControls(Controls& controls, std::string_view list) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    // For gain=-3,at=1.5 the first item is gain=-3 and at=1.5 is left; a comma at the end leaves
    // an empty list and is accepted.
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const std::size_t equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1);
    // An unknown name without a value goes on to SetControl, which says it is not a control.
    if (equals == std::string_view::npos && name != "loop" && IsControl(name)) {
      // Appended, not "'" + text: g++ 12 with _FORTIFY_SOURCE warns falsely about
      // the insert that operator+ makes there.
      std::string text = "'";
      text += name;
      text += "' needs a value, as ";
      text += name;
      text += "=VALUE";
      return text;
    }
    if (auto refused = SetControl(controls, name, value)) {
      std::string text = "'";
      text += name;
      text += "' ";
      text += *refused;
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace corvane
