#pragma once
// Sound effects and the vibration that goes with them. Every effect sample is loaded once at
// start-up and the pool of POOL_SIZE players is made once; playing an effect only hands a loaded
// sample to an idle player, so nothing is read or allocated while the game runs. Each effect
// sounds at a slightly different pitch (a uniform factor within +-PITCH_SPREAD) so repeated
// drops and merges do not sound mechanical.

#include <AL/al.h>

#include <QAnyStringView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

#include "core/random.h"
#include "platform/audio_device.h"
#include "platform/vibration.h"
#include "store/store.h"
#include "audio/wav_sample.h"

namespace tilvana {

// The effects. A sound's name is its sample's file name; the program names sounds only by this
// enumeration, so an effect that does not exist does not build.
enum class Sound : std::uint8_t {
    drop, drop2, drop3, merge, merge2, merge3, bigmerge, stone, levelup, coin, ui, gameover
};

class Sfx {
public:
    // The samples' names, in the order of Sound: the table of loaded sounds has one place each.
    static constexpr auto NAME_TABLE = std::to_array<QStringView>({
        u"drop", u"drop2", u"drop3", u"merge", u"merge2", u"merge3",
        u"bigmerge", u"stone", u"levelup", u"coin", u"ui", u"gameover"});
    static constexpr int NAME_COUNT = int(NAME_TABLE.size());
    static_assert(NAME_COUNT == int(Sound::gameover) + 1, "one name for each sound");
    static constexpr QStringView name_of(Sound sound) { return NAME_TABLE[std::size_t(sound)]; }
    static inline const QStringList NAMES = [] {
        QStringList names;
        for (QStringView name : NAME_TABLE) names.append(name.toString());
        return names;
    }();
    static constexpr int POOL_SIZE = 10;
    static constexpr double PITCH_SPREAD = 0.04;
    static constexpr int DEFAULT_VIBRATE_MS = 25;

    // Loads <asset_base>/<name>.wav for every name and makes the pool, as soon as the device is
    // opened (the first effect played opens a device left for later). The pitch factors come
    // from `seed` when one is given (tests), from entropy otherwise. The device must stay open
    // for as long as this object lives.
    Sfx(Store& store, AudioDevice& device, Vibration& vibration,
        QString asset_base = QStringLiteral(":/assets/sfx"),
        std::optional<std::uint64_t> seed = std::nullopt);
    ~Sfx();
    Sfx(const Sfx&) = delete;
    Sfx& operator=(const Sfx&) = delete;

    // Plays a loaded effect on the first idle player at `pitch` times the random factor. Nothing
    // when sound is off, the sound is not loaded, or all players are busy (the effect is dropped,
    // never queued, and nothing already sounding is cut off).
    void play(Sound sound, double pitch = 1.0);
    // One of the three drop sounds, each as likely.
    void play_drop();
    // The sound of one merge: "bigmerge" for a value of 256 or more or a chain of 4 or more,
    // then "merge3" (raised by a twentieth per link) for a chain of 3, "merge2" for 2, "merge".
    void play_merge(int chain, qint64 value);
    // Buzzes for `ms` when vibration is on.
    void vibrate(int ms = DEFAULT_VIBRATE_MS);

    bool loaded(Sound sound) const;
    // What the players are doing, in pool order: whether one is sounding, the name of the sample
    // it was last given (empty before its first effect) and its pitch scale.
    bool sounding(int player) const;
    int sounding_count() const;
    QString held_by(int player) const;
    double pitch_of(int player) const;

private:
    void load(const QString& asset_base);
    int idle_player() const;
    bool valid_player(int player) const { return player >= 0 && player < POOL_SIZE; }

    Store& _store;
    AudioDevice& _device;
    Vibration& _vibration;
    Rng _rng;
    std::array<WavSample, NAME_COUNT> _samples;
    std::array<ALuint, POOL_SIZE> _players{};  // 0 without a device
    std::array<int, POOL_SIZE> _held;          // index into NAMES, -1 before the first effect
    int _on_open = -1;                         // the device's call back until it opens
};

}  // namespace tilvana
