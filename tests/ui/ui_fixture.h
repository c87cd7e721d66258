#pragma once
// A UI kit on a fresh store (temporary data directory, pinned clock), with a scene and a view to
// put its controls in and drive them with real input, and a scratch asset folder for the cases
// where an icon or picture must exist, or must not.

#include <gtest/gtest.h>

#include <QDir>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>

#include <memory>

#include "platform/clock.h"
#include "i18n/i18n.h"
#include "store/store.h"
#include "ui/kit.h"
#include "support/qt_printers.h"
#include "support/ui_driver.h"

inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << c.name(QColor::HexArgb).toStdString();
}
inline void PrintTo(const QSizeF& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }
inline void PrintTo(const QPointF& p, std::ostream* os) { *os << '(' << p.x() << ", " << p.y() << ')'; }

namespace tilvana {

class UiFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir assets;  // a second asset base, filled by each test as it needs
    FixedClock clock{2024, 12, 20, 12, 0};
    I18n i18n;
    Store store{dir.path(), i18n, clock};
    // The random looks (blobs, bursts) are pinned like the date.
    static constexpr std::uint64_t SEED = 20241220;
    UI ui{store, i18n, QStringLiteral(":/assets"), {{}, SEED}};

    // A UI reading its assets from the scratch folder.
    std::unique_ptr<UI> scratch_ui() {
        return std::make_unique<UI>(store, i18n, assets.path(), KitMotion{{}, SEED});
    }

    // Writes a picture into the scratch folder, e.g. put_image("icons/star.png", img).
    void put_image(const QString& relative, const QImage& img) {
        const QString path = assets.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(img.save(path));
    }

    // A scene of the given size with an empty root item that controls are parented to.
    QGraphicsItem* stage(QSize size = {720, 1280}) {
        if (!scene) {
            scene = std::make_unique<QGraphicsScene>();
            root = new QGraphicsRectItem(0, 0, size.width(), size.height());
            root->setPen(Qt::NoPen);
            scene->addItem(root);
            view = test::make_view(scene.get(), size);
            ui.set_vp(QSizeF(size));
        }
        return root;
    }

    void TearDown() override {
        view.reset();
        scene.reset();
    }

    std::unique_ptr<QGraphicsScene> scene;
    std::unique_ptr<QGraphicsView> view;
    QGraphicsRectItem* root = nullptr;
};

// What an item paints (children not included), in its own coordinates from `area`'s top-left.
inline QImage render_item(QGraphicsItem* item, QRectF area) {
    QImage img(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.translate(-area.topLeft());
    QStyleOptionGraphicsItem option;
    option.exposedRect = area;
    item->paint(&p, &option, nullptr);
    return img;
}

// The columns that hold any visible pixel, as [first, last]; (-1, -1) when none.
inline std::pair<int, int> ink_columns(const QImage& img) {
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qAlpha(img.pixel(x, y)) > 40) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

}  // namespace tilvana
