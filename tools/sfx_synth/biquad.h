#pragma once
// Second-order filters after R. Bristow-Johnson's audio EQ cookbook, in transposed direct
// form II.

namespace tilvana::sfx {

class Biquad {
public:
    static Biquad low_pass(double sample_rate, double hz, double q);
    static Biquad high_pass(double sample_rate, double hz, double q);
    // Constant 0 dB gain at the centre.
    static Biquad band_pass(double sample_rate, double hz, double q);

    double process(double x);

private:
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2);

    double _b0, _b1, _b2, _a1, _a2;
    double _z1 = 0.0;
    double _z2 = 0.0;
};

}  // namespace tilvana::sfx
