/*
 * Turns a pair of screen colours into one number saying how far apart they look to a given kind of
 * eye. seen_apart drives the chain: each QColor is decoded to linear light, multiplied by the
 * matrix for the vision and clipped, then converted to Lab, and delta_e2000 compares the two
 * results. The order matters, because the matrices expect linear light and the difference formula
 * expects Lab. Nothing is kept between calls but constant matrices.
 */
#pragma once
// Colours as people with the three kinds of dichromacy see them, and how far apart two colours
// look. The simulation is Machado, Oliveira and Fernandes (2009) at severity 1.0, applied to
// linear RGB; the difference is CIEDE2000 on CIELAB under D65.

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>

namespace tilvana::test {

using Matrix = std::array<std::array<double, 3>, 3>;

enum class Vision { NORMAL, PROTANOPIA, DEUTERANOPIA, TRITANOPIA };

// Each row gives one output channel as weights of the input red, green and blue. Every row sums to
// 1 within rounding, so greys come through unchanged.
inline const Matrix& machado(Vision v) {
    static const Matrix normal{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    static const Matrix protan{{{0.152286, 1.052583, -0.204868},
                                {0.114503, 0.786281, 0.099216},
                                {-0.003882, -0.048116, 1.051998}}};
    static const Matrix deutan{{{0.367322, 0.860646, -0.227968},
                                {0.280085, 0.672501, 0.047413},
                                {-0.011820, 0.042940, 0.968881}}};
    static const Matrix tritan{{{1.255528, -0.076749, -0.178779},
                                {-0.078411, 0.930809, 0.147602},
                                {0.004733, 0.691367, 0.303900}}};
    switch (v) {
    case Vision::PROTANOPIA: return protan;
    case Vision::DEUTERANOPIA: return deutan;
    case Vision::TRITANOPIA: return tritan;
    // Leaves the switch so that the return after it also covers a value outside the enum.
    case Vision::NORMAL: break;
    }
    return normal;
}

inline const char* vision_name(Vision v) {
    switch (v) {
    case Vision::PROTANOPIA: return "protanopia";
    case Vision::DEUTERANOPIA: return "deuteranopia";
    case Vision::TRITANOPIA: return "tritanopia";
    case Vision::NORMAL: break;
    }
    return "normal";
}

struct Lab {
    double L, a, b;
};

inline double to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The colour as seen with `v`, in linear RGB clipped to the displayable range.
inline std::array<double, 3> seen_linear(QColor c, Vision v) {
    const std::array<double, 3> lin{to_linear(c.redF()), to_linear(c.greenF()), to_linear(c.blueF())};
    const Matrix& m = machado(v);
    std::array<double, 3> out{};
    // The clamp is needed because some weights are negative or above 1: pure blue under PROTANOPIA
    // gives red -0.204868, clipped to 0, and blue 1.051998, clipped to 1.
    for (int r = 0; r < 3; ++r)
        out[size_t(r)] = std::clamp(m[size_t(r)][0] * lin[0] + m[size_t(r)][1] * lin[1] + m[size_t(r)][2] * lin[2], 0.0, 1.0);
    return out;
}

inline Lab lab_of_linear(const std::array<double, 3>& rgb) {
    const auto [r, g, b] = rgb;
    const double X = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double Y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double Z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const auto f = [](double t) {
        // The straight piece near black meets the cube root at t = 216/24389. Black gives f =
        // 16/116 on all three axes, hence L, a and b of 0.
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    const double fx = f(X / 0.95047), fy = f(Y / 1.0), fz = f(Z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

inline Lab seen_lab(QColor c, Vision v) { return lab_of_linear(seen_linear(c, v)); }

// CIEDE2000 (kL = kC = kH = 1), as Sharma, Wu and Dalal (2005) give it.
inline double delta_e2000(const Lab& x, const Lab& y) {
    constexpr double PI = 3.14159265358979323846;
    const auto rad = [](double deg) { return deg * PI / 180; };
    const auto deg = [](double r) { return r * 180 / PI; };
    const double C1 = std::hypot(x.a, x.b), C2 = std::hypot(y.a, y.b);
    const double Cb7 = std::pow((C1 + C2) / 2, 7);
    // G nears 0.5 for weak colours and 0 for strong ones, so a is stretched most near grey. The
    // 25^7 term also keeps the division defined when both chromas are 0.
    const double G = 0.5 * (1 - std::sqrt(Cb7 / (Cb7 + std::pow(25.0, 7))));
    const double a1 = (1 + G) * x.a, a2 = (1 + G) * y.a;
    const double C1p = std::hypot(a1, x.b), C2p = std::hypot(a2, y.b);
    const auto hue = [&](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        const double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(x.b, a1), h2 = hue(y.b, a2);
    const double dL = y.L - x.L, dC = C2p - C1p;
    double dh = 0;
    if (C1p * C2p != 0) {
        // Takes the shorter way round the circle: hues 350 and 10 differ by -340, which becomes
        // 20.
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        else if (dh < -180) dh += 360;
    }
    const double dH = 2 * std::sqrt(C1p * C2p) * std::sin(rad(dh / 2));
    const double Lb = (x.L + y.L) / 2, Cbp = (C1p + C2p) / 2;
    // If either colour is grey its hue is 0, so the plain sum is already the other colour's hue
    // and must not be halved.
    double hb = h1 + h2;
    if (C1p * C2p != 0) {
        // The mean must lie on the shorter arc: 300 and 20 give (320 + 360) / 2 = 340, not 160.
        if (std::abs(h1 - h2) <= 180) hb = (h1 + h2) / 2;
        else if (h1 + h2 < 360) hb = (h1 + h2 + 360) / 2;
        else hb = (h1 + h2 - 360) / 2;
    }
    const double T = 1 - 0.17 * std::cos(rad(hb - 30)) + 0.24 * std::cos(rad(2 * hb)) +
                     0.32 * std::cos(rad(3 * hb + 6)) - 0.20 * std::cos(rad(4 * hb - 63));
    const double dtheta = 30 * std::exp(-std::pow((hb - 275) / 25, 2));
    const double Cbp7 = std::pow(Cbp, 7);
    const double RC = 2 * std::sqrt(Cbp7 / (Cbp7 + std::pow(25.0, 7)));
    const double SL = 1 + 0.015 * std::pow(Lb - 50, 2) / std::sqrt(20 + std::pow(Lb - 50, 2));
    const double SC = 1 + 0.045 * Cbp, SH = 1 + 0.015 * Cbp * T;
    // dtheta peaks at 30 for a mean hue of 275 and fades quickly away from it, so this chroma and
    // hue cross term counts mainly among blues.
    const double RT = -std::sin(rad(2 * dtheta)) * RC;
    return std::sqrt(std::pow(dL / SL, 2) + std::pow(dC / SC, 2) + std::pow(dH / SH, 2) +
                     RT * (dC / SC) * (dH / SH));
}

// How far apart two colours look with `v`.
inline double seen_apart(QColor a, QColor b, Vision v) { return delta_e2000(seen_lab(a, v), seen_lab(b, v)); }

}  // namespace tilvana::test
