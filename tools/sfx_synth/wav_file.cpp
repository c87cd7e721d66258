/*
 * Builds a whole WAV file in memory from a sound's samples and then writes it in one go. write_wav
 * checks the samples first, encode converts them and puts the header in front, and the stream's
 * state is tested at the end.
 */
#include "wav_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tilvana::sfx {

namespace {

void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

std::string encode(const Sound& sound) {
    const std::vector<std::int16_t> pcm = to_pcm16(sound.samples);
    const auto data_bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    std::string out;
    out.reserve(44 + data_bytes);
    out += "RIFF";
    // Counts what follows this field, without the samples: 4 for WAVE, 24 for the format chunk and
    // 8 for the data chunk's header.
    put_u32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // mono
    put_u32(out, static_cast<std::uint32_t>(sound.sample_rate));
    put_u32(out, static_cast<std::uint32_t>(sound.sample_rate) * 2);  // bytes per second
    put_u16(out, 2);                                                  // bytes per frame
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_bytes);
    for (std::int16_t s : pcm) put_u16(out, static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace

std::vector<std::int16_t> to_pcm16(const std::vector<double>& samples) {
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double scaled = std::floor(samples[i] * 32767.0 + 0.5);
        // The clamp must come before the cast, since converting an out-of-range double to an
        // integer is undefined. A sample of 2.0 becomes 32767.
        pcm[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
    }
    return pcm;
}

void write_wav(const std::filesystem::path& dir, const Sound& sound) {
    const std::filesystem::path path = dir / (sound.name + ".wav");
    // Checked before the file is opened, so a bad sample leaves an existing file untouched. The
    // clamp in to_pcm16 would not stop a NaN.
    for (double v : sound.samples)
        if (!std::isfinite(v)) throw std::runtime_error(sound.name + " has a sample that is not a number");
    const std::string bytes = encode(sound);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a late write error shows up only after this.
    if (file) file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tilvana::sfx
