#pragma once
// The music: two loops that always play together, a calm layer that is always audible and an
// energy layer whose volume follows the game's intensity (silent in the menu, faint at the start
// of a game, louder with every level). They start at the same instant and loop with the same
// length, so they stay in step for as long as the music runs.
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

#include "platform/audio_device.h"
#include "store/store.h"
#include "audio/wav_sample.h"

namespace tilvana {

class Music : public QObject {
    Q_OBJECT

public:
    enum class Layer { calm, energy };

    static constexpr double CALM_DB = -4.0;
    static constexpr double ENERGY_MIN_DB = -60.0;  // intensity 0
    static constexpr double ENERGY_MAX_DB = -3.0;   // intensity 1
    static constexpr double FADE_SECONDS = 0.8;
    static constexpr int FADE_TICK_MS = 30;

    // Loads music_calm.wav and music_energy.wav from `asset_base` and starts them when music is
    // on. The device must stay open for as long as this object lives.
    Music(Store& store, AudioDevice& device,
          QString asset_base = QStringLiteral(":/assets/sfx"), QObject* parent = nullptr);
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

    double energy_db() const { return _energy_db; }
    double energy_target_db() const { return _fade_to; }
    bool fading() const { return _fading; }

    bool has_sound(Layer layer) const { return sample(layer).loaded(); }
    bool playing(Layer layer) const;
    // The playback position of a layer in sample frames; 0 when it is not playing.
    qint64 offset(Layer layer) const;

private:
    static double db_to_gain(double db);
    const WavSample& sample(Layer layer) const;
    ALuint source(Layer layer) const { return _sources[layer == Layer::calm ? 0 : 1]; }
    void set_energy_db(double db);
    void on_fade_tick();

    Store& _store;
    AudioDevice& _device;
    WavSample _calm;
    WavSample _energy;
    std::array<ALuint, 2> _sources{};  // calm, energy; 0 without a device

    double _energy_db = ENERGY_MIN_DB;
    double _fade_from = ENERGY_MIN_DB;
    double _fade_to = ENERGY_MIN_DB;
    double _fade_elapsed = 0.0;
    bool _fading = false;
    QTimer _fade_timer;
    QElapsedTimer _fade_clock;
};

}  // namespace tilvana
