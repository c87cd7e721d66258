/*
 * Loads the whole file into memory, checks its RIFF header, then walks the chunks until the
 * samples are found. The byte helpers do no bounds checks, so each read relies on a size test made
 * before it. A failure sets the error and returns whatever was filled in so far; success leaves
 * the error untouched, so callers must pass it in empty.
 */
#include "wav_reader.h"

#include <fstream>
#include <iterator>

namespace tilvana::test {

namespace {

// Little-endian; going through unsigned char stops bytes above 0x7F from sign-extending. Bytes 44
// AC 00 00 give 44100.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

Wav read_wav(const std::filesystem::path& path, std::string& error) {
    Wav wav;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path.string();
        return wav;
    }
    const std::string b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    wav.file_bytes = b.size();
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        error = "not a RIFF/WAVE file";
        return wav;
    }
    // The stored size leaves out the first eight bytes: a file of 1044 bytes must say 1036.
    if (u32(b, 4) != b.size() - 8) {
        error = "RIFF size does not match the file";
        return wav;
    }
    bool have_format = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const std::size_t size = u32(b, at + 4);
        const std::size_t body = at + 8;
        if (body + size > b.size()) {
            error = "chunk '" + id + "' runs past the end";
            return wav;
        }
        // A shorter chunk is skipped like an unknown one; 16 bytes reach the end of the last field
        // read here.
        if (id == "fmt " && size >= 16) {
            wav.format = u16(b, body);
            wav.channels = u16(b, body + 2);
            wav.sample_rate = static_cast<int>(u32(b, body + 4));
            wav.bits = u16(b, body + 14);
            const std::uint32_t byte_rate = u32(b, body + 8);
            const std::uint16_t block = u16(b, body + 12);
            if (block != wav.channels * wav.bits / 8 ||
                byte_rate != static_cast<std::uint32_t>(wav.sample_rate) * block) {
                error = "inconsistent block size or byte rate";
                return wav;
            }
            have_format = true;
        } else if (id == "data") {
            if (!have_format) {
                error = "data before fmt";
                return wav;
            }
            // Other formats still succeed, with their samples left empty.
            if (wav.format == 1 && wav.bits == 16 && wav.channels == 1) {
                wav.samples.resize(size / 2);
                for (std::size_t i = 0; i < wav.samples.size(); ++i)
                    wav.samples[i] = static_cast<std::int16_t>(u16(b, body + 2 * i));
            }
            return wav;
        }
        // Chunks are padded to an even length: a body at 20 with size 5 puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    error = "no data chunk";
    return wav;
}

}  // namespace tilvana::test
