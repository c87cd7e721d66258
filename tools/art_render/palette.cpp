/*
 * Turns a rendered picture into an 8-bit indexed one. A white glyph gets one entry per alpha;
 * other art is reduced to a histogram of distinct colours, which is used as the palette if it is
 * small enough, or else split by median cut, refined and rounded. Both routes end in indexed(),
 * which needs a palette and a map from each pixel value to its entry. Colours stay premultiplied
 * until that last step. Sorting keeps the hash map's unspecified order out of the result.
 */
#include "tools/art_render/palette.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tilvana::art {

namespace {

// An index is one byte, so no palette can be longer.
constexpr int MAX_COLOURS = 256;
constexpr int KMEANS_PASSES = 5;

using Vec = std::array<double, 4>;  // premultiplied a, r, g, b

struct Colour {
    QRgb argb;  // premultiplied
    std::uint64_t count;
};

// k runs from 0 to 3 for alpha, red, green, blue: for 0x80402010, k = 1 shifts by 16 and gives
// 0x40.
int channel(QRgb c, int k) { return int((c >> (24 - 8 * k)) & 0xffu); }

Vec as_vec(QRgb c) { return {double(channel(c, 0)), double(channel(c, 1)), double(channel(c, 2)), double(channel(c, 3))}; }

// Left squared, since it is only compared. Premultiplied values bring nearly transparent colours
// close together whatever their hue.
double distance2(const Vec& a, const Vec& b) {
    double d = 0;
    for (int k = 0; k < 4; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
    return d;
}

// Alpha is rounded first because it caps the rest: a mean of alpha 100.4 and red 100.6 gives 100
// and 101, and red is cut back to 100.
QRgb to_premultiplied_rgb(const Vec& v) {
    const int a = std::clamp(int(v[0] + 0.5), 0, 255);
    auto ch = [&](int k) { return std::clamp(int(v[k] + 0.5), 0, a); };  // premultiplied: never above alpha
    return qRgba(ch(1), ch(2), ch(3), a);
}

// The distinct colours of the image with their pixel counts, in a fixed order.
std::vector<Colour> histogram(const QImage& image) {
    std::unordered_map<QRgb, std::uint64_t> counts;
    for (int y = 0; y < image.height(); ++y) {
        // Reading the line as QRgb needs a 32-bit format; both public functions convert before any
        // scan.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) ++counts[line[x]];
    }
    std::vector<Colour> colours;
    colours.reserve(counts.size());
    for (const auto& [argb, count] : counts) colours.push_back({argb, count});
    std::sort(colours.begin(), colours.end(), [](const Colour& a, const Colour& b) { return a.argb < b.argb; });
    return colours;
}

struct Box {
    std::size_t begin, end;  // a range of the colour list
    double error;            // weighted squared distance of its colours to their mean
    int axis;                // the channel of widest weighted spread
};

// Gets each channel's spread in one pass as sum2 - sum² / weight. Value 10 counted 3 times and 20
// once give 700 - 50² / 4 = 75, the same as summing squared distances to the mean 12.5. The range
// must not be empty, or the weight is zero.
Box measure(std::size_t begin, std::size_t end, const std::vector<Colour>& colours) {
    Vec sum{}, sum2{};
    double weight = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const Vec v = as_vec(colours[i].argb);
        const double w = double(colours[i].count);
        weight += w;
        for (int k = 0; k < 4; ++k) {
            sum[k] += w * v[k];
            sum2[k] += w * v[k] * v[k];
        }
    }
    Box box{begin, end, 0.0, 0};
    double widest = -1;
    for (int k = 0; k < 4; ++k) {
        const double spread = sum2[k] - sum[k] * sum[k] / weight;
        box.error += spread;
        if (spread > widest) {
            widest = spread;
            box.axis = k;
        }
    }
    // Rounding can leave a tiny spread here, and median_cut() would then pick a box it cannot
    // divide.
    if (end - begin < 2) box.error = 0;  // a single colour cannot be split
    return box;
}

// The boxes always partition the list into adjacent ranges. Splitting reorders colours inside a
// range, so the caller must sort again if it needs the original order.
std::vector<Vec> median_cut(std::vector<Colour>& colours) {
    std::vector<Box> boxes{measure(0, colours.size(), colours)};
    while (int(boxes.size()) < MAX_COLOURS) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        if (worst->error <= 0) break;
        // A copy, because the box is overwritten below while its old end is still needed.
        const Box box = *worst;
        const int axis = box.axis;
        std::sort(colours.begin() + long(box.begin), colours.begin() + long(box.end),
                  [axis](const Colour& a, const Colour& b) {
                      const int ca = channel(a.argb, axis), cb = channel(b.argb, axis);
                      // Ties fall back to the whole value, since std::sort does not keep equal
                      // elements in a fixed order.
                      return ca != cb ? ca < cb : a.argb < b.argb;
                  });
        std::uint64_t total = 0, running = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) total += colours[i].count;
        std::size_t cut = box.begin + 1;
        // Cuts after the colour that brings the count to half, but stops short of the last so that
        // neither side is empty. Counts 5, 1, 1, 1 cut after the first; 1, 1, 1, 5 cut after the
        // third.
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            running += colours[i].count;
            cut = i + 1;
            if (2 * running >= total) break;
        }
        *worst = measure(box.begin, cut, colours);
        // Must follow the write through `worst`: push_back can move the boxes and invalidate that
        // iterator.
        boxes.push_back(measure(cut, box.end, colours));
    }
    std::vector<Vec> centres;
    for (const Box& box : boxes) {
        Vec sum{};
        double weight = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            const Vec v = as_vec(colours[i].argb);
            for (int k = 0; k < 4; ++k) sum[k] += double(colours[i].count) * v[k];
            weight += double(colours[i].count);
        }
        for (double& s : sum) s /= weight;
        centres.push_back(sum);
    }
    return centres;
}

// Needs at least one centre; a tie goes to the lowest index.
int nearest(const Vec& v, const std::vector<Vec>& centres) {
    int best = 0;
    double best_d = distance2(v, centres[0]);
    for (int i = 1; i < int(centres.size()); ++i) {
        const double d = distance2(v, centres[i]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Each pass assigns the colours to their nearest centre, then moves the centres to the weighted
// means of what they drew.
void refine(const std::vector<Colour>& colours, std::vector<Vec>& centres) {
    for (int pass = 0; pass < KMEANS_PASSES; ++pass) {
        std::vector<Vec> sums(centres.size(), Vec{});
        std::vector<double> weights(centres.size(), 0.0);
        for (const Colour& c : colours) {
            const Vec v = as_vec(c.argb);
            const int i = nearest(v, centres);
            for (int k = 0; k < 4; ++k) sums[i][k] += double(c.count) * v[k];
            weights[i] += double(c.count);
        }
        // A centre that drew nothing stays where it is; dividing by its zero weight would spoil
        // it.
        for (std::size_t i = 0; i < centres.size(); ++i)
            if (weights[i] > 0)
                for (int k = 0; k < 4; ++k) centres[i][k] = sums[i][k] / weights[i];
    }
    // Pin each cluster that is mostly one colour to it: flat areas come out exact.
    std::vector<const Colour*> dominant(centres.size(), nullptr);
    // Clusters are counted afresh, as the last pass moved the centres after assigning.
    std::vector<std::uint64_t> weights(centres.size(), 0);
    for (const Colour& c : colours) {
        const int i = nearest(as_vec(c.argb), centres);
        weights[i] += c.count;
        if (!dominant[i] || c.count > dominant[i]->count) dominant[i] = &c;
    }
    // Half is enough: 50 of a cluster's 100 pixels pin it.
    for (std::size_t i = 0; i < centres.size(); ++i)
        if (dominant[i] && 2 * dominant[i]->count >= weights[i]) centres[i] = as_vec(dominant[i]->argb);
}

// Writes the image with `palette` (premultiplied) and each colour's palette index, dropping
// entries no pixel uses.
QImage indexed(const QImage& image, const std::vector<QRgb>& palette,
               const std::unordered_map<QRgb, int>& index_of) {
    // Goes from -1 (unused) to 0 (used) to the final index: if entries 0, 2 and 3 of four are
    // used, it ends as 0, -1, 1, 2.
    std::vector<int> remap(palette.size(), -1);
    QList<QRgb> table;
    for (const auto& entry : index_of) remap[std::size_t(entry.second)] = 0;
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (remap[i] == 0) {
            remap[i] = int(table.size());
            // Qt's colour tables hold plain ARGB, not premultiplied.
            table.push_back(qUnpremultiply(palette[i]));
        }
    QImage out(image.size(), QImage::Format_Indexed8);
    out.setColorTable(table);
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* line = out.scanLine(y);
        for (int x = 0; x < image.width(); ++x) line[x] = uchar(remap[std::size_t(index_of.at(in[x]))]);
    }
    return out;
}

}  // namespace

QImage white_glyph_indexed(const QImage& premultiplied, int tolerance, QPoint* offending) {
    const QImage image = premultiplied.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<QRgb> palette;
    std::unordered_map<QRgb, int> index_of;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            const int a = qAlpha(c);
            // Premultiplied white has every channel equal to alpha, so the gap measures the tint:
            // alpha 200 with blue 150 is 50 off. Fully transparent pixels pass.
            if (a - qRed(c) > tolerance || a - qGreen(c) > tolerance || a - qBlue(c) > tolerance) {
                *offending = QPoint(x, y);
                return {};
            }
            if (!index_of.count(c)) {
                // Every pixel of one alpha shares one entry: white at that alpha.
                const QRgb white = qRgba(a, a, a, a);
                auto found = std::find(palette.begin(), palette.end(), white);
                if (found == palette.end()) {
                    palette.push_back(white);
                    found = palette.end() - 1;
                }
                index_of[c] = int(found - palette.begin());
            }
        }
    }
    return indexed(image, palette, index_of);
}

QImage quantise(const QImage& premultiplied) {
    const QImage image = premultiplied.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<Colour> colours = histogram(image);
    std::vector<QRgb> palette;
    std::unordered_map<QRgb, int> index_of;
    if (int(colours.size()) <= MAX_COLOURS) {
        for (const Colour& c : colours) {
            index_of[c.argb] = int(palette.size());
            palette.push_back(c.argb);
        }
        return indexed(image, palette, index_of);
    }
    std::vector<Vec> centres = median_cut(colours);
    // median_cut() left the list in box order; refine() breaks ties and adds up in list order.
    std::sort(colours.begin(), colours.end(), [](const Colour& a, const Colour& b) { return a.argb < b.argb; });
    refine(colours, centres);
    for (const Vec& c : centres) palette.push_back(to_premultiplied_rgb(c));
    // Matches against the rounded colours actually stored, not the fractional centres. If two
    // centres round alike, the lower index takes all and indexed() drops the other.
    std::vector<Vec> rounded;
    for (QRgb p : palette) rounded.push_back(as_vec(p));
    for (const Colour& c : colours) index_of[c.argb] = nearest(as_vec(c.argb), rounded);
    return indexed(image, palette, index_of);
}

}  // namespace tilvana::art
