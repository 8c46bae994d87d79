#pragma once
#include <QString>

namespace platform {

// Plays a sound file through the desktop's sound service (PipeWire, PulseAudio or
// ALSA, whichever player this machine has), without waiting. False when the file
// or a player is missing; a machine without sound is no error for the callers.
bool playSound(const QString& file);

}  // namespace platform
