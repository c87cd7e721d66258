#include "audio/music.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tilvana {

namespace {

// A looping, unplaced source at a fixed gain playing `sample` (which may be no sound).
ALuint make_layer_source(const WavSample& sample, double gain) {
    ALuint id = 0;
    alGetError();
    alGenSources(1, &id);
    if (alGetError() != AL_NO_ERROR) return 0;
    alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(id, AL_POSITION, 0.f, 0.f, 0.f);
    alSourcei(id, AL_LOOPING, AL_TRUE);
    alSourcef(id, AL_GAIN, float(gain));
    if (sample.loaded()) alSourcei(id, AL_BUFFER, ALint(sample.buffer()));
    return id;
}

}  // namespace

Music::Music(Store& store, AudioDevice& device, QString asset_base, QObject* parent)
    : QObject(parent), _store(store), _device(device) {
    _fade_timer.setInterval(FADE_TICK_MS);
    connect(&_fade_timer, &QTimer::timeout, this, &Music::on_fade_tick);
    if (_device.available()) {
        _calm = WavSample::load(asset_base + QStringLiteral("/music_calm.wav"), _device);
        _energy = WavSample::load(asset_base + QStringLiteral("/music_energy.wav"), _device);
        if (!_calm.loaded()) qCInfo(lc_audio) << "no calm music layer, so no music";
        else if (!_energy.loaded()) qCInfo(lc_audio) << "no energy music layer";
        _sources[0] = make_layer_source(_calm, db_to_gain(CALM_DB));
        _sources[1] = make_layer_source(_energy, db_to_gain(_energy_db));
    }
    apply();
}

Music::~Music() {
    // Sources let go of their buffers before the samples delete them.
    for (ALuint& id : _sources) {
        if (id == 0) continue;
        alSourceStop(id);
        alDeleteSources(1, &id);
        id = 0;
    }
}

void Music::apply() {
    if (!_device.available() || _sources[0] == 0) return;
    if (!_store.music_on) {
        for (ALuint id : _sources)
            if (id != 0) alSourceStop(id);
        return;
    }
    if (!_calm.loaded() || playing(Layer::calm)) return;
    // One call for both, so the mixer starts them on the same frame and they stay in step.
    const ALsizei count = (_energy.loaded() && _sources[1] != 0) ? 2 : 1;
    alSourceRewindv(count, _sources.data());
    alSourcePlayv(count, _sources.data());
}

void Music::set_intensity(double x) {
    if (std::isnan(x)) return;
    x = std::clamp(x, 0.0, 1.0);
    _fade_from = _energy_db;
    _fade_to = ENERGY_MIN_DB + (ENERGY_MAX_DB - ENERGY_MIN_DB) * x;
    _fade_elapsed = 0.0;
    _fading = true;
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
    if (_sources[1] != 0) alSourcef(_sources[1], AL_GAIN, float(db_to_gain(db)));
}

bool Music::playing(Layer layer) const {
    const ALuint id = source(layer);
    if (id == 0) return false;
    ALint state = AL_STOPPED;
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

qint64 Music::offset(Layer layer) const {
    if (!playing(layer)) return 0;
    ALint frames = 0;
    alGetSourcei(source(layer), AL_SAMPLE_OFFSET, &frames);
    return frames;
}

double Music::db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

const WavSample& Music::sample(Layer layer) const {
    return layer == Layer::calm ? _calm : _energy;
}

}  // namespace tilvana
