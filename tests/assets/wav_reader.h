#pragma once
// Reads a RIFF/WAVE file as the tests need it: its format fields and, for 16-bit PCM, its samples.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tilvana::test {

struct Wav {
    int format = 0;  // 1 is PCM
    int channels = 0;
    int sample_rate = 0;
    int bits = 0;
    std::vector<std::int16_t> samples;  // 16-bit PCM only
    std::uintmax_t file_bytes = 0;
};

// Empty `error` on success; otherwise it says what is wrong with the file.
Wav read_wav(const std::filesystem::path& path, std::string& error);

}  // namespace tilvana::test
