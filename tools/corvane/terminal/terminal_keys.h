// The keys `corvane play` obeys at a terminal, in one place: the help text,
// the manual and the tests name the same ones.
#pragma once

namespace corvane::tool::keys {

inline constexpr char kPause = ' ';  // pauses, and resumes when paused
inline constexpr char kPauseLetter = 'p';
inline constexpr char kQuit = 'q';
// Last in what was typed: an arrow or function key also starts with it.
inline constexpr char kEscape = '\x1b';

}  // namespace corvane::tool::keys
