// The waveform-audio output calls as the sound object sees them. On Windows
// they are the system's own; elsewhere our layer provides the same names.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#else
#include "platform/posix/waveout_api.h"
#endif
