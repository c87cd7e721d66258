#pragma once
// The game's musical key: Dastgah-e Shur on D. Every pitched sound takes its notes from here so
// that effects and music sit in one key.
//
// The second degree is koron, about a quarter-tone flat: 150 cents above the tonic, halfway
// between E-flat and E. The other degrees are Pythagorean (pure fourths and fifths), so the
// melody's A and G agree with the drone's pure fifth instead of beating against it.

namespace tilvana::sfx::shur {

constexpr double TONIC_HZ = 293.6648;  // D4
constexpr int DEGREES = 7;
// D, E-koron, F, G, A, B-flat, C.
constexpr double DEGREE_CENTS[DEGREES] = {0.0, 150.0, 294.135, 498.045, 701.955, 792.180, 996.090};

// Degree 0 is the tonic D4, 7 is D5, -1 is C4 below it.
double degree_hz(int degree);

}  // namespace tilvana::sfx::shur
