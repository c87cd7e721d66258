// The game's pictures are read as PNG and nothing else: what another format holds (here a GIF
// and a JPEG, whatever their names say) is not taken, and no plugin is asked about it.
#include <gtest/gtest.h>

#include <QImageWriter>
#include <QTemporaryDir>

#include "platform/png_file.h"

namespace tilvana {
namespace {

TEST(ReadPng, ReadsAPngAndNothingElse) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(7, 5, QImage::Format_ARGB32);
    picture.fill(QColor(10, 120, 230, 200));
    picture.setPixelColor(3, 2, QColor(250, 0, 40));
    const QString png = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(picture.save(png, "PNG"));
    const QImage read = read_png(png);
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32), picture);

    EXPECT_TRUE(read_png(dir.filePath(QStringLiteral("missing.png"))).isNull());
    for (const char* format : {"jpeg", "gif"}) {
        if (!QImageWriter::supportedImageFormats().contains(format)) continue;
        SCOPED_TRACE(format);
        const QString named_png = dir.filePath(QStringLiteral("%1.png").arg(QLatin1String(format)));
        if (!picture.convertToFormat(QImage::Format_RGB32).save(named_png, format)) continue;
        EXPECT_TRUE(read_png(named_png).isNull());
    }
}

}  // namespace
}  // namespace tilvana
