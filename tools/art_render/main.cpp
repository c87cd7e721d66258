// art_render SOURCES ASSETS: renders every SVG of the sources folder (assets-src/art) to its PNG
// in the assets folder (icons/<name>.png, art/<name>.png), overwriting what is there.
// The same sources always give the same pixels, so the packaged files can be checked against it.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <cstdio>

#include "tools/art_render/art_catalogue.h"
#include "tools/art_render/palette.h"
#include "tools/art_render/rasterise.h"

namespace {

using namespace tilvana::art;

// Antialiasing leaves a white glyph's edge pixels exactly white at their alpha; anything further
// off is colour in the source.
constexpr int WHITE_TOLERANCE = 1;

bool fail(const QString& message) {
    std::fprintf(stderr, "art_render: %s\n", qPrintable(message));
    return false;
}

bool write_png(const QImage& image, const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return fail(path + ": cannot create its folder");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return fail(path + ": " + file.errorString());
    QImageWriter writer(&file, "png");
    writer.setCompression(100);  // Qt's scale for PNG: 0 stores, 100 is zlib's best
    if (!writer.write(image)) return fail(path + ": " + writer.errorString());
    if (!file.commit()) return fail(path + ": " + file.errorString());
    return true;
}

bool render(const Piece& piece, const QDir& sources, const QDir& assets) {
    QString error;
    const QImage image = rasterise(sources.filePath(piece.source), piece.size, &error);
    if (image.isNull()) return fail(error);
    QImage encoded;
    if (piece.kind == Kind::Icon) {
        QPoint at;
        encoded = white_glyph_indexed(image, WHITE_TOLERANCE, &at);
        if (encoded.isNull())
            return fail(QStringLiteral("%1: icons must be white on transparency; pixel (%2, %3) is coloured")
                            .arg(piece.source)
                            .arg(at.x())
                            .arg(at.y()));
    } else {
        encoded = quantise(image);
    }
    const QString out = assets.filePath(piece.output);
    if (!write_png(encoded, out)) return false;
    std::printf("%-22s %4dx%-4d %3lld colours %8lld bytes\n", qPrintable(piece.output), piece.size.width(),
                piece.size.height(), static_cast<long long>(encoded.colorCount()),
                static_cast<long long>(QFileInfo(out).size()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr,
                     "usage: art_render SOURCES ASSETS\n"
                     "Renders the SVG sources (assets-src/art) to ASSETS/icons/*.png and ASSETS/art/*.png.\n");
        return 2;
    }
    const QDir sources(args[1]), assets(args[2]);
    bool ok = true;
    for (const Piece& piece : catalogue()) ok = render(piece, sources, assets) && ok;
    return ok ? 0 : 1;
}
