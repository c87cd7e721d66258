/*
 * Plays short effects from a fixed pool of OpenAL sources, with samples decoded once when the
 * device opens. play() opens the device if need be, looks for a source that is not playing,
 * attaches the sample's buffer to it and starts it at a slightly random pitch. play_drop() and
 * play_merge() just choose which sound goes to play(). The store's switches are read on every
 * call, so a change of setting holds from the next effect on.
 */
#include "audio/sfx.h"

#include <algorithm>
#include <cmath>

namespace tilvana {

Sfx::Sfx(Store& store, AudioDevice& device, Vibration& vibration, QString asset_base,
         std::optional<std::uint64_t> seed)
    : _store(store), _device(device), _vibration(vibration) {
    if (seed) _rng.seed(*seed);
    _held.fill(-1);
    _on_open = _device.when_opened([this, base = std::move(asset_base)] {
        _on_open = -1;
        load(base);
    });
}

void Sfx::load(const QString& asset_base) {
    if (!_device.available()) return;
    QStringList missing;
    for (int i = 0; i < NAMES.size(); ++i) {
        WavSample& sample = _samples[std::size_t(i)];
        sample = WavSample::load(asset_base + u'/' + NAMES[i] + QStringLiteral(".wav"), _device);
        if (!sample.loaded()) missing.append(NAMES[i]);
    }
    if (!missing.isEmpty())
        qCInfo(lc_audio).noquote() << "effects without a sound:" << missing.join(u", ");
    alGetError();
    for (ALuint& id : _players) {
        alGenSources(1, &id);
        if (alGetError() != AL_NO_ERROR) {
            id = 0;
            // The pool goes on with the players it could get; idle_player() passes over a slot
            // left at 0.
            continue;
        }
        alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(id, AL_POSITION, 0.f, 0.f, 0.f);
        alSourcei(id, AL_LOOPING, AL_FALSE);
    }
}

Sfx::~Sfx() {
    if (_on_open >= 0) _device.forget_opened(_on_open);
    // Players let go of their buffers before the samples delete them.
    for (ALuint& id : _players) {
        if (id == 0) continue;
        alSourceStop(id);
        alDeleteSources(1, &id);
        id = 0;
    }
}

void Sfx::play(Sound sound, double pitch) {
    if (!_store.sound_on || !(pitch > 0.0) || !std::isfinite(pitch)) return;
    // An effect asked for before the output opened (it opens after the first frame) opens it.
    _device.open();
    const int index = int(sound);
    // Tested after open(), because opening the device can run load() and fill the samples.
    if (!_samples[std::size_t(index)].loaded()) return;
    const int player = idle_player();
    if (player < 0) return;
    // Maps a draw from 0 to 1 onto the spread: 0 gives 0.96, 0.5 gives 1.0 and a draw near 1 gives
    // almost 1.04.
    const double factor = 1.0 - PITCH_SPREAD + 2.0 * PITCH_SPREAD * _rng.next_real();
    const ALuint id = _players[std::size_t(player)];
    alSourcei(id, AL_BUFFER, ALint(_samples[std::size_t(index)].buffer()));
    alSourcef(id, AL_PITCH, float(pitch * factor));
    alSourcePlay(id);
    _held[std::size_t(player)] = index;
}

void Sfx::play_drop() {
    constexpr Sound DROPS[] = {Sound::drop, Sound::drop2, Sound::drop3};
    // A draw of 0.5 becomes 1.5 and picks index 1. The min keeps the index inside the table even
    // if the draw reached 1.
    play(DROPS[std::min(2, int(_rng.next_real() * 3.0))]);
}

void Sfx::play_merge(int chain, qint64 value) {
    // The value is looked at along with the chain, so a single merge to 256 already gets the big
    // sound. A chain of 3 below that plays at pitch 1.15, before the random factor.
    if (value >= 256 || chain >= 4) play(Sound::bigmerge);
    else if (chain == 3) play(Sound::merge3, 1.0 + 0.05 * chain);
    else if (chain == 2) play(Sound::merge2);
    else play(Sound::merge);
}

void Sfx::vibrate(int ms) {
    if (_store.vibrate_on && ms >= 1) _vibration.vibrate(ms);
}

bool Sfx::loaded(Sound sound) const { return _samples[std::size_t(sound)].loaded(); }

bool Sfx::sounding(int player) const {
    if (!valid_player(player) || _players[std::size_t(player)] == 0) return false;
    ALint state = AL_STOPPED;
    alGetSourcei(_players[std::size_t(player)], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

int Sfx::sounding_count() const {
    int n = 0;
    for (int i = 0; i < POOL_SIZE; ++i) n += sounding(i) ? 1 : 0;
    return n;
}

QString Sfx::held_by(int player) const {
    if (!valid_player(player) || _held[std::size_t(player)] < 0) return {};
    return NAMES[_held[std::size_t(player)]];
}

double Sfx::pitch_of(int player) const {
    if (!valid_player(player) || _players[std::size_t(player)] == 0) return 0.0;
    ALfloat pitch = 0.f;
    alGetSourcef(_players[std::size_t(player)], AL_PITCH, &pitch);
    return pitch;
}

int Sfx::idle_player() const {
    // A player that has finished its effect counts as idle again with no further step, since its
    // state is asked from OpenAL each time.
    for (int i = 0; i < POOL_SIZE; ++i)
        if (_players[std::size_t(i)] != 0 && !sounding(i)) return i;
    return -1;
}

}  // namespace tilvana
