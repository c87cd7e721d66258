/*
 * Streams two looped WAV layers through OpenAL buffer queues, holding them on the same frame while
 * the second layer's gain follows a decibel fade. When the device opens, the sources are made, the
 * refill thread may start, and apply() starts both layers if the store has music on. From then on
 * the thread, or a caller of refill(), swaps played buffers for newly read ones. Sources and
 * playback flags are shared under _lock; apply() and set_paused() notify _wake after changing a
 * flag, so a sleeping thread looks again. The fade runs apart from this on a QTimer and takes the
 * lock just to set the gain.
 */
#include "audio/music.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace tilvana {

Music::Music(Store& store, AudioDevice& device, QString asset_base, Refill refill,
             QObject* parent)
    : QObject(parent), _store(store), _device(device) {
    _fade_timer.setInterval(FADE_TICK_MS);
    connect(&_fade_timer, &QTimer::timeout, this, &Music::on_fade_tick);
    // A device opened later starts the music then, at the energy the game has asked for since.
    _on_open = _device.when_opened([this, base = std::move(asset_base), refill] {
        _on_open = -1;
        open_streams(base, refill);
        apply();
    });
}

void Music::open_streams(const QString& asset_base, Refill refill) {
    if (!_device.available()) return;
    open_stream(_streams[0], asset_base + QStringLiteral("/music_calm.wav"), db_to_gain(CALM_DB));
    open_stream(_streams[1], asset_base + QStringLiteral("/music_energy.wav"), db_to_gain(_energy_db));
    if (!_streams[0].ready()) qCInfo(lc_audio) << "no calm music layer, so no music";
    else if (!_streams[1].ready()) qCInfo(lc_audio) << "no energy music layer";
    // Started after both streams are set up, so the thread never meets a half-opened one. Without
    // the calm layer nothing can play, so there is nothing to refill.
    if (_streams[0].ready() && refill == Refill::by_thread)
        _refill_thread = std::thread([this] { refill_loop(); });
}

Music::~Music() {
    if (_on_open >= 0) _device.forget_opened(_on_open);
    {
        const std::lock_guard guard(_lock);
        // Set under the lock, so the thread cannot test the flag, miss the notify and then sleep
        // on. The join waits until the lock is free again, because the thread needs it to leave
        // its wait, and it comes before the streams the thread reads are closed.
        _quit = true;
    }
    _wake.notify_all();
    if (_refill_thread.joinable()) _refill_thread.join();
    for (Stream& s : _streams) close_stream(s);
}

// An unplaced source at a fixed gain with its buffers, for the file at `path` (which may be
// missing: then the layer has no sound).
void Music::open_stream(Stream& s, const QString& path, double gain) {
    s.wav = WavStream::open(path);
    if (!s.wav) return;
    alGetError();
    alGenSources(1, &s.source);
    if (alGetError() != AL_NO_ERROR) {
        s.source = 0;
        return;
    }
    alGenBuffers(BUFFERS, s.buffers.data());
    if (alGetError() != AL_NO_ERROR) {
        // No buffer names were made, so close_stream must find zeros here and delete just the
        // source.
        s.buffers.fill(0);
        close_stream(s);
        return;
    }
    alSourcei(s.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s.source, AL_POSITION, 0.f, 0.f, 0.f);
    alSourcef(s.source, AL_GAIN, float(gain));
    s.chunk_frames = std::max<std::int64_t>(1, std::llround(BUFFER_SECONDS * s.wav->rate()));
    s.scratch.resize(std::size_t(s.chunk_frames * s.wav->channels()));
}

void Music::close_stream(Stream& s) {
    // The source lets go of its buffers before they are deleted.
    if (s.source != 0) {
        alSourceStop(s.source);
        alSourcei(s.source, AL_BUFFER, 0);
        alDeleteSources(1, &s.source);
        s.source = 0;
    }
    if (s.buffers[0] != 0) alDeleteBuffers(BUFFERS, s.buffers.data());
    s.buffers.fill(0);
    s.wav.reset();
}

void Music::Stream::queue_next(ALuint buffer) {
    wav->read(scratch.data(), chunk_frames);
    const ALenum format = wav->channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    alBufferData(buffer, format, scratch.data(), ALsizei(scratch.size() * sizeof(std::int16_t)),
                 wav->rate());
    alSourceQueueBuffers(source, 1, &buffer);
    // Counts frames since the beginning and does not wrap at the loop; WavStream::frame_at folds
    // such a count back into the file.
    queued_to += chunk_frames;
}

// The calm layer, and the energy layer with it when it has a sound.
int Music::playable_count() const {
    if (!_streams[0].ready()) return 0;
    return _streams[1].ready() ? 2 : 1;
}

// Both layers stopped, filled from where their streams stand (or from the beginning) and
// started on the same mixer frame.
void Music::start_locked(bool from_beginning) {
    const int count = playable_count();
    std::array<ALuint, 2> sources{};
    for (int i = 0; i < count; ++i) {
        Stream& s = _streams[std::size_t(i)];
        alSourceStop(s.source);
        // Detaching the buffer from a stopped source empties its whole queue. OpenAL refuses new
        // data for a buffer that is still queued.
        alSourcei(s.source, AL_BUFFER, 0);
        if (from_beginning) {
            s.wav->rewind();
            s.queued_to = 0;
        }
        // The new queue begins where the old one ended, so the source's own offset of 0 now stands
        // for this frame.
        s.taken_back = s.queued_to;
        for (ALuint buffer : s.buffers) s.queue_next(buffer);
        sources[std::size_t(i)] = s.source;
    }
    alSourcePlayv(count, sources.data());
}

void Music::apply() {
    const int count = playable_count();
    if (count == 0) return;
    {
        const std::lock_guard guard(_lock);
        if (!_store.music_on) {
            for (Stream& s : _streams)
                if (s.source != 0) alSourceStop(s.source);
            // With the flag down no refill is run, so a source stopped here on purpose is not
            // taken for one that ran dry and started again.
            _should_play = false;
        } else if (!_should_play || !playing_locked(_streams[0])) {
            start_locked(true);
            _should_play = true;
        }
    }
    _wake.notify_all();
}

void Music::refill() {
    const std::lock_guard guard(_lock);
    if (_should_play) refill_locked();
}

void Music::refill_locked() {
    ++_refills;
    const int count = playable_count();
    // A layer that played its whole queue has stopped (and the other one is about to): both go
    // on together from the end of what was queued, so they stay in step.
    for (int i = 0; i < count; ++i) {
        if (!playing_locked(_streams[std::size_t(i)])) {
            qCInfo(lc_audio) << "the music ran dry and starts again from where it stood";
            start_locked(false);
            return;
        }
    }
    for (int i = 0; i < count; ++i) {
        Stream& s = _streams[std::size_t(i)];
        ALint processed = 0;
        alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint n = 0; n < processed; ++n) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(s.source, 1, &buffer);
            // Unqueuing a played buffer lowers the source's sample offset by its length. Adding
            // the same length here keeps the sum that offset() works out from jumping.
            s.taken_back += s.chunk_frames;
            s.queue_next(buffer);
        }
    }
}

void Music::set_paused(bool paused) {
    {
        const std::lock_guard guard(_lock);
        // A device that cannot really pause goes on playing, so the refills must go on too.
        _paused = paused && _device.can_pause();
    }
    _wake.notify_all();
}

int Music::refills() const {
    const std::lock_guard guard(_lock);
    return _refills;
}

bool Music::refill_asleep() const {
    const std::lock_guard guard(_lock);
    return _asleep;
}

void Music::refill_loop() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "tilvana-music");
#endif
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(REFILL_MS);
    std::unique_lock lock(_lock);
    auto due = Clock::now() + period;
    while (!_quit) {
        if (!_should_play || _paused) {
            _asleep = true;
            _wake.wait(lock, [this] { return _quit || (_should_play && !_paused); });
            _asleep = false;
            due = Clock::now();  // whatever was played before the pause is taken back at once
            continue;
        }
        // When woken early with time left, the loop goes round, tests the flags again and waits
        // for the same due time.
        if (_wake.wait_until(lock, due) == std::cv_status::timeout || Clock::now() >= due) {
            if (_quit || !_should_play || _paused) continue;
            refill_locked();
            // Counting from the last due time keeps the rhythm from drifting: due at 1000 ms and
            // done at 1010, the next is at 1250, not 1260. If a refill ends at 1600, the next is
            // due at 1600, so missed periods do not pile up.
            due = std::max(due + period, Clock::now());
        }
    }
}

void Music::set_intensity(double x) {
    if (std::isnan(x)) return;
    x = std::clamp(x, 0.0, 1.0);
    _fade_from = _energy_db;
    // An intensity of 0.5 gives -60 + 57 * 0.5 = -31.5 dB. From -60 dB, the fade is then at -45.75
    // dB after 0.4 of its 0.8 seconds.
    _fade_to = ENERGY_MIN_DB + (ENERGY_MAX_DB - ENERGY_MIN_DB) * x;
    _fade_elapsed = 0.0;
    _fading = true;
    // Restarted for each target, so time spent on an earlier fade is not counted into this one. A
    // timer already running is left alone, so frequent calls cannot keep putting off its tick.
    _fade_clock.start();
    if (!_fade_timer.isActive()) _fade_timer.start();
}

void Music::advance_fade(double seconds) {
    if (!_fading || !(seconds >= 0.0)) return;
    _fade_elapsed += seconds;
    // Steps that add up to the fade's length end it, rounding or not.
    if (_fade_elapsed >= FADE_SECONDS - 1e-6) {
        _fading = false;
        _fade_timer.stop();
        set_energy_db(_fade_to);
        return;
    }
    set_energy_db(_fade_from + (_fade_to - _fade_from) * (_fade_elapsed / FADE_SECONDS));
}

void Music::on_fade_tick() {
    const double seconds = double(_fade_clock.nsecsElapsed()) / 1e9;
    _fade_clock.start();
    advance_fade(seconds);
}

void Music::set_energy_db(double db) {
    _energy_db = db;
    if (_streams[1].source == 0) return;
    const std::lock_guard guard(_lock);
    alSourcef(_streams[1].source, AL_GAIN, float(db_to_gain(db)));
}

bool Music::playing_locked(const Stream& s) const {
    if (s.source == 0) return false;
    ALint state = AL_STOPPED;
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

bool Music::playing(Layer layer) const {
    const std::lock_guard guard(_lock);
    return playing_locked(stream(layer));
}

qint64 Music::offset(Layer layer) const {
    const std::lock_guard guard(_lock);
    const Stream& s = stream(layer);
    if (!playing_locked(s)) return 0;
    ALint frames = 0;
    alGetSourcei(s.source, AL_SAMPLE_OFFSET, &frames);
    // The source counts from the start of its current queue, so the frames already taken back are
    // added first. With 22050 taken back and an offset of 500, the stream stands at frame 22550
    // before wrapping.
    return s.wav->frame_at(s.taken_back + frames);
}

// Amplitude gain: 0 dB is 1, -20 dB is 0.1 and -60 dB is 0.001.
double Music::db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace tilvana
