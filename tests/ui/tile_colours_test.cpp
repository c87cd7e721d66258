// Tiles told apart without colour: under simulated protanopia, deuteranopia and tritanopia any
// two tiles (and a tile and a stone) stay at least a clear step apart with the high-contrast
// set, in every theme; every tile's number stands out from its tile by 4.5:1 in every theme and
// set. Which tiles can stand side by side: any two values, since a board holds whatever the
// drops made, in any order; so every pair counts, not only neighbours in the sequence.

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

#include "core/board.h"
#include "support/colour_vision.h"
#include "ui_fixture.h"

namespace tilvana {
namespace {

using test::Lab;
using test::Vision;

constexpr Vision ALL_VISIONS[] = {Vision::NORMAL, Vision::PROTANOPIA, Vision::DEUTERANOPIA, Vision::TRITANOPIA};
constexpr double CLEARLY_APART = 10;

// Sharma, Wu and Dalal (2005), table 1: pairs and their published CIEDE2000 differences,
// chosen to cover the hue wrap-around, the blue region's rotation term and large differences.
TEST(ColourVision, Ciede2000MatchesThePublishedTestPairs) {
    struct Pair {
        Lab a, b;
        double expected;
    };
    const Pair pairs[] = {
        {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
        {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
        {{50, 0, 0}, {50, -1, 2}, 2.3669},
        {{50, 2.49, -0.001}, {50, -2.49, 0.0011}, 7.2195},
        {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
        {{50, 2.5, 0}, {61, -5, 29}, 22.8977},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.expected);
        EXPECT_NEAR(test::delta_e2000(p.a, p.b), p.expected, 5e-5);
        EXPECT_NEAR(test::delta_e2000(p.b, p.a), p.expected, 5e-5);  // symmetric
    }
}

// Greys look the same to everyone; each kind merges the pairs it confuses and keeps the others.
TEST(ColourVision, TheSimulationsKeepGreysAndMergeWhatEachKindConfuses) {
    for (const QRgb grey : {0x000000u, 0x404040u, 0x808080u, 0xffffffu}) {
        for (const Vision v : ALL_VISIONS)
            EXPECT_LT(test::seen_apart(QColor(grey), QColor(grey), v), 1e-9);
        const Lab normal = test::seen_lab(QColor(grey), Vision::NORMAL);
        for (const Vision v : ALL_VISIONS)
            EXPECT_LT(test::delta_e2000(normal, test::seen_lab(QColor(grey), v)), 0.1) << test::vision_name(v);
    }
    // A yellow-green and an ochre: far apart to most, nearly one colour without red or green cones.
    const QColor lime(0xa3c957), ochre(0xe2b458);
    EXPECT_GT(test::seen_apart(lime, ochre, Vision::NORMAL), 20);
    EXPECT_LT(test::seen_apart(lime, ochre, Vision::PROTANOPIA), 5);
    EXPECT_LT(test::seen_apart(lime, ochre, Vision::DEUTERANOPIA), 5);
    EXPECT_GT(test::seen_apart(lime, ochre, Vision::TRITANOPIA), 20);
    // A cyan and a spring green: apart to most, close without blue cones.
    const QColor cyan(0x00e5ff), spring(0x39ff88);
    EXPECT_GT(test::seen_apart(cyan, spring, Vision::DEUTERANOPIA), 30);
    EXPECT_LT(test::seen_apart(cyan, spring, Vision::TRITANOPIA), 10);
}

class TileColours : public UiFixture {
protected:
    // Every value a tile can show with a colour of its own, then one past the table.
    static std::vector<qint64> values() {
        std::vector<qint64> out;
        for (qint64 v = 2; v <= 4096; v *= 2) out.push_back(v);
        return out;
    }

    // Every pair of tiles, and every tile beside a stone, that looks closer than CLEARLY_APART
    // with any of the visions, in the active theme and set.
    QStringList too_close() const {
        QStringList out;
        std::vector<std::pair<qint64, QColor>> tiles;
        for (qint64 v : values()) tiles.push_back({v, ui.tile_look(v, 100).color});
        tiles.push_back({Board::STONE, ui.tile_look(Board::STONE, 100).color});
        for (size_t i = 0; i < tiles.size(); ++i)
            for (size_t j = i + 1; j < tiles.size(); ++j)
                for (const Vision v : ALL_VISIONS) {
                    const double apart = test::seen_apart(tiles[i].second, tiles[j].second, v);
                    if (apart < CLEARLY_APART)
                        out << QStringLiteral("%1/%2 %3: %4")
                                   .arg(tiles[i].first)
                                   .arg(tiles[j].first)
                                   .arg(QString::fromLatin1(test::vision_name(v)))
                                   .arg(apart, 0, 'f', 1);
                }
        return out;
    }
};

// The themes' own palettes were chosen for looks and let some pairs run together for one kind or
// another (the first test shows one); the high-contrast set keeps all of them apart, whatever the
// theme.
TEST_F(TileColours, TheHighContrastSetKeepsEveryTwoTilesAndStonesApartForEveryVisionInEveryTheme) {
    for (const QString& id : UI::THEMES().keys()) {
        SCOPED_TRACE(id.toStdString());
        store.theme_active = id;
        store.high_contrast_tiles = false;
        const QStringList own = too_close();
        store.high_contrast_tiles = true;
        const QStringList contrast = too_close();
        EXPECT_TRUE(contrast.isEmpty()) << contrast.join(u", ").toStdString();
        // The switch is what a theme needs: its own palette has pairs that run together.
        EXPECT_FALSE(own.isEmpty());
    }
}

TEST_F(TileColours, EveryNumberStandsOutFromItsTileInEveryThemeAndSet) {
    for (const bool high_contrast : {false, true}) {
        store.high_contrast_tiles = high_contrast;
        for (const QString& id : UI::THEMES().keys()) {
            store.theme_active = id;
            for (const qint64 v : {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 65536}) {
                SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(id).arg(high_contrast).arg(v).toStdString());
                const TileLook look = ui.tile_look(v, 100);
                EXPECT_GE(UI::contrast(look.text_color, look.color), UI::MIN_NUMBER_CONTRAST);
            }
        }
    }
}

}  // namespace
}  // namespace tilvana
