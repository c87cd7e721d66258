#pragma once
// RIFF/WAVE writer: mono, 16-bit PCM, little-endian whatever the host.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "sound.h"

namespace tilvana::sfx {

// Scales by 32767, rounds to the nearest step (halves upwards) and clamps to the 16-bit range.
std::vector<std::int16_t> to_pcm16(const std::vector<double>& samples);

// Writes <dir>/<name>.wav. Throws std::runtime_error when a sample is not finite or the file
// cannot be written whole.
void write_wav(const std::filesystem::path& dir, const Sound& sound);

}  // namespace tilvana::sfx
