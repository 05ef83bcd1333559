// Which audio output the sounds of this process open.
#pragma once

namespace corvane::platform {

// Every later open fails as on a machine without sound, before any audio
// library is loaded: for a program that only writes files.
void ChooseNoAudioOutput();

// What a player tells a person whose output did not open: which device was
// tried and how to pick another.
const char* AudioOutputAdvice();

// Ends every wait for an output device to open, at once and from now on: the
// open fails as when no device answers. For a program that a signal is
// ending; safe to call from a signal handler.
void GiveUpDeviceOpens();

}  // namespace corvane::platform
