// Which audio output the sounds of this process open.
#pragma once

namespace corvane::platform {

// Every later open fails as on a machine without sound, before any audio
// library is loaded: for a program that only writes files.
void ChooseNoAudioOutput();

}  // namespace corvane::platform
