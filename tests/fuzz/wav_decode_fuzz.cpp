// Arbitrary bytes as a packaged sound: decoding must never crash, hang or read out of bounds, and
// whatever it accepts must be a sound the audio code can hand to OpenAL as it is: 1 or 2
// channels, a rate in range, a whole number of frames within the sample limit, and a loop that
// lies inside the sound. Decoding the same bytes twice gives the same sound.
//
// Only the decoding runs here; it needs no audio device.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/wav_sample.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "wav_decode_fuzz: %s\n", what);
    std::abort();
}

void check_bounds(const tilvana::Pcm& pcm) {
    using tilvana::Pcm;
    require(pcm.channels == 1 || pcm.channels == 2, "a channel count the player cannot take");
    require(pcm.rate >= Pcm::MIN_RATE && pcm.rate <= Pcm::MAX_RATE, "a rate out of range");
    require(!pcm.samples.empty(), "an empty sound");
    require(std::int64_t(pcm.samples.size()) <= Pcm::MAX_SAMPLES, "more samples than the limit");
    require(pcm.samples.size() % std::size_t(pcm.channels) == 0, "a partial frame");
    require(pcm.frames() >= 1, "no whole frame");
    if (pcm.has_own_loop()) {
        require(pcm.loop_start < pcm.loop_end && pcm.loop_end <= pcm.frames(), "a loop outside the sound");
    } else {
        require(pcm.loop_start == -1 && pcm.loop_end == -1, "half a loop");
    }
}

}  // namespace

// libsndfile tries every container it knows before the WAV check can refuse one, and its MP3
// decoder writes a line to stderr for nearly every input that looks like MP3: millions in a run,
// burying the fuzzer's own report. Unless told otherwise, the target's stderr is closed;
// libFuzzer keeps its own output and the sanitizers' reports on a copy of it. To read what a
// failed check says about an input, run it again with -close_fd_mask=0.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args(*argv, *argv + *argc);
    for (char* arg : args)
        if (std::strncmp(arg, "-close_fd_mask=", 15) == 0) return 0;
    static char quiet[] = "-close_fd_mask=2";
    args.insert(args.begin() + 1, quiet);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<tilvana::Pcm> pcm = tilvana::decode_wav(bytes);
    if (!pcm) return 0;
    check_bounds(*pcm);
    const std::optional<tilvana::Pcm> again = tilvana::decode_wav(bytes);
    require(again && again->rate == pcm->rate && again->channels == pcm->channels &&
                again->samples == pcm->samples && again->loop_start == pcm->loop_start &&
                again->loop_end == pcm->loop_end,
            "the same bytes decode to another sound");
    return 0;
}
