/*
 * Turns WAV bytes into sound for OpenAL, either decoded whole into a buffer (WavSample) or read
 * piece by piece round a loop (WavStream). Both ways use libsndfile over a byte array, through
 * callbacks that keep the read position in a MemoryReader, and both accept files by the same
 * usable() test. A sample goes from read_wav() through decode_wav() to from_pcm(), which uploads
 * it. A stream keeps its file and decoder open in a Source, and lets go of the pages it has read
 * as it moves along.
 */
#include "audio/wav_sample.h"

#include <AL/alext.h>
#include <sndfile.h>

#include <QFile>
#include <QResource>

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "platform/audio_device.h"
#include "platform/resident_memory.h"

namespace tilvana {

namespace {

// libsndfile reads through these callbacks from a byte array instead of a file.
struct MemoryReader {
    // A reference, so the array must outlive the reader and must hold its data before libsndfile
    // opens it.
    const QByteArray& bytes;
    sf_count_t position = 0;
};

sf_count_t vio_length(void* user) { return static_cast<MemoryReader*>(user)->bytes.size(); }

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
    auto* reader = static_cast<MemoryReader*>(user);
    const sf_count_t size = reader->bytes.size();
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = reader->position;
    else if (whence == SEEK_END) base = size;
    else if (whence != SEEK_SET) return -1;
    const sf_count_t target = base + offset;
    // A target equal to the size is allowed, as seeking to the very end is how a length can be
    // measured; the next read there returns 0.
    if (target < 0 || target > size) return -1;
    reader->position = target;
    return target;
}

sf_count_t vio_read(void* out, sf_count_t count, void* user) {
    auto* reader = static_cast<MemoryReader*>(user);
    const sf_count_t left = reader->bytes.size() - reader->position;
    const sf_count_t n = count < left ? count : left;
    if (n <= 0) return 0;
    std::memcpy(out, reader->bytes.constData() + reader->position, std::size_t(n));
    reader->position += n;
    return n;
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t vio_tell(void* user) { return static_cast<MemoryReader*>(user)->position; }

bool is_wav(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
}

// A sound the game can play: a WAV with 1 or 2 channels, a sane rate and some frames.
bool usable(const SF_INFO& info) {
    return is_wav(info.format) && (info.channels == 1 || info.channels == 2) &&
           info.samplerate >= Pcm::MIN_RATE && info.samplerate <= Pcm::MAX_RATE && info.frames > 0;
}

// The file's first loop when it is a forward loop that lies inside its `frames` frames.
std::optional<std::pair<std::int64_t, std::int64_t>> own_loop(SNDFILE* file, std::int64_t frames) {
    SF_INSTRUMENT instrument{};
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE) return {};
    if (instrument.loop_count < 1 || instrument.loops[0].mode != SF_LOOP_FORWARD) return {};
    const std::int64_t start = instrument.loops[0].start;
    const std::int64_t end = instrument.loops[0].end;
    // The end is exclusive, so it may equal the frame count: in a file of 1000 frames, 200 to 1000
    // is accepted and 200 to 1001 is not.
    if (start < 0 || start >= end || end > frames) return {};
    return std::pair{start, end};
}

}  // namespace

std::optional<Pcm> decode_wav(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > Pcm::MAX_FILE_BYTES) return std::nullopt;
    MemoryReader reader{bytes};
    SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &reader);
    if (!file) return std::nullopt;

    std::optional<Pcm> result;
    // Dividing the limit instead of multiplying the frame count avoids an overflow on a huge count
    // from the header. The test comes before the resize, so such a header cannot ask for that
    // memory.
    const bool sane = usable(info) && info.frames <= Pcm::MAX_SAMPLES / info.channels;
    if (sane) {
        Pcm pcm;
        pcm.rate = info.samplerate;
        pcm.channels = info.channels;
        pcm.samples.resize(std::size_t(info.frames * info.channels));
        const sf_count_t read = sf_readf_short(file, pcm.samples.data(), info.frames);
        if (read > 0) {
            // The header may promise more frames than could be read. The samples are cut to what
            // came, and the loop is then checked against that shorter length.
            pcm.samples.resize(std::size_t(read * info.channels));
            if (const auto loop = own_loop(file, pcm.frames()))
                std::tie(pcm.loop_start, pcm.loop_end) = *loop;
            result = std::move(pcm);
        }
    }
    sf_close(file);
    return result;
}

// A sound compiled into the program (and stored uncompressed) is decoded where it lies, with no
// copy of the file; once decoded, the pages it was read from are let go, since only the decoded
// samples are ever played.
std::optional<Pcm> read_wav(const QString& path) {
    const QResource resource(path.startsWith(u':') ? path : QString());
    const bool in_place = resource.isValid() && resource.data() &&
                          resource.compressionAlgorithm() == QResource::NoCompression;
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (file.size() > Pcm::MAX_FILE_BYTES || (!in_place && !file.open(QIODevice::ReadOnly))) {
        qCWarning(lc_audio) << "sound too large or unreadable:" << path;
        return std::nullopt;
    }
    std::optional<Pcm> pcm;
    if (in_place) {
        const auto* data = reinterpret_cast<const char*>(resource.data());
        // Only wraps the resource's memory, which is enough because decoding is over before the
        // wrapper goes. The result has its own samples, so the pages can be released right after.
        pcm = decode_wav(QByteArray::fromRawData(data, qsizetype(resource.size())));
        release_file_pages(data, resource.size());
    } else {
        // One byte past the limit, so a file that has grown since its size was checked comes out
        // too long and decode_wav refuses it.
        pcm = decode_wav(file.read(Pcm::MAX_FILE_BYTES + 1));
    }
    if (!pcm) qCWarning(lc_audio) << "sound does not decode as a usable WAV:" << path;
    return pcm;
}

// Everything the decoder reads from, kept together on the heap. The reader points at bytes, and
// libsndfile keeps the reader's address, so a Source must stay where it was made; handing on its
// unique_ptr does not move it.
struct WavStream::Source {
    QFile file;               // mapped, unless the sound is a resource
    QByteArray owned;         // a compressed resource, read whole
    const char* data = nullptr;
    qint64 size = 0;
    bool mapped = false;      // data lies in a read-only file mapping (the program's or file's)
    QByteArray bytes;         // data, as libsndfile's reader sees it
    MemoryReader reader{bytes};
    SNDFILE* sndfile = nullptr;
    PagesReadThrough pages;
    qint64 read_from = 0;  // where the bytes read since the last release begin

    ~Source() {
        // Closed in the destructor's body, while the reader, the bytes and the file mapping
        // beneath them still exist.
        if (sndfile) sf_close(sndfile);
    }

    void release_read_pages() {
        // Covers one unbroken run of reading, from read_from up to the reader's position. Nothing
        // is released when the reader has not moved forward.
        if (reader.position > read_from) pages.release_read(data + read_from, data + reader.position);
        read_from = reader.position;
    }
};

std::unique_ptr<WavStream> WavStream::open(const QString& path) {
    auto source = std::make_unique<Source>();
    source->file.setFileName(path);
    if (!source->file.exists()) return nullptr;
    const QResource resource(path.startsWith(u':') ? path : QString());
    if (resource.isValid() && resource.data() &&
        resource.compressionAlgorithm() == QResource::NoCompression) {
        source->data = reinterpret_cast<const char*>(resource.data());
        source->size = resource.size();
        source->mapped = true;
    } else if (source->file.open(QIODevice::ReadOnly)) {
        // A resource that gets here is not usable in place, so it is not mapped but read whole
        // through QFile, which unpacks it. An ordinary file that cannot be mapped is read the same
        // way, if it is within the size limit.
        if (uchar* map = resource.isValid() ? nullptr : source->file.map(0, source->file.size())) {
            source->data = reinterpret_cast<const char*>(map);
            source->size = source->file.size();
            source->mapped = true;
        } else if (source->file.size() <= Pcm::MAX_FILE_BYTES) {
            source->owned = source->file.read(Pcm::MAX_FILE_BYTES + 1);
            source->data = source->owned.constData();
            source->size = source->owned.size();
        }
    }
    if (!source->data || source->size <= 0 || source->size > std::numeric_limits<int>::max()) {
        qCWarning(lc_audio) << "sound too large or unreadable:" << path;
        return nullptr;
    }
    // Must be set before the decoder is opened below, because its callbacks read through this
    // array from the first call.
    source->bytes = QByteArray::fromRawData(source->data, qsizetype(source->size));
    if (source->mapped) source->pages = PagesReadThrough(source->data, source->size);
    SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO info{};
    source->sndfile = sf_open_virtual(&io, SFM_READ, &info, &source->reader);
    if (!source->sndfile || !usable(info)) {
        qCWarning(lc_audio) << "sound does not decode as a usable WAV:" << path;
        return nullptr;
    }
    const auto loop = own_loop(source->sndfile, info.frames);
    std::unique_ptr<WavStream> stream(new WavStream(std::move(source)));
    stream->_rate = info.samplerate;
    stream->_channels = info.channels;
    stream->_frames = info.frames;
    stream->_own_loop = loop.has_value();
    // Without a usable loop of its own the whole file is the loop, from frame 0 to its last.
    stream->_loop_start = loop ? loop->first : 0;
    stream->_loop_end = loop ? loop->second : info.frames;
    stream->rewind();
    return stream;
}

WavStream::WavStream(std::unique_ptr<Source> source) : _source(std::move(source)) {}

WavStream::~WavStream() = default;

void WavStream::seek(std::int64_t frame) {
    Source& s = *_source;
    // Done before the jump, since afterwards the reader's position no longer marks the end of what
    // was read in one run.
    s.release_read_pages();
    // If the seek fails, _position takes the frame where the decoder really stands, not the one
    // asked for.
    if (sf_seek(s.sndfile, frame, SEEK_SET) < 0) frame = sf_seek(s.sndfile, 0, SEEK_CUR);
    _position = frame;
    // The seek itself moves the reader, so the next run of pages is counted from where it ended
    // up.
    s.read_from = s.reader.position;
}

void WavStream::rewind() { seek(0); }

void WavStream::read(std::int16_t* out, std::int64_t frames) {
    Source& s = *_source;
    while (frames > 0) {
        if (_position >= _loop_end) seek(_loop_start);
        // Each pass stops at the loop's end at the latest, so a request that crosses it is met in
        // parts. With a loop of 1000 to 5000 and the position at 4900, a request for 300 frames
        // takes 100, seeks to 1000 and takes 200.
        const std::int64_t want = std::min(frames, _loop_end - _position);
        const sf_count_t got = std::max<sf_count_t>(sf_readf_short(s.sndfile, out, want), 0);
        if (got < want) {
            // The file holds fewer frames than it said: silence up to the loop's end.
            std::fill(out + got * _channels, out + want * _channels, std::int16_t(0));
            _position = _loop_end;
        } else {
            _position += want;
        }
        out += want * _channels;
        frames -= want;
    }
    s.release_read_pages();
}

std::int64_t WavStream::frame_at(std::int64_t played) const {
    if (played < _loop_end) return played;
    // The part before the loop is played once, then the count wraps. With a loop of 1000 to 5000,
    // 5000 played gives frame 1000, and 9500 gives 1000 + 8500 % 4000 = 1500.
    return _loop_start + (played - _loop_start) % (_loop_end - _loop_start);
}

WavSample WavSample::load(const QString& path, const AudioDevice& device) {
    if (!device.available()) return {};
    const std::optional<Pcm> pcm = read_wav(path);
    return pcm ? from_pcm(*pcm, device) : WavSample{};
}

WavSample WavSample::from_pcm(const Pcm& pcm, const AudioDevice& device) {
    if (!device.available() || pcm.samples.empty() || pcm.channels < 1 || pcm.channels > 2)
        return {};
    alGetError();  // start from a clean error state
    WavSample sample;
    alGenBuffers(1, &sample._buffer);
    if (alGetError() != AL_NO_ERROR) return {};
    const ALenum format = pcm.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alBufferData(sample._buffer, format, pcm.samples.data(),
                 ALsizei(pcm.samples.size() * sizeof(std::int16_t)), pcm.rate);
    if (alGetError() != AL_NO_ERROR) return {};  // the destructor frees the buffer name
    sample._frames = pcm.frames();
    sample._rate = pcm.rate;
    if (pcm.has_own_loop() && device.has_loop_points()) {
        const ALint points[2] = {ALint(pcm.loop_start), ALint(pcm.loop_end)};
        alBufferiv(sample._buffer, AL_LOOP_POINTS_SOFT, points);
        // A refusal of the loop points does not spoil the sample: it still plays, but does not
        // claim a loop of its own.
        sample._own_loop = alGetError() == AL_NO_ERROR;
    }
    return sample;
}

WavSample::~WavSample() { release(); }

WavSample::WavSample(WavSample&& other) noexcept
    : _buffer(std::exchange(other._buffer, 0)),
      _frames(other._frames),
      _rate(other._rate),
      _own_loop(other._own_loop) {}

WavSample& WavSample::operator=(WavSample&& other) noexcept {
    if (this != &other) {
        // The buffer held so far is deleted before its name is overwritten, or it could never be
        // freed.
        release();
        _buffer = std::exchange(other._buffer, 0);
        _frames = other._frames;
        _rate = other._rate;
        _own_loop = other._own_loop;
    }
    return *this;
}

void WavSample::release() {
    if (_buffer != 0) alDeleteBuffers(1, &_buffer);
    _buffer = 0;
}

}  // namespace tilvana
