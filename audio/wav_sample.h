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
#include <memory>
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

// A WAV read a stretch at a time, for a sound too long to hold decoded (the music). Reads go on
// from where the last one stopped and round the sound's loop (the file's own, else the whole
// sound) as often as it takes, so the stream never ends. The file is read where it lies: a
// sound compiled into the program (stored uncompressed) in the program's own mapping, a file on
// disk mapped; the pages a read went through are let go after it, so a long sound costs no more
// resident memory than the stretch being read. Only a compressed resource is held in memory
// whole, up to Pcm::MAX_FILE_BYTES.
class WavStream {
public:
    // The sound at `path` (a file path or a Qt resource); null when it is missing (quietly) or
    // is not a WAV with 1 or 2 channels and a rate in Pcm::MIN_RATE..MAX_RATE (with a warning).
    static std::unique_ptr<WavStream> open(const QString& path);
    ~WavStream();
    WavStream(const WavStream&) = delete;
    WavStream& operator=(const WavStream&) = delete;

    int rate() const { return _rate; }
    int channels() const { return _channels; }
    std::int64_t frames() const { return _frames; }
    bool has_own_loop() const { return _own_loop; }
    // The stretch that repeats, in frames of the file, end exclusive.
    std::int64_t loop_start() const { return _loop_start; }
    std::int64_t loop_end() const { return _loop_end; }

    // Reads the next `frames` frames (interleaved when stereo) into `out`.
    void read(std::int16_t* out, std::int64_t frames);
    // Back to the first frame of the file.
    void rewind();
    // Where in the file the frame lies that comes `played` frames after the first one.
    std::int64_t frame_at(std::int64_t played) const;

private:
    struct Source;
    explicit WavStream(std::unique_ptr<Source> source);
    void seek(std::int64_t frame);

    std::unique_ptr<Source> _source;
    int _rate = 0;
    int _channels = 0;
    std::int64_t _frames = 0;
    bool _own_loop = false;
    std::int64_t _loop_start = 0;
    std::int64_t _loop_end = 0;
    std::int64_t _position = 0;  // the next frame read
};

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
