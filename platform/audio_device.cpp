#include "platform/audio_device.h"

#include <AL/al.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <dlfcn.h>

namespace tilvana {

Q_LOGGING_CATEGORY(lc_audio, "tilvana.audio")

namespace {

// Longest stretch a single render() call mixes: ten minutes at 48 kHz, far beyond any test.
constexpr int MAX_RENDER_FRAMES = 48000 * 600;

// No source of the game goes through an effect (reverb, echo), so none needs an auxiliary send.
// OpenAL Soft makes room for the sends in every voice of the table it fills when the context
// starts: its default of two costs 0.8 MB that nothing would use.
constexpr ALCint NO_SENDS[] = {ALC_MAX_AUXILIARY_SENDS, 0};

// While OpenAL Soft looks for an output, the backends it tries and fails report each step on
// standard error: ALSA's library several lines per missing card, OpenAL its own error. The game
// says in one line that it stays silent, so both are hushed for the search. ALSA's messages come
// back afterwards (a later underrun is worth seeing); OpenAL's log level is left alone when the
// developer chose one.
class QuietProbe {
public:
    QuietProbe() {
        if (!qEnvironmentVariableIsSet("ALSOFT_LOGLEVEL")) qputenv("ALSOFT_LOGLEVEL", "0");
        // The library OpenAL loads for its ALSA backend; where it is missing there is nothing
        // to hush. The handle stays open: OpenAL holds the same library.
        void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (alsa) _set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        if (_set_handler) _set_handler(&ignore);
    }
    ~QuietProbe() {
        if (_set_handler) _set_handler(nullptr);  // ALSA's own handler again
    }
    QuietProbe(const QuietProbe&) = delete;
    QuietProbe& operator=(const QuietProbe&) = delete;

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void ignore(const char*, int, const char*, int, const char*, ...) {}
    SetHandler _set_handler = nullptr;
};

}  // namespace

AudioDevice::AudioDevice(const QByteArray& device_name, Opening opening)
    : _device_name(device_name) {
    if (opening == Opening::now) {
        open_output();
        return;
    }
    _opened = false;
}

void AudioDevice::open() {
    if (_opened) return;
    _opened = true;
    if (_loopback_rate > 0)
        open_loopback_output();
    else
        open_output();
    // A pause asked for while the device was closed.
    if (_paused && _pause && _device) _pause(_device);
    // An action may add another or take one back; each runs once.
    while (!_on_open.empty()) {
        std::function<void()> then = std::move(_on_open.front().second);
        _on_open.erase(_on_open.begin());
        then();
    }
}

int AudioDevice::when_opened(std::function<void()> then) {
    if (_opened) {
        then();
        return -1;
    }
    _on_open.emplace_back(++_next_on_open, std::move(then));
    return _next_on_open;
}

void AudioDevice::forget_opened(int id) {
    std::erase_if(_on_open, [id](const auto& entry) { return entry.first == id; });
}

void AudioDevice::open_output() {
    {
        const QuietProbe quiet;
        _device = alcOpenDevice(_device_name.isEmpty() ? nullptr : _device_name.constData());
    }
    if (!_device) {
        qCInfo(lc_audio) << "no audio output device; the game stays silent";
        return;
    }
    const ALCint attributes[] = {NO_SENDS[0], NO_SENDS[1], 0};
    if (!start_context(attributes)) {
        alcCloseDevice(_device);
        _device = nullptr;
        return;
    }
    if (alcIsExtensionPresent(_device, "ALC_SOFT_pause_device") == ALC_TRUE) {
        _pause = reinterpret_cast<PauseFn>(alcGetProcAddress(_device, "alcDevicePauseSOFT"));
        _resume = reinterpret_cast<PauseFn>(alcGetProcAddress(_device, "alcDeviceResumeSOFT"));
        if (!_pause || !_resume) _pause = _resume = nullptr;
    }
    if (!_pause) qCInfo(lc_audio) << "the audio device cannot pause; it mixes on while hidden";
}

void AudioDevice::set_paused(bool paused) {
    if (paused == _paused) return;
    _paused = paused;
    if (!_pause || !_device) return;
    (paused ? _pause : _resume)(_device);
}

AudioDevice::AudioDevice(LoopbackTag, int rate, Opening opening) : _loopback_rate(rate) {
    if (opening == Opening::now) {
        open_loopback_output();
        return;
    }
    _opened = false;
}

void AudioDevice::open_loopback_output() {
    const int rate = _loopback_rate;
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        qCInfo(lc_audio) << "OpenAL offers no loopback device";
        return;
    }
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !render) return;
    _device = open(nullptr);
    if (!_device) {
        qCInfo(lc_audio) << "the loopback device did not open";
        return;
    }
    // Plain mono float: no head-related filtering and no limiter, so what is rendered is the
    // sources' samples times their gains, nothing more.
    const ALCint attributes[] = {ALC_FREQUENCY,           rate,
                                 ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                                 ALC_HRTF_SOFT,            ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,
                                 NO_SENDS[0],              NO_SENDS[1],
                                 0};
    if (!start_context(attributes)) {
        alcCloseDevice(_device);
        _device = nullptr;
        return;
    }
    _render = render;
}

std::unique_ptr<AudioDevice> AudioDevice::open_loopback(int rate, Opening opening) {
    return std::unique_ptr<AudioDevice>(new AudioDevice(LoopbackTag{}, rate, opening));
}

bool AudioDevice::start_context(const ALCint* attributes) {
    _context = alcCreateContext(_device, attributes);
    if (!_context || alcMakeContextCurrent(_context) != ALC_TRUE) {
        qCInfo(lc_audio) << "the audio device opened but its context did not start";
        if (_context) alcDestroyContext(_context);
        _context = nullptr;
        return false;
    }
    // The game's sounds are not placed in space: no distance attenuation, ever.
    alDistanceModel(AL_NONE);
    _loop_points = alIsExtensionPresent("AL_SOFT_loop_points") == AL_TRUE;
    return true;
}

AudioDevice::~AudioDevice() {
    if (_context) {
        if (alcGetCurrentContext() == _context) alcMakeContextCurrent(nullptr);
        alcDestroyContext(_context);
    }
    if (_device) alcCloseDevice(_device);
}

std::vector<float> AudioDevice::render(int frames) {
    if (!_render || !_context || frames < 1 || frames > MAX_RENDER_FRAMES) return {};
    std::vector<float> out(static_cast<std::size_t>(frames));
    _render(_device, out.data(), frames);
    return out;
}

}  // namespace tilvana
