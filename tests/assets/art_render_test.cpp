// The packaged icons and pictures: rendered again from their SVG sources they must match the
// committed PNGs; icons must be white glyphs the UI can tint, filling their square; the mascot's
// poses must stand on the same ground; the backdrop must cover what lies behind it.
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/art_render/palette.h"

namespace tilvana::test {
namespace {

namespace fs = std::filesystem;

const fs::path ASSETS = ART_ASSET_DIR;
const fs::path SOURCES = ART_SOURCE_DIR;

struct ExpectedPicture {
    std::string file;  // below assets/
    int width, height;
};

// The icon names the game asks for, then the art of the menu.
const std::vector<ExpectedPicture>& expected() {
    static const std::vector<ExpectedPicture> pictures = [] {
        std::vector<ExpectedPicture> p;
        for (const char* n : {"coin", "streak", "rank", "history", "tasks", "play", "daily", "board", "fal", "shop",
                              "records", "settings", "frame", "undo", "shield", "key", "dice"})
            p.push_back({std::string("icons/") + n + ".png", 128, 128});
        p.push_back({"art/mascot.png", 380, 400});
        p.push_back({"art/mascot_cheer.png", 380, 400});
        p.push_back({"art/hero_bg.png", 1080, 1920});
        return p;
    }();
    return pictures;
}

QImage load(const fs::path& path) {
    return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct RenderRun {
    int exit_code = -1;
    std::string errors;
};

RenderRun run_render(const fs::path& sources, const fs::path& out, const fs::path& scratch) {
    const fs::path err = scratch / "stderr.txt";
    // In a cross build the emulator starts the tool (the shell splits its words).
    const std::string command = "${TILVANA_TEST_EMULATOR:-} '" + std::string(ART_RENDER_PATH) + "' '" + sources.string() + "' '" + out.string() +
                                "' >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(err)};
}

// Largest difference of any channel of any pixel, premultiplied.
int max_difference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16, 24})
                worst = std::max(worst, std::abs(int((la[x] >> shift) & 0xff) - int((lb[x] >> shift) & 0xff)));
    }
    return worst;
}

class ArtRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = fs::temp_directory_path() / ("tilvana_art_" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        out = scratch / "out";
        result = run_render(SOURCES, out, scratch);
    }
    static void TearDownTestSuite() { fs::remove_all(scratch); }

    static inline fs::path scratch;
    static inline fs::path out;
    static inline RenderRun result;
};

TEST_F(ArtRender, RendersEveryCommittedPictureAgain) {
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    for (const ExpectedPicture& p : expected()) {
        const QImage fresh = load(out / p.file);
        const QImage committed = load(ASSETS / p.file);
        ASSERT_FALSE(fresh.isNull()) << p.file << " was not written";
        ASSERT_FALSE(committed.isNull()) << p.file << " is not in assets/";
        ASSERT_EQ(committed.size(), QSize(p.width, p.height)) << p.file;
        ASSERT_EQ(fresh.size(), committed.size()) << p.file;
        EXPECT_LE(max_difference(fresh, committed), 2)
            << p.file << " differs from its source: cmake --build <dir> --target art_assets";
    }
}

TEST_F(ArtRender, WritesThePicturesTheGameLoadsAndNothingElse) {
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    std::set<std::string> written, wanted;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file()) written.insert(fs::relative(e.path(), out).generic_string());
    for (const ExpectedPicture& p : expected()) wanted.insert(p.file);
    EXPECT_EQ(written, wanted);
}

TEST_F(ArtRender, RefusesAnIconThatIsNotWhite) {
    const fs::path sources = scratch / "coloured";
    fs::copy(SOURCES, sources, fs::copy_options::recursive);
    std::ofstream(sources / "icons" / "key.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128" width="128" height="128">)"
           R"(<circle cx="64" cy="64" r="50" fill="#ffffff"/><circle cx="64" cy="64" r="20" fill="#ff8800"/></svg>)";
    const RenderRun coloured = run_render(sources, scratch / "coloured_out", scratch);
    EXPECT_NE(coloured.exit_code, 0);
    EXPECT_NE(coloured.errors.find("key.svg"), std::string::npos) << coloured.errors;
}

// The UI multiplies an icon by its tint, so any colour but white would shift the tint; and it
// scales the PNG to fit its square, so a glyph that fills little of it would come out small.
TEST(PackagedIcons, AreWhiteGlyphsFillingTheirSquare) {
    for (const ExpectedPicture& p : expected()) {
        if (p.file.rfind("icons/", 0) != 0) continue;
        const QImage icon = QImage(QString::fromStdString((ASSETS / p.file).string())).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(icon.isNull()) << p.file;
        int left = icon.width(), right = -1, top = icon.height(), bottom = -1;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QRgb c = icon.pixel(x, y);
                const int a = qAlpha(c);
                if (a == 0) continue;
                // Edge pixels went through premultiplication at their alpha: allow its rounding.
                const int slack = 1 + 128 / a;
                ASSERT_GE(std::min({qRed(c), qGreen(c), qBlue(c)}), 255 - slack)
                    << p.file << " is coloured at (" << x << ", " << y << ")";
                if (a < 128) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        ASSERT_GE(right, 0) << p.file << " is empty";
        EXPECT_GE(std::max(right - left, bottom - top) + 1, 100) << p.file << " leaves its square mostly empty";
        EXPECT_TRUE(left > 0 && top > 0 && right < icon.width() - 1 && bottom < icon.height() - 1)
            << p.file << " runs off its square (clipped)";
    }
}

// Switching between the plain and the cheering picture must not make Varid jump.
TEST(PackagedMascot, BothPosesStandOnTheSameGroundOverTransparency) {
    auto lowest_row = [](const QImage& img) {
        for (int y = img.height() - 1; y >= 0; --y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) > 0) return y;
        return -1;
    };
    const QImage plain = load(ASSETS / "art/mascot.png");
    const QImage cheer = load(ASSETS / "art/mascot_cheer.png");
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(cheer.isNull());
    EXPECT_EQ(lowest_row(plain), lowest_row(cheer));
    for (const QImage* img : {&plain, &cheer})
        for (QPoint corner : {QPoint(0, 0), QPoint(img->width() - 1, 0), QPoint(0, img->height() - 1)})
            EXPECT_EQ(qAlpha(img->pixel(corner)), 0) << "the theme must show round the mascot";
}

// The menu scales the backdrop to cover the window and lays a scrim over it: a hole would let
// the shell's colour through unevenly. It is read at start-up, so it must stay small.
TEST(PackagedBackdrop, IsOpaqueAndSmall) {
    const fs::path path = ASSETS / "art/hero_bg.png";
    const QImage bg = load(path);
    ASSERT_FALSE(bg.isNull());
    for (int y = 0; y < bg.height(); ++y)
        for (int x = 0; x < bg.width(); ++x) ASSERT_EQ(qAlpha(bg.pixel(x, y)), 255) << x << ", " << y;
    EXPECT_LT(fs::file_size(path), 600u * 1024u);
}

// Art with more colours than a palette holds (two flat colours and every blend between them at
// every alpha, as wide antialiased edges make): flat areas must come out exact, blends close.
TEST(Palette, QuantisesManyColoursKeepingFlatAreasExact) {
    const QColor teal(31, 176, 163), brown(184, 116, 63);
    QImage img(512, 64, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QColor c = x < 256 ? teal : brown;
            if (y >= 32) {
                const double t = x / 511.0;
                c = QColor::fromRgbF(float(teal.redF() + t * (brown.redF() - teal.redF())),
                                     float(teal.greenF() + t * (brown.greenF() - teal.greenF())),
                                     float(teal.blueF() + t * (brown.blueF() - teal.blueF())), float(1.0 - (y - 32) / 32.0));
            }
            img.setPixel(x, y, qPremultiply(c.rgba()));
        }
    const QImage q = art::quantise(img);
    ASSERT_EQ(q.format(), QImage::Format_Indexed8);
    ASSERT_LE(q.colorCount(), 256);
    const QImage back = q.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(max_difference(back.copy(0, 0, 512, 32), img.copy(0, 0, 512, 32)), 0);
    EXPECT_LE(max_difference(back, img), 10);
}

}  // namespace
}  // namespace tilvana::test
