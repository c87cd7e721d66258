#pragma once
// The sound output: one OpenAL device with its context, made current when it opens. Music and
// Sfx make their sources and buffers on whatever context is current, so exactly one AudioDevice
// is open at a time and it outlives both.
//
// A machine without sound (no card, no server, a CI box) gets an unavailable device: every audio
// call becomes a no-op and the game plays on in silence. The player is never told; the developer
// log (category "tilvana.audio") says why once. OpenAL Soft's null driver (ALSOFT_DRIVERS=null)
// counts as a working device that happens to be silent.
//
// Opening the output (the backends' search, the mixer's start) takes milliseconds a start does
// not need to wait for: a device made with Opening::when_asked opens at open(), and those who
// play on it say what to do then with when_opened(). Until then it is not available; a pause
// asked for before is applied as it opens.
//
// While the game sleeps the device is paused (OpenAL Soft's ALC_SOFT_pause_device, where the
// library offers it): the mixer stops, sources keep their places, and resuming goes on from there.
//
// A loopback device plays nothing by itself: render() mixes the next frames into memory on
// demand, with no wall clock and no driver, so tests can listen to exactly what a player would
// hear.

#include <AL/alc.h>

#include <QByteArray>
#include <QLoggingCategory>

#include <functional>
#include <memory>
#include <vector>

namespace tilvana {

Q_DECLARE_LOGGING_CATEGORY(lc_audio)

class AudioDevice {
public:
    enum class Opening { now, when_asked };
    // Opens the named output device, the system's default one when the name is empty; with
    // Opening::when_asked, only at open().
    explicit AudioDevice(const QByteArray& device_name = {}, Opening opening = Opening::now);
    // A device that renders only when asked, mono 32-bit float at `rate` frames per second.
    // Unavailable when the OpenAL library offers no loopback.
    static std::unique_ptr<AudioDevice> open_loopback(int rate = 44100, Opening opening = Opening::now);
    ~AudioDevice();

    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    bool available() const { return _context != nullptr; }
    // Whether the device has been opened (or tried to be, and found none).
    bool opened() const { return _opened; }
    // Opens a device left for later and then calls every when_opened() action, in the order
    // they were given. Nothing the second time.
    void open();
    // Calls `then` once the device has been opened: at once when it already is, otherwise from
    // open(). The id lets the caller take the action back (forget_opened) before it runs.
    int when_opened(std::function<void()> then);
    void forget_opened(int id);
    bool is_loopback() const { return _render != nullptr; }
    // Whether buffers may carry their own loop points (AL_SOFT_loop_points).
    bool has_loop_points() const { return _loop_points; }

    // Pauses or resumes the whole output. Without the extension (or the device) it only
    // remembers the wish; a loopback device mixes only when asked, so it needs nothing more.
    void set_paused(bool paused);
    // What was last asked for.
    bool paused() const { return _paused; }
    // True when pausing really stops the library's mixer.
    bool can_pause() const { return _pause != nullptr; }

    // Loopback only: mixes and returns the next `frames` frames (one float per frame, full scale
    // at +-1). Empty for any other device or a count below 1.
    std::vector<float> render(int frames);

private:
    struct LoopbackTag {};
    AudioDevice(LoopbackTag, int rate, Opening opening);
    void open_loopback_output();

    bool start_context(const ALCint* attributes);
    void open_output();

    using RenderFn = void (*)(ALCdevice*, ALCvoid*, ALCsizei);
    using PauseFn = void (*)(ALCdevice*);

    ALCdevice* _device = nullptr;
    ALCcontext* _context = nullptr;
    RenderFn _render = nullptr;
    PauseFn _pause = nullptr, _resume = nullptr;
    bool _loop_points = false;
    bool _paused = false;
    bool _opened = true;
    QByteArray _device_name;
    int _loopback_rate = 0;  // a loopback device's, 0 for an output
    std::vector<std::pair<int, std::function<void()>>> _on_open;
    int _next_on_open = 0;
};

}  // namespace tilvana
