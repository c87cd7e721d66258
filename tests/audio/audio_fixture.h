#pragma once
// Listening to the game's sound without a sound card: a loopback device renders exactly what a
// player would hear, frame by frame, and small WAV fixtures (tones, steady levels, silence) are
// written with libsndfile into a temporary asset folder for each test.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "platform/audio_device.h"
#include "store/store.h"
#include "store/store_fixture.h"

namespace tilvana {

inline constexpr int RATE = 44100;

inline std::vector<std::int16_t> sine(double hz, double seconds, double amplitude = 0.5,
                                      int rate = RATE) {
    std::vector<std::int16_t> out(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(std::lround(
            amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate)));
    return out;
}

// A steady level (a constant signal): pitch changes do not change it, so mixed players simply
// add up and a level in the output tells how many are sounding.
inline std::vector<std::int16_t> steady(double level, std::int64_t frames) {
    return std::vector<std::int16_t>(std::size_t(frames), std::int16_t(std::lround(level * 32768.0)));
}

struct WavLayout {
    int rate = RATE;
    int channels = 1;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::optional<std::pair<int, int>> loop;  // forward loop, frames, end exclusive
};

// Writes interleaved 16-bit samples as a sound file; false when libsndfile refuses.
inline bool write_sound(const QString& path, const std::vector<std::int16_t>& samples,
                        const WavLayout& layout = {}) {
    SF_INFO info{};
    info.samplerate = layout.rate;
    info.channels = layout.channels;
    info.format = layout.format;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file) return false;
    if (layout.loop) {
        SF_INSTRUMENT instrument{};
        instrument.basenote = 60;
        instrument.velocity_hi = instrument.key_hi = 127;
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        instrument.loops[0].start = unsigned(layout.loop->first);
        instrument.loops[0].end = unsigned(layout.loop->second);
        sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
    const sf_count_t frames = sf_count_t(samples.size()) / layout.channels;
    const bool ok = sf_writef_short(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

inline QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline double mean(const std::vector<float>& x, std::size_t from = 0) {
    double sum = 0;
    for (std::size_t i = from; i < x.size(); ++i) sum += x[i];
    return x.size() > from ? sum / double(x.size() - from) : 0.0;
}

inline double rms(const std::vector<float>& x, std::size_t from = 0) {
    double sum = 0;
    for (std::size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
    return x.size() > from ? std::sqrt(sum / double(x.size() - from)) : 0.0;
}

inline float peak(const std::vector<float>& x) {
    float p = 0;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

// The frequency of a tone from its rising zero crossings, each placed between its two frames by
// linear interpolation; 0 without two crossings.
inline double measured_hz(const std::vector<float>& x, int rate = RATE) {
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.f && x[i] >= 0.f) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings >= 2 ? (crossings - 1) * double(rate) / (last - first) : 0.0;
}

class AudioFixture : public StoreFixture {
protected:
    // Declared first so it is closed last, after every player built on it.
    std::unique_ptr<AudioDevice> device = AudioDevice::open_loopback(RATE);
    QTemporaryDir assets;
    std::unique_ptr<Store> store = open_store();

    void SetUp() override {
        ASSERT_TRUE(device->available()) << "OpenAL Soft's loopback device did not open";
        ASSERT_TRUE(assets.isValid());
    }

    QString asset_base() const { return assets.path(); }
    void add_asset(const QString& name, const std::vector<std::int16_t>& samples,
                   const WavLayout& layout = {}) {
        ASSERT_TRUE(write_sound(assets.filePath(name + QStringLiteral(".wav")), samples, layout));
    }
    std::vector<float> listen(int frames) { return device->render(frames); }
    // The steady level once the mixer has finished ramping to the players' latest gains.
    double settled_level() { return mean(listen(8192), 4096); }
};

}  // namespace tilvana
