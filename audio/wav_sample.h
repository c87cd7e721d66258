#pragma once
// Sounds from WAV files: decoding with libsndfile straight from memory, and the OpenAL buffer
// that holds one decoded sound for as long as the game needs it.
//
// Sound files are packaged assets, but a broken or oversized one must never take the game down:
// anything that does not decode as a sane mono or stereo WAV within the limits below counts as a
// missing sound.

#include <AL/al.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tilvana {

class AudioDevice;

// A decoded sound as 16-bit samples, interleaved when stereo.
struct Pcm {
    static constexpr qsizetype MAX_FILE_BYTES = 16 * 1024 * 1024;
    static constexpr std::int64_t MAX_SAMPLES = 8 * 1024 * 1024;  // ~3 min of 44.1 kHz mono
    static constexpr int MIN_RATE = 8000;
    static constexpr int MAX_RATE = 192000;

    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
    // A forward loop the file declares itself (its "smpl" chunk), in frames, end exclusive;
    // -1 when it declares none.
    std::int64_t loop_start = -1;
    std::int64_t loop_end = -1;

    std::int64_t frames() const { return channels > 0 ? std::int64_t(samples.size()) / channels : 0; }
    bool has_own_loop() const { return loop_start >= 0; }
};

// Decodes a WAV file held in memory. Empty for anything that is not a WAV with 1 or 2 channels,
// a rate in MIN_RATE..MAX_RATE and 1..MAX_SAMPLES samples, or that is over MAX_FILE_BYTES.
std::optional<Pcm> decode_wav(const QByteArray& bytes);

// Reads and decodes the WAV at `path`: a file path or a Qt resource (":/assets/..."). Empty when
// the file is missing (quietly), unreadable or does not decode (with a warning in the log).
std::optional<Pcm> read_wav(const QString& path);

// One sound in an OpenAL buffer, owned: the buffer goes when the sample goes. Must be destroyed
// while its device is still open and after every source that plays it has let go of it.
class WavSample {
public:
    WavSample() = default;  // no sound
    // The sound at `path` (see read_wav), or no sound when the device is unavailable or the file
    // is missing or bad.
    static WavSample load(const QString& path, const AudioDevice& device);
    static WavSample from_pcm(const Pcm& pcm, const AudioDevice& device);

    ~WavSample();
    WavSample(WavSample&& other) noexcept;
    WavSample& operator=(WavSample&& other) noexcept;
    WavSample(const WavSample&) = delete;
    WavSample& operator=(const WavSample&) = delete;

    bool loaded() const { return _buffer != 0; }
    ALuint buffer() const { return _buffer; }
    std::int64_t frames() const { return _frames; }
    int rate() const { return _rate; }
    // True when the file's own loop points are in force; a looping source then repeats only
    // that stretch. Otherwise a looping source repeats the whole sample.
    bool has_own_loop() const { return _own_loop; }

private:
    void release();

    ALuint _buffer = 0;
    std::int64_t _frames = 0;
    int _rate = 0;
    bool _own_loop = false;
};

}  // namespace tilvana
