#pragma once
// The music: two loops that always play together, a calm layer that is always audible and an
// energy layer whose volume follows the game's intensity (silent in the menu, faint at the start
// of a game, louder with every level). They start at the same instant and loop with the same
// length, so they stay in step for as long as the music runs.
//
// The loops are streamed, never held decoded: each layer's source has BUFFERS short buffers of
// BUFFER_SECONDS queued, and a refill thread wakes every REFILL_MS to take back the buffers the
// mixer has played and queue the next stretches of the files (round their loops). Both layers
// are cut into stretches of the same length and queued the same way, so sample for sample they
// stay where they started: together. A second is queued, so a busy main thread never starves
// them, and should the refill ever fall behind, both start again together from where the
// stream stood. While the music is off or the device is paused the thread sleeps until woken.
//
// The energy layer's volume moves in decibels along a straight line over FADE_SECONDS. A new
// target during a fade starts a new line from wherever the volume is at that moment, so the last
// target asked for is always the one reached. A timer steps the fade only while one is under way,
// so idle screens cost nothing.

#include <AL/al.h>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "store/store.h"
#include "audio/wav_sample.h"

namespace tilvana {

class Music : public QObject {
    Q_OBJECT

public:
    enum class Layer { calm, energy };
    // Who hands the layers their next buffers: the music's own thread, or whoever calls refill()
    // (tests, which render the sound themselves and step the stream along with it).
    enum class Refill { by_thread, by_hand };

    static constexpr double CALM_DB = -4.0;
    static constexpr double ENERGY_MIN_DB = -60.0;  // intensity 0
    static constexpr double ENERGY_MAX_DB = -3.0;   // intensity 1
    static constexpr double FADE_SECONDS = 0.8;
    static constexpr int FADE_TICK_MS = 30;
    static constexpr double BUFFER_SECONDS = 0.25;
    static constexpr int BUFFERS = 4;  // per layer: a second queued
    static constexpr int REFILL_MS = 250;

    // Opens music_calm.wav and music_energy.wav from `asset_base` and starts them when music is
    // on, as soon as the device is opened. The device must stay open for as long as this object
    // lives.
    Music(Store& store, AudioDevice& device,
          QString asset_base = QStringLiteral(":/assets/sfx"), Refill refill = Refill::by_thread,
          QObject* parent = nullptr);
    ~Music() override;

    // Brings playback in line with the store's music_on: starts both layers together from their
    // beginnings when they are not playing, stops both when music is off. Without a calm sound
    // nothing plays at all.
    void apply();
    // x from 0 (calm only) to 1 (full energy), clamped; fades the energy layer to
    // ENERGY_MIN_DB + (ENERGY_MAX_DB - ENERGY_MIN_DB) * x whether or not the music is playing.
    // Not-a-number is ignored.
    void set_intensity(double x);
    // Moves a fade under way on by `seconds`. The timer calls it with the time that really
    // passed; tests call it to step through a fade without waiting.
    void advance_fade(double seconds);
    // Takes back the buffers the mixer has played and queues the next stretches in their place;
    // restarts both layers together when they ran dry. Nothing while the music is stopped.
    void refill();
    // Follows the device's pause: while a device that really pauses is paused, nothing is
    // played, so the refill thread sleeps until it resumes.
    void set_paused(bool paused);
    // How many refills have run, and whether the refill thread sleeps until woken (music off or
    // paused) rather than waking every REFILL_MS.
    int refills() const;
    bool refill_asleep() const;

    double energy_db() const { return _energy_db; }
    double energy_target_db() const { return _fade_to; }
    bool fading() const { return _fading; }

    bool has_sound(Layer layer) const { return stream(layer).wav != nullptr; }
    bool playing(Layer layer) const;
    // The playback position of a layer in frames of its file; 0 when it is not playing.
    qint64 offset(Layer layer) const;

private:
    // One layer's file, its source and the buffers that take turns on it.
    struct Stream {
        std::unique_ptr<WavStream> wav;
        ALuint source = 0;
        std::array<ALuint, BUFFERS> buffers{};
        std::int64_t chunk_frames = 0;
        std::int64_t queued_to = 0;  // frames of the stream queued so far
        std::int64_t taken_back = 0; // frames of the stream played and taken back
        std::vector<std::int16_t> scratch;

        bool ready() const { return wav && source != 0; }
        void queue_next(ALuint buffer);
    };

    static double db_to_gain(double db);
    const Stream& stream(Layer layer) const { return _streams[layer == Layer::calm ? 0 : 1]; }
    void open_streams(const QString& asset_base, Refill refill);
    void open_stream(Stream& stream, const QString& path, double gain);
    void close_stream(Stream& stream);
    int playable_count() const;
    void start_locked(bool from_beginning);
    void refill_locked();
    bool playing_locked(const Stream& stream) const;
    void refill_loop();
    void set_energy_db(double db);
    void on_fade_tick();

    Store& _store;
    AudioDevice& _device;
    std::array<Stream, 2> _streams;  // calm, energy

    // Guards the streams and the refill thread's state; OpenAL calls on the sources are made
    // under it, so a refill never interleaves with a start or a stop.
    mutable std::mutex _lock;
    std::condition_variable _wake;
    bool _should_play = false;
    bool _paused = false;
    bool _quit = false;
    bool _asleep = false;
    int _refills = 0;
    std::thread _refill_thread;
    int _on_open = -1;  // the device's call back until it opens

    double _energy_db = ENERGY_MIN_DB;
    double _fade_from = ENERGY_MIN_DB;
    double _fade_to = ENERGY_MIN_DB;
    double _fade_elapsed = 0.0;
    bool _fading = false;
    QTimer _fade_timer;
    QElapsedTimer _fade_clock;
};

}  // namespace tilvana
