/*
 * Turns a scale degree into hertz by splitting it into an octave and a step.
 */
#include "shur.h"

#include <cmath>

namespace tilvana::sfx::shur {

double degree_hz(int degree) {
    // Rounds down for negatives, keeping step in 0..6: degree -1 gives octave -1, step 6.
    const int octave = degree >= 0 ? degree / DEGREES : -((-degree + DEGREES - 1) / DEGREES);
    const int step = degree - octave * DEGREES;
    return TONIC_HZ * std::pow(2.0, octave + DEGREE_CENTS[step] / 1200.0);
}

}  // namespace tilvana::sfx::shur
