// sfx_synth OUTDIR: writes every effect and music layer of the game as OUTDIR/<name>.wav.
// The same program always writes the same bytes, so the packaged files can be checked against it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

#include "catalogue.h"
#include "wav_file.h"

namespace {

double peak_dbfs(const tilvana::sfx::Sound& s) {
    double peak = 0.0;
    for (double v : s.samples) peak = std::max(peak, std::abs(v));
    return peak > 0.0 ? 20.0 * std::log10(peak) : -999.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sfx_synth OUTDIR\n"
                     "Writes the game's sound effects and music loops as OUTDIR/<name>.wav.\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        for (const tilvana::sfx::Sound& s : tilvana::sfx::render_all()) {
            tilvana::sfx::write_wav(dir, s);
            std::printf("%-13s %6d Hz %8.3f s  peak %6.2f dBFS  %8zu bytes\n", s.name.c_str(), s.sample_rate,
                        static_cast<double>(s.samples.size()) / s.sample_rate, peak_dbfs(s),
                        44 + 2 * s.samples.size());
        }
    } catch (const std::exception& e) {
        std::cerr << "sfx_synth: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
