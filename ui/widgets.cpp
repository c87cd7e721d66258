/*
 * Implements the basic items of the interface (labels, panels, tiles, buttons, a particle burst)
 * as Qt graphics items, along with the blurred glows painted under boxes. Painting runs through
 * shared helpers: lay_out and draw_block handle text, paint_box draws a bordered box, and
 * glow_pixmap supplies its shadow from the pixmap cache, then from an optional folder, and
 * computes it when both miss. Widget derives its bounding rect from the box plus overhang(), so
 * state that alters either has to be announced to the scene with prepareGeometryChange. Pressable
 * folds mouse and touch into one pressed and hovered state, which the buttons read when they
 * paint. Item caches can be held back between defer_item_caches and cache_deferred_items, and glow
 * files are written on background threads that finish_glow_writes waits for.
 */
#include "ui/widgets.h"

#include "core/random.h"
#include "ui/device_paint.h"
#include "ui/picture_file.h"
#include "ui/kit.h"

#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRawFont>
#include <QSequentialAnimationGroup>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QTouchEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cstring>
#include <future>
#include <mutex>
#include <cmath>

namespace tilvana {

namespace {

// Device pixels per item pixel where the painter draws now: the screen's own ratio times the
// view's scale (and any scale of the item). Pictures made ahead are rendered at this ratio, in
// steps of a quarter so that an item pulsing or popping in size reuses a few pictures rather
// than making one per frame.
qreal device_ratio(const QPainter* painter) {
    if (!painter || !painter->isActive()) return 1.0;
    // The length of the transformed x axis is the scale even when the item is rotated. A screen
    // ratio of 2 with an item scale of 1.1 gives 2.2, which rounds to 2.25; anything under 1 is
    // raised to 1, so pictures are not made below item resolution.
    const QTransform t = painter->deviceTransform();
    const qreal scale = std::hypot(t.m11(), t.m12());
    return std::max<qreal>(1.0, std::round(scale * 4) / 4);
}

// Limits a corner radius to half the shorter side: 16 on a 40 by 20 box becomes 10. std::clamp
// needs its upper bound to be no less than the lower, so the size must not be negative.
qreal clamp_radius(qreal radius, QSizeF size) {
    return std::clamp(radius, 0.0, std::min(size.width(), size.height()) / 2);
}

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath p;
    const qreal rr = clamp_radius(radius, r.size());
    p.addRoundedRect(r, rr, rr);
    return p;
}

// Three box blurs in a row come close to a Gaussian; each reaches `r` pixels, so together they
// spread an edge over 3r pixels.
void box_blur_alpha(std::vector<float>& a, int w, int h, int r) {
    // A radius of zero, as a tiny glow rounds to, leaves the alpha unblurred.
    if (r <= 0) return;
    std::vector<float> tmp(a.size());
    const float norm = 1.0f / float(2 * r + 1);
    // Each line is copied between r zeros on either side, so the running sum needs no bounds
    // checks; it adds the same values in the same order as with them.
    std::vector<float> line(size_t(std::max(w, h) + 2 * r + 1), 0.0f);
    // Blurs all rows or all columns of `src` into `dst` with a sliding window, so the cost per
    // pixel does not grow with the radius. `src` and `dst` are w * h values in row order; a column
    // is walked in steps of w.
    auto pass = [&](const std::vector<float>& src, std::vector<float>& dst, bool horizontal) {
        const int n = horizontal ? w : h, lines = horizontal ? h : w;
        const size_t step = horizontal ? 1 : size_t(w);
        for (int l = 0; l < lines; ++l) {
            const size_t first = horizontal ? size_t(l) * w : size_t(l);
            // Index 0 of `padded` is the line's first pixel and indexes -r to -1 are the leading
            // zeros, which nothing overwrites.
            float* padded = line.data() + r;
            for (int i = 0; i < n; ++i) padded[i] = src[first + size_t(i) * step];
            // The buffer is reused for rows and columns of different lengths, so the zeros behind
            // the line are restored each time. There are r + 1 of them because the last slide, at
            // i = n - 1, reads padded[n + r].
            std::fill(padded + n, padded + n + r + 1, 0.0f);
            float sum = 0;
            for (int i = -r; i <= r; ++i) sum += padded[i];
            for (int i = 0; i < n; ++i) {
                dst[first + size_t(i) * step] = sum * norm;
                // Moves the window one pixel on: the value entering on the right is added and the
                // one leaving on the left is taken out.
                sum += padded[i + r + 1] - padded[i - r];
            }
        }
    };
    // Each round goes across into `tmp` and back down into `a`, so the result ends in the caller's
    // buffer.
    for (int k = 0; k < 3; ++k) {
        pass(a, tmp, true);
        pass(tmp, a, false);
    }
}

// The emoji font is monochrome: the few emoji whose colour carries their meaning (the medals,
// which differ by it alone, and the heart) are drawn in that colour instead of the text's.
QList<QTextLayout::FormatRange> emoji_colours(const QString& text) {
    struct Painted {
        char32_t code;
        QRgb colour;
    };
    static constexpr Painted painted[] = {
        {0x1F947, 0xf2c230},  // first place medal: gold
        {0x1F948, 0xc9d1e0},  // second place medal: silver
        {0x1F949, 0xd8894a},  // third place medal: bronze
        {0x2764, 0xe0455a},   // heavy black heart (❤ and ❤️): red
    };
    QList<QTextLayout::FormatRange> out;
    // Walks the text by code point while counting in UTF-16 units, which is what a FormatRange is
    // measured in. A medal such as U+1F947 is a surrogate pair, so its range has length 2 and the
    // index moves on by 2; a lone surrogate is taken as a single unit.
    for (qsizetype i = 0; i < text.size();) {
        const char32_t code = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                  ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                  : char32_t(text.at(i).unicode());
        const int units = code > 0xFFFF ? 2 : 1;
        for (const Painted& p : painted) {
            if (p.code != code) continue;
            QTextLayout::FormatRange range;
            range.start = int(i);
            range.length = units;
            // The table's colours carry no alpha; fromRgb ignores that part and gives an opaque
            // colour, where fromRgba would give an invisible one.
            range.format.setForeground(QColor::fromRgb(p.colour));
            out.append(range);
        }
        i += units;
    }
    return out;
}

// A laid-out text: its lines placed inside a rect, and the outline path when one is wanted.
struct TextBlock {
    // Owned through a pointer because a QTextLayout cannot be copied or moved, while a TextBlock
    // is returned and assigned by value.
    std::unique_ptr<QTextLayout> layout;
    QSizeF natural;     // widest line and total height
    QRectF ink;         // where the glyphs fall, relative to the rect's origin
    QPainterPath path;  // the glyph outlines, only when an outline is drawn
    // Whether the text stays within the rect in both directions, with half a pixel of tolerance.
    bool fits = true;
};

// Lays `text` out inside `rect` with visual alignment `align` (right means the right edge on
// screen whatever the text's direction). Wrapping breaks at word boundaries at the rect's width;
// a line feed in the text always breaks the line. `direction` is the paragraph's base direction;
// Qt::LayoutDirectionAuto takes it from the text's first strong character.
TextBlock lay_out(const QString& text, const QFont& font, const QRectF& rect, Qt::Alignment align,
                  bool wrap, bool want_path,
                  Qt::LayoutDirection direction = Qt::LayoutDirectionAuto) {
    TextBlock b;
    QString shaped = text;
    // QTextLayout does not break lines at a line feed but does at a line separator. The swap is
    // one character for one, so positions in the text stay the same.
    shaped.replace(QChar::LineFeed, QChar::LineSeparator);
    b.layout = std::make_unique<QTextLayout>(shaped, font);
    b.layout->setFormats(emoji_colours(shaped));
    QTextOption opt;
    // isRightToLeft looks for the first strong character; a text without one, such as "123",
    // counts as left to right.
    if (direction == Qt::LayoutDirectionAuto)
        direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    opt.setTextDirection(direction);
    // AlignAbsolute stops Qt from mirroring "left" in a right-to-left paragraph. The lines are
    // then moved to their real places by hand below, which relies on each starting at its left
    // edge.
    opt.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    opt.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    // Unhinted font metrics keep the widths in proportion at different scales, so a text does not
    // change its line breaks with the device ratio.
    opt.setUseDesignMetrics(true);
    b.layout->setTextOption(opt);
    b.layout->setCacheEnabled(true);

    // An unwrapped line gets a width no real text reaches, so its natural width is the full one. A
    // wrapped line gets at least 1, which covers an empty rect.
    const qreal line_width = wrap ? std::max<qreal>(rect.width(), 1) : 1e6;
    std::vector<QTextLine> lines;
    qreal height = 0, widest = 0;
    b.layout->beginLayout();
    for (QTextLine line = b.layout->createLine(); line.isValid(); line = b.layout->createLine()) {
        // First pass: the lines are stacked from zero, since the vertical offset depends on the
        // total height, known only once the last line is made.
        line.setLineWidth(line_width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        lines.push_back(line);
    }
    b.layout->endLayout();
    b.natural = QSizeF(widest, height);

    qreal y = rect.top();
    // When the text is taller than the rect this offset is negative, so centred text overflows
    // equally above and below.
    if (align & Qt::AlignVCenter) y += (rect.height() - height) / 2;
    else if (align & Qt::AlignBottom) y += rect.height() - height;
    // Second pass: each line is aligned by its own width. In a rect 100 wide, a line of 60 starts
    // at 20 when centred and at 40 when aligned right.
    for (QTextLine& line : lines) {
        const qreal w = line.naturalTextWidth();
        qreal x = rect.left();
        if (align & Qt::AlignHCenter) x += (rect.width() - w) / 2;
        else if (align & Qt::AlignRight) x += rect.width() - w;
        // The line's y is still its offset in the stack, so the block's top is added to it.
        line.setPosition(QPointF(x, y + line.position().y()));
    }
    b.fits = widest <= rect.width() + 0.5 && height <= rect.height() + 0.5;

    QRectF ink;
    for (const QTextLine& line : lines) {
        // This is the extent of the line boxes, not of the glyph shapes; Label::overhang adds room
        // for marks that reach outside.
        ink |= QRectF(line.position().x(), line.position().y(), line.naturalTextWidth(), line.height());
        if (!want_path) continue;
        // The runs are read after the lines have been placed, so the outlines land exactly where
        // the text itself is drawn.
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const auto indexes = run.glyphIndexes();
            const auto positions = run.positions();
            for (int i = 0; i < indexes.size(); ++i)
                b.path.addPath(raw.pathForGlyph(indexes[i]).translated(positions[i]));
        }
    }
    b.ink = ink;
    return b;
}

// Draws the outline first and the text over it, so the part of the stroke that falls inside the
// letters is covered. The block must have been laid out with want_path for an outline to show.
void draw_block(QPainter* p, const TextBlock& b, QColor color, qreal outline, QColor outline_color) {
    if (outline > 0) draw_text_outline(p, b.path, outline, outline_color);
    // The pen colours the text except where emoji_colours has set a foreground of its own.
    p->setPen(color);
    // The line positions already include the rect's offset, so the layout is drawn at the origin.
    b.layout->draw(p, QPointF(0, 0));
}

// Paints a box in the given look: border as the outer shape, the background inset by the border
// widths, and the glow or shadow underneath.
void paint_box(QPainter* p, const QRectF& box, const BoxLook& look) {
    if (look.shadow.alpha() > 0 && look.shadow_size > 0) {
        const qreal dpr = device_ratio(p);
        const QPixmap glow = glow_pixmap(box.size(), look.radius, look.shadow_size, look.shadow, dpr);
        // The glow picture has a margin of shadow_size + 1 around the box, the same as in
        // glow_pixmap, so its corner is moved back by that much. Both places have to change
        // together.
        draw_picture(p, box.topLeft() + look.shadow_offset -
                            QPointF(look.shadow_size + 1, look.shadow_size + 1),
                     glow);
    }
    p->setPen(Qt::NoPen);
    const bool bordered = look.border_left > 0 || look.border_top > 0 || look.border_right > 0 ||
                          look.border_bottom > 0;
    if (bordered) {
        // The border colour fills the whole shape and the background goes on top, so a translucent
        // background on a bordered box lets the border colour through.
        p->setBrush(look.border);
        p->drawPath(rounded(box, look.radius));
    }
    const QRectF inner = box.adjusted(look.border_left, look.border_top, -look.border_right,
                                      -look.border_bottom);
    // The inner corner shrinks by the widest border to follow the outer curve: a radius of 15 with
    // borders of 2, 2, 2 and 3 leaves 12.
    const qreal inset = std::max({look.border_left, look.border_top, look.border_right,
                                  look.border_bottom});
    p->setBrush(look.bg);
    p->drawPath(rounded(inner, std::max<qreal>(0, look.radius - inset)));
}

}  // namespace

namespace {

// A glow's file: the magic, width and height, the length and bytes of the picture's key (so a
// file only ever stands for the picture it was made for), then the premultiplied pixels.
constexpr char GLOW_MAGIC[8] = {'T', 'V', 'G', 'L', '0', '0', '0', '1'};

// State shared by the glow functions; `lock` guards both the folder and the list of pending
// writes.
struct GlowFiles {
    std::mutex lock;
    QString dir;
    std::vector<std::future<void>> writes;
};

// Made on first use. A future from std::async waits for its task when destroyed, so writes still
// pending when the program exits normally are finished then.
GlowFiles& glow_files() {
    static GlowFiles files;
    return files;
}

// The name carries only a hash of the key, so two keys may share a name; read_glow compares the
// stored key to tell them apart.
QString glow_file_path(const QString& dir, const QByteArray& key, int w, int h) {
    return dir + QStringLiteral("/glow-%1x%2-%3.argb32").arg(w).arg(h).arg(qHash(key), 16, 16, QLatin1Char('0'));
}

// The magic takes 8 bytes and the three 32-bit fields 12, so a key of 50 bytes gives a header of
// 70.
qint64 glow_header_size(const QByteArray& key) { return qint64(sizeof GLOW_MAGIC) + 12 + key.size(); }

// Returns a null image when the file is absent, of another size or made for another picture;
// glow_pixmap then computes the glow afresh.
QImage read_glow(const QString& path, const QByteArray& key, int w, int h) {
    QFile file(path);
    const qint64 header = glow_header_size(key);
    // The exact size is checked before anything is read, so a file of the wrong length costs no
    // allocation. With a 70-byte header, a 10 by 10 glow must be 470 bytes long.
    if (!file.open(QIODevice::ReadOnly) || file.size() != header + qint64(w) * h * 4) return {};
    const QByteArray head = file.read(header);
    qint32 fields[3];
    if (head.size() != header) return {};
    // Copied out because the bytes at this offset need not be aligned for an integer. The fields
    // are in the machine's own byte order, as write_glow stores them.
    std::memcpy(fields, head.constData() + sizeof GLOW_MAGIC, sizeof fields);
    if (std::memcmp(head.constData(), GLOW_MAGIC, sizeof GLOW_MAGIC) != 0 || fields[0] != w ||
        fields[1] != h || fields[2] != key.size() || head.mid(header - key.size()) != key)
        return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // The pixels are read in one go, which works only when the rows follow each other without
    // padding.
    if (image.isNull() || image.bytesPerLine() != qsizetype(w) * 4) return {};
    const qint64 bytes = qint64(w) * h * 4;
    if (file.read(reinterpret_cast<char*>(image.bits()), bytes) != bytes) return {};
    return image;
}

// A file under the right name is always whole (see write_picture_file).
void write_glow(const QString& dir, const QString& path, const QByteArray& key, const QImage& image) {
    // The order here, width, height and then key length, is the one read_glow checks; a change to
    // either needs the same change in the other, and a new magic to turn away older files.
    const qint32 fields[3] = {image.width(), image.height(), qint32(key.size())};
    QByteArray header(GLOW_MAGIC, sizeof GLOW_MAGIC);
    header.append(reinterpret_cast<const char*>(fields), sizeof fields);
    header.append(key);
    write_picture_file(dir, path, header, image, QStringLiteral("glow-*.argb32"), GLOW_FILES_KEPT);
}

}  // namespace

// Sets where glows are kept on disk; an empty folder turns the disk step off. Writes already
// queued are finished first, so none of those lands in the old folder after the change.
void set_glow_folder(const QString& dir) {
    finish_glow_writes();
    GlowFiles& files = glow_files();
    const std::lock_guard guard(files.lock);
    files.dir = dir;
}

QString glow_folder() {
    GlowFiles& files = glow_files();
    const std::lock_guard guard(files.lock);
    return files.dir;
}

void finish_glow_writes() {
    GlowFiles& files = glow_files();
    std::vector<std::future<void>> writes;
    {
        const std::lock_guard guard(files.lock);
        // The list is taken out under the lock and waited for outside it, so other threads can use
        // the folder or queue a write meanwhile. A write queued after the swap is not waited for.
        writes.swap(files.writes);
    }
    for (std::future<void>& w : writes) w.wait();
}

namespace {

// While true, cache_on_device only marks items instead of switching their caches on. It has no
// lock of its own, so it belongs to the thread that builds the scene.
bool caches_deferred = false;

}  // namespace

void cache_on_device(QGraphicsItem* item) {
    if (caches_deferred)
        item->setData(DEFERRED_CACHE_KEY, true);
    else
        item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

// Affects items that ask for a cache from now on; those that already have one keep it.
void defer_item_caches() { caches_deferred = true; }

// Ends the deferral and switches on the caches of the marked items in `scene`. The flag is cleared
// even for a null scene, and marked items outside the scene keep their mark.
void cache_deferred_items(QGraphicsScene* scene) {
    caches_deferred = false;
    if (!scene) return;
    for (QGraphicsItem* item : scene->items()) {
        if (!item->data(DEFERRED_CACHE_KEY).toBool()) continue;
        item->setData(DEFERRED_CACHE_KEY, QVariant());
        // An item that has since chosen its own cache mode is left as it is, and one that paints
        // nothing would only waste a picture.
        if (item->cacheMode() == QGraphicsItem::NoCache && !(item->flags() & QGraphicsItem::ItemHasNoContents))
            item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    }
}

// Returns a blurred, coloured copy of a rounded box, `size` + 1 wider on each side than the box
// itself. A 100 by 40 box with a size of 8 at ratio 2 gives (100 + 18) * 2 = 236 by (40 + 18) * 2
// = 116 pixels.
QPixmap glow_pixmap(QSizeF box, qreal radius, qreal size, QColor color, qreal dpr) {
    // A parameter that changes the pixels has to be part of this key, since it identifies the
    // picture both in memory and on disk.
    const QString key = QStringLiteral("tilvana-glow|%1|%2|%3|%4|%5|%6")
                            .arg(box.width())
                            .arg(box.height())
                            .arg(radius)
                            .arg(size)
                            .arg(color.rgba())
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    const qreal margin = size + 1;
    const int w = std::max(1, int(std::ceil((box.width() + 2 * margin) * dpr)));
    const int h = std::max(1, int(std::ceil((box.height() + 2 * margin) * dpr)));
    const QString dir = glow_folder();
    const QByteArray file_key = key.toUtf8();
    const QString path = dir.isEmpty() ? QString() : glow_file_path(dir, file_key, w, h);
    if (!path.isEmpty()) {
        QImage read = read_glow(path, file_key, w, h);
        if (!read.isNull()) {
            QPixmap pm = QPixmap::fromImage(std::move(read));
            // The file holds bare pixels, so the ratio is set again; without it the glow would be
            // drawn at its size in device pixels.
            pm.setDevicePixelRatio(dpr);
            QPixmapCache::insert(key, pm);
            return pm;
        }
    }
    // Only coverage is blurred, in one channel; the colour is the same everywhere and is
    // multiplied in afterwards.
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.scale(dpr, dpr);
        mp.setPen(Qt::NoPen);
        mp.setBrush(Qt::black);
        mp.drawPath(rounded(QRectF(QPointF(margin, margin), box), radius));
    }
    std::vector<float> a(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        // Rows of an Alpha8 image are padded to four bytes, so each one is fetched by its own
        // pointer.
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = line[x] / 255.0f;
    }
    // Three passes reach three times the radius, hence the division. A size of 8 at ratio 2 gives
    // round(16 / 3) = 5, a reach of 15 pixels inside a margin of 18.
    box_blur_alpha(a, w, h, int(std::lround(size * dpr / 3)));

    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const float ca = float(color.alphaF());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float alpha = std::clamp(a[size_t(y) * w + x] * ca, 0.0f, 1.0f);
            // The format is premultiplied, so each channel is scaled by alpha: red 200 at alpha
            // 0.5 is stored as 100 with an alpha of 128.
            line[x] = qRgba(int(color.red() * alpha + 0.5f), int(color.green() * alpha + 0.5f),
                            int(color.blue() * alpha + 0.5f), int(alpha * 255 + 0.5f));
        }
    }
    if (!path.isEmpty()) {
        GlowFiles& files = glow_files();
        const std::lock_guard guard(files.lock);
        // The task holds its own copies, so it does not depend on this call's locals. The image is
        // implicitly shared, which makes its copy cheap, and both sides only read it from here on.
        files.writes.push_back(std::async(std::launch::async, [dir, path, file_key, out] {
            write_glow(dir, path, file_key, out);
        }));
    }
    QPixmap pm = QPixmap::fromImage(out);
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

// ---- Widget ----

Widget::Widget(QGraphicsItem* parent) : QGraphicsObject(parent) {}

// Negative sides become zero, and an unchanged size returns without calling size_changed. The
// scene is told before _size is altered, because the bounding rect follows from it; size_changed
// then lets the subclass adjust before the repaint.
void Widget::set_size(QSizeF size) {
    size = size.expandedTo(QSizeF(0, 0));
    if (size == _size) return;
    prepareGeometryChange();
    _size = size;
    size_changed();
    update();
}

QRectF Widget::boundingRect() const { return box().marginsAdded(overhang()); }

// Hits count on the box alone; the glow or overflowing text in the overhang takes no presses.
QPainterPath Widget::shape() const {
    QPainterPath p;
    p.addRect(box());
    return p;
}

void Widget::pass_input_through() {
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAcceptTouchEvents(false);
}

// Accepts a touch event of any phase and reports that it did, which also keeps Qt from turning the
// touch into mouse events. Other events are left for the caller to pass on.
bool Widget::take_touch(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        event->accept();
        return true;
    default:
        return false;
    }
}

// ---- Scrim ----

Scrim::Scrim(QSizeF size, QColor color, QGraphicsItem* parent) : Widget(parent), _color(color) {
    // All buttons, touches and hovers are accepted so that they stop here and do not reach the
    // items underneath.
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptTouchEvents(true);
    setAcceptHoverEvents(true);
    set_size(size);
}

void Scrim::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) { fill_rect(painter, box(), _color); }

void Scrim::mousePressEvent(QGraphicsSceneMouseEvent* event) { event->accept(); }

bool Scrim::sceneEvent(QEvent* event) { return take_touch(event) || Widget::sceneEvent(event); }

// ---- Label ----

struct Label::Layout {
    // Defined here rather than in the class, so the header need not know TextBlock.
    TextBlock block;
};

Label::Label(const QString& text, const QFont& font, QColor color, QGraphicsItem* parent)
    : Widget(parent), _text(text), _font(font), _color(color) {
    pass_input_through();
    cache_on_device(this);
    auto_size();
}

// Lays the text out on first need and keeps the result until changed() or size_changed() drops it.
// The reference is good only until then.
const Label::Layout& Label::layout() const {
    if (!_layout) {
        _layout = std::make_shared<Layout>();
        _layout->block =
            lay_out(_text, _font, box(), _align, _wrap, _outline_width > 0, _direction);
    }
    return *_layout;
}

// For changes that move glyphs. The scene is told while the old layout is still held, because
// overhang() measures from it; the explicit update is needed as the size may come out the same.
void Label::changed() {
    prepareGeometryChange();
    _layout.reset();
    if (_auto_size) auto_size();
    update();
}

void Label::auto_size() {
    // Measured without a rect and without wrapping, so lines end only at line feeds here, whatever
    // _wrap says.
    const TextBlock b =
        lay_out(_text, _font, QRectF(), Qt::AlignLeft | Qt::AlignTop, false, false, _direction);
    // Tells size_changed that this resize is the label's own. Without it, the label would stop
    // following its text after the first measurement.
    _sizing = true;
    set_size(QSizeF(std::ceil(b.natural.width()), std::ceil(b.natural.height())));
    _sizing = false;
}

void Label::size_changed() {
    // A size set from outside fixes the box; later text changes then keep it until fit_to_text is
    // called.
    if (!_sizing) _auto_size = false;
    // Alignment and wrapping depend on the box, so the old layout no longer holds.
    _layout.reset();
}

void Label::fit_to_text() {
    _auto_size = true;
    changed();
}

void Label::set_text(const QString& text) {
    if (text == _text) return;
    _text = text;
    changed();
}

void Label::set_direction(Qt::LayoutDirection direction) {
    if (direction == _direction) return;
    _direction = direction;
    changed();
}

void Label::set_color(QColor color) {
    if (color == _color) return;
    // The colour is applied when drawing, not in the layout, so a repaint is enough.
    _color = color;
    update();
}

void Label::set_font(const QFont& font) {
    _font = font;
    changed();
}

void Label::set_alignment(Qt::Alignment align) {
    if (align == _align) return;
    _align = align;
    changed();
}

void Label::set_wrap(bool wrap) {
    if (wrap == _wrap) return;
    _wrap = wrap;
    changed();
}

void Label::set_outline(qreal width, QColor color) {
    _outline_width = std::max<qreal>(0, width);
    _outline_color = color;
    // The layout is rebuilt because the glyph outlines are collected only when the outline width
    // is above zero.
    changed();
}

void Label::set_clip(bool clip) {
    if (clip == _clip) return;
    _clip = clip;
    prepareGeometryChange();
    update();
}

bool Label::text_fits() const { return layout().block.fits; }

QSizeF Label::text_size() const { return layout().block.natural; }

QMarginsF Label::overhang() const {
    // Glyphs may reach outside their line box (tall marks, the outline), and an overflowing text
    // reaches past the box; the bounding rect covers what is actually painted.
    const QRectF b = box();
    // Two pixels at the sides and four above and below are kept beyond the outline for glyphs that
    // leave their line box.
    QRectF ink = layout().block.ink.adjusted(-_outline_width - 2, -_outline_width - 4,
                                             _outline_width + 2, _outline_width + 4);
    // Clipping cuts at the sides only, so marks above and below the box still count.
    if (_clip) ink = QRectF(b.left(), ink.top(), b.width(), ink.height());
    // Uniting with the box keeps the margins from going negative. Text 120 wide centred in a box
    // of 100, with no outline, reaches from -10 to 110, which gives margins of 12 at each side.
    const QRectF all = b | ink;
    return QMarginsF(b.left() - all.left(), b.top() - all.top(), all.right() - b.right(),
                     all.bottom() - b.bottom());
}

void Label::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (_text.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // The clip has the width of the box but the height of the bounding rect, matching the extent
    // overhang() reports.
    if (_clip) painter->setClipRect(QRectF(0, boundingRect().top(), size().width(),
                                           boundingRect().height()));
    draw_block(painter, layout().block, _color, _outline_width, _outline_color);
}

// ---- Panel ----

Panel::Panel(QColor color, qreal radius, QGraphicsItem* parent)
    : Widget(parent), _color(color), _radius(radius) {
    pass_input_through();
}

void Panel::set_color(QColor color) {
    _color = color;
    update();
}

void Panel::set_radius(qreal radius) {
    _radius = radius;
    update();
}

// The border is painted inside the box, so a new width changes no geometry and needs only a
// repaint.
void Panel::set_border(qreal width, QColor color) {
    _border_width = std::max<qreal>(0, width);
    _border_color = color;
    update();
}

void Panel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (size().isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    BoxLook look;
    look.bg = _color;
    look.border = _border_color;
    look.radius = _radius;
    look.border_left = look.border_top = look.border_right = look.border_bottom = _border_width;
    paint_box(painter, box(), look);
}

// ---- Icon ----

Icon::Icon(const QString& name, qreal side, QColor tint, QPixmap pixmap, QGraphicsItem* parent)
    : Widget(parent), _name(name), _tint(tint), _pixmap(std::move(pixmap)) {
    pass_input_through();
    set_size(QSizeF(side, side));
}

void Icon::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (_pixmap.isNull()) return;
    // The pixmap is centred at its own logical size and not stretched to the item: 48 pixels at
    // ratio 2 are 24 units, which in a side of 40 start at 8.
    const QSizeF logical = _pixmap.deviceIndependentSize();
    const QRectF target((size().width() - logical.width()) / 2,
                        (size().height() - logical.height()) / 2, logical.width(),
                        logical.height());
    draw_picture(painter, target, _pixmap);
}

// ---- Tile ----

QString TileLook::cache_key() const {
    return QStringLiteral("tilvana-tile|%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(value)
        .arg(side)
        .arg(color.rgba())
        .arg(border_color.rgba())
        .arg(text_color.rgba())
        .arg(outline_color.rgba())
        .arg(font_size)
        .arg(text)
        .arg(font.key());
}

Tile::Tile(const TileLook& look, qreal opacity, QGraphicsItem* parent)
    : Widget(parent), _look(look), _opacity(opacity) {
    pass_input_through();
    set_size(QSizeF(look.side, look.side));
}

void Tile::set_look(const TileLook& look) {
    prepareGeometryChange();  // the glow may reach another distance
    _look = look;
    // Drops this tile's handle, so the next paint fetches the picture for the new look.
    _picture = QPixmap();
    _picture_dpr = 0;
    set_size(QSizeF(look.side, look.side));
    update();
}

QMarginsF Tile::overhang() const {
    // Matches the margin of glow_pixmap, whose glow is one unit wider than its size.
    const qreal m = _look.glow_size > 0 ? _look.glow_size + 1 : 0;
    return {m, m, m, m};
}

QPixmap Tile::picture(qreal dpr) const {
    const QString key = _look.cache_key() + QStringLiteral("|") + QString::number(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm)) return pm;

    // The picture covers the bounding rect, glow included, which is why paint() places it at that
    // rect's corner and not at the box's.
    const QRectF bounds = boundingRect();
    QImage img(std::max(1, int(std::ceil(bounds.width() * dpr))),
               std::max(1, int(std::ceil(bounds.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before painting starts, the painter below works in item units.
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(-bounds.topLeft());
        BoxLook look;
        look.bg = _look.color;
        look.border = _look.border_color;
        look.radius = _look.radius;
        look.border_left = look.border_top = look.border_right = look.border_bottom =
            _look.border_width;
        if (_look.glow_size > 0) {
            look.shadow = _look.color;
            look.shadow.setAlphaF(_look.glow_opacity);
            look.shadow_size = _look.glow_size;
        }
        paint_box(&p, box(), look);

        // Numbers sit on the tile's optical centre: the glyphs' own extent, not the line box,
        // is centred (digit shapes leave the font's descender room empty).
        TextBlock b = lay_out(_look.text, _look.font, box(), Qt::AlignCenter, false, true);
        if (!b.path.isEmpty()) {
            const QRectF glyphs = b.path.boundingRect();
            // Moves the glyphs' centre onto the box's centre: if the digits' middle lies at y = 28
            // in a box of 60, everything shifts down by 2. The path is requested even without an
            // outline because this needs it; an empty text has no path and is not moved.
            const QPointF shift = box().center() - glyphs.center();
            p.translate(shift);
        }
        draw_block(&p, b, _look.text_color, _look.outline_width, _look.outline_color);
    }
    pm = QPixmap::fromImage(img);
    QPixmapCache::insert(key, pm);
    return pm;
}

void Tile::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // Tiles of a value and size share one picture through the pixmap cache; each tile also keeps
    // its own handle so that a moving tile does not look the picture up on every frame.
    const qreal dpr = device_ratio(painter);
    // Two ratios that compare equal come from the same quarter step, so the picture is fetched
    // again only when the scale has moved by a whole step.
    if (_picture.isNull() || _picture_dpr != dpr) {
        _picture = picture(dpr);
        _picture_dpr = dpr;
    }
    const QPixmap& pm = _picture;
    // Multiplied into the painter's opacity, so the tile's own value combines with that of the
    // item and its parents.
    if (_opacity < 1) painter->setOpacity(painter->opacity() * _opacity);
    draw_picture(painter, boundingRect().topLeft(), pm);
}

// ---- Title ----

Title::Title(QGraphicsItem* parent) : Widget(parent) {
    pass_input_through();
    // It paints nothing itself, and the flag lets Qt skip it while its children are still drawn.
    setFlag(ItemHasNoContents);
}

// ---- Pressable ----

Pressable::Pressable(std::function<void()> callback, QGraphicsItem* parent)
    : Widget(parent), _callback(std::move(callback)) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setAcceptTouchEvents(true);
}

// Disabling also arrives in itemChange, which ends a press in progress and clears the hover.
void Pressable::set_enabled(bool enabled) {
    setEnabled(enabled);
    setOpacity(enabled ? 1.0 : 0.5);
}

void Pressable::set_pressed(bool pressed) {
    if (pressed == _pressed) return;
    _pressed = pressed;
    look_changed();
}

void Pressable::set_hovered(bool hovered) {
    if (hovered == _hovered) return;
    _hovered = hovered;
    look_changed();
}

// Forgets both the mouse and the touch being followed, without activating; a _touch_id of -1 means
// no finger is followed.
void Pressable::cancel_press() {
    _mouse_down = false;
    _touch_id = -1;
    set_pressed(false);
}

// Activates from code as a click would, but without the pressed look, and does nothing while the
// control is disabled.
void Pressable::trigger() {
    if (isEnabled()) activate();
}

void Pressable::activate() {
    // The callback may delete this control (screens rebuild themselves on a press), so nothing
    // of it is touched afterwards.
    const auto callback = _callback;
    // A handler of clicked() may delete the control as well; the pointer then turns null and the
    // callback is skipped. The local copy of the callback outlives the control while it runs.
    QPointer<Pressable> self(this);
    emit clicked();
    if (callback && self) callback();
}

void Pressable::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // While a finger holds the control, a mouse press is refused, so one press cannot activate it
    // twice.
    if (event->button() != Qt::LeftButton || _touch_id >= 0) {
        event->ignore();
        return;
    }
    _mouse_down = true;
    set_pressed(true);
    event->accept();
}

void Pressable::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    // Sliding off the box lifts the pressed look and sliding back restores it; the press goes on
    // until the button is released.
    if (_mouse_down) set_pressed(box().contains(event->pos()));
}

void Pressable::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_mouse_down) return;
    // The press is cleared before activate(), since the control may be gone once that returns. A
    // release outside the box ends the press without a click.
    const bool inside = box().contains(event->pos());
    cancel_press();
    if (inside) activate();
}

void Pressable::hoverEnterEvent(QGraphicsSceneHoverEvent*) { set_hovered(true); }
void Pressable::hoverLeaveEvent(QGraphicsSceneHoverEvent*) { set_hovered(false); }

bool Pressable::sceneEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        bool fire = false;
        for (const QEventPoint& p : touch->points()) {
            // With several fingers down, an event also lists those that have not moved; they
            // change nothing here.
            if (p.state() == QEventPoint::Stationary) continue;
            const bool inside = box().contains(mapFromScene(p.scenePosition()));
            if (_touch_id < 0) {
                // The first finger to go down is the one followed, unless the mouse already holds
                // the control. Others are ignored until it lifts.
                if (p.state() == QEventPoint::Pressed && !_mouse_down) {
                    _touch_id = p.id();
                    set_pressed(inside);
                }
            } else if (p.id() == _touch_id) {
                if (p.state() == QEventPoint::Released) {
                    cancel_press();
                    // Activation waits until the loop is over and the event is accepted, because
                    // it may delete this control.
                    fire = inside;
                } else {
                    set_pressed(inside);
                }
            }
        }
        // Taking the touch also keeps Qt from replaying it as a mouse press.
        event->accept();
        if (fire) activate();
        return true;
    }
    case QEvent::TouchCancel:
        cancel_press();
        event->accept();
        return true;
    case QEvent::UngrabMouse:
        // Losing the mouse (a list took the drag, a popup opened) ends the press unfinished.
        if (_mouse_down) cancel_press();
        return Widget::sceneEvent(event);
    default:
        return Widget::sceneEvent(event);
    }
}

QVariant Pressable::itemChange(GraphicsItemChange change, const QVariant& value) {
    // A disabled or hidden control may not receive the release or the hover leave that would
    // otherwise reset it, so both states are cleared here.
    if ((change == ItemEnabledHasChanged && !value.toBool()) ||
        (change == ItemVisibleHasChanged && !value.toBool())) {
        cancel_press();
        set_hovered(false);
    }
    return Widget::itemChange(change, value);
}

// ---- Button ----

Button::Button(const QString& text, const QFont& font, std::function<void()> callback, QSizeF fixed,
               QColor bg, QGraphicsItem* parent)
    : Pressable(std::move(callback), parent), _bg(bg), _fixed(!fixed.isEmpty()) {
    cache_on_device(this);
    _label = new Label(text, font, Qt::white, this);
    // With a fixed size the text is cut to the label's width; otherwise the button takes its size
    // from the text plus the margins.
    if (_fixed) {
        _label->set_clip(true);
        set_size(fixed);
    } else {
        set_size(QSizeF(_label->size().width() + 2 * MARGIN_X,
                        _label->size().height() + 2 * MARGIN_Y));
    }
    // set_size does nothing when the size is unchanged, so the label is placed explicitly once
    // more.
    size_changed();
}

QString Button::text() const { return _label->text(); }

void Button::size_changed() {
    // A resize can arrive before the label exists.
    if (!_label) return;
    _label->setPos(MARGIN_X, 0);
    // Sizing the label from here ends its automatic sizing, so a later text is laid out in this
    // box and the button keeps its size.
    _label->set_size(QSizeF(std::max<qreal>(1, size().width() - 2 * MARGIN_X), size().height()));
}

BoxLook Button::current_look() const {
    BoxLook look;
    look.radius = 16;
    look.border_left = look.border_top = look.border_right = look.border_bottom = 2;
    look.border = UI::lighten(_bg, 0.18);
    look.bg = _bg;
    if (pressed() || hovered()) {
        look.bg = UI::lighten(_bg, 0.12);
        look.shadow = UI::lighten(_bg, 0.3);
        look.shadow.setAlphaF(0.35 * look.shadow.alphaF());
        look.shadow_size = 8;
    }
    return look;
}

// Room for the glow of 8 plus 1 is kept even when no glow shows, so hovering needs a repaint but
// no change of geometry.
QMarginsF Button::overhang() const { return {9, 9, 9, 9}; }

void Button::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    paint_box(painter, box(), current_look());
}

// ---- IconButton ----

IconButton::IconButton(std::function<void()> callback, QSizeF box_size, QColor bg, QColor tint,
                       QGraphicsItem* parent)
    : Pressable(std::move(callback), parent), _bg(bg), _tint(tint) {
    cache_on_device(this);
    set_size(box_size);
}

QString IconButton::text() const { return _label ? _label->text() : QString(); }

BoxLook IconButton::current_look() const {
    BoxLook look;
    // About a third of the height in whole units, at most 20: a height of 48 gives 15 and a height
    // of 80 gives 20.
    look.radius = int(std::min(size().height() * 0.32, 20.0));
    look.border_left = look.border_right = look.border_bottom = 2;
    look.border_top = 3;
    look.bg = _bg;
    look.border = UI::lighten(_bg, 0.14);
    if (pressed() || hovered()) {
        look.bg = UI::lighten(_bg, 0.1);
        look.border = _tint;
    }
    look.shadow = QColor(0, 0, 0, int(0.35 * 255 + 0.5));
    look.shadow_size = 4;
    look.shadow_offset = QPointF(0, 2);
    return look;
}

// The shadow of 4 plus 1 needs 5 on each side, and its offset of 2 downwards makes the bottom 7.
QMarginsF IconButton::overhang() const { return {5, 5, 5, 7}; }

void IconButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // Without draw_as_one_picture, only the box is painted here and the children paint themselves.
    if (_picture_scale <= 0) {
        painter->setRenderHint(QPainter::Antialiasing);
        paint_box(painter, box(), current_look());
        return;
    }
    // The ratio the button would have unscaled, so that the picture lasts the whole pulse.
    const qreal own = std::max<qreal>(scale(), 1e-3);
    const QTransform t = painter->deviceTransform();
    // Dividing out the button's own scale keeps the ratio steady during a pulse: 2.2 on the device
    // at a scale of 1.1 gives 2. The picture is then made _picture_scale times finer, so it stays
    // sharp at the largest size.
    const qreal unscaled = std::max<qreal>(1.0, std::round(std::hypot(t.m11(), t.m12()) / own * 4) / 4);
    const qreal ratio = unscaled * _picture_scale;
    if (_picture.isNull() || _picture_ratio != ratio) {
        _picture = make_picture(ratio);
        _picture_ratio = ratio;
    }
    draw_picture(painter, boundingRect(), _picture);
}

// Switches to painting the button and its pieces as one picture, fine enough for a scale of up to
// `up_to_scale`. Call it once the pieces are in place, since a child added later is not silenced
// and would be painted on its own too.
void IconButton::draw_as_one_picture(qreal up_to_scale) {
    _picture_scale = std::max<qreal>(up_to_scale, 1.0);
    _picture = QPixmap();
    // The pieces are in the picture; Qt is not to paint (or cache) them on their own as well.
    const QList<QGraphicsItem*> children = childItems();
    // An explicit stack walks the whole tree of descendants, not just the direct children.
    std::vector<QGraphicsItem*> pending(children.begin(), children.end());
    while (!pending.empty()) {
        QGraphicsItem* item = pending.back();
        pending.pop_back();
        // This silences the piece in the scene only; paint_pieces calls paint() directly and so
        // still gets its contents.
        item->setFlag(ItemHasNoContents, true);
        item->setCacheMode(NoCache);
        // Without this, cache_deferred_items could later switch back on a cache that was just
        // turned off.
        item->setData(DEFERRED_CACHE_KEY, QVariant());
        for (QGraphicsItem* c : item->childItems()) pending.push_back(c);
    }
    setCacheMode(NoCache);
    setData(DEFERRED_CACHE_KEY, QVariant());
    update();
}

void IconButton::look_changed() {
    // The pressed or hovered look is part of the picture, so the next paint has to make it anew.
    _picture = QPixmap();
    update();
}

namespace {

// Paints an item's pieces, in their stacking order, as the scene would.
void paint_pieces(QPainter* p, QGraphicsItem* item) {
    for (QGraphicsItem* child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0) continue;
        p->save();
        // Position first, then the child's transform on top of it, both relative to the parent. As
        // the recursion runs before restore(), offsets and opacity build up down the tree.
        p->translate(child->pos());
        p->setTransform(child->transform(), true);
        p->setOpacity(p->opacity() * child->opacity());
        QStyleOptionGraphicsItem option;
        option.exposedRect = child->boundingRect();
        child->paint(p, &option, nullptr);
        paint_pieces(p, child);
        p->restore();
    }
}

}  // namespace

QPixmap IconButton::make_picture(qreal ratio) const {
    const QRectF bounds = boundingRect();
    QImage img(std::max(1, int(std::ceil(bounds.width() * ratio))),
               std::max(1, int(std::ceil(bounds.height() * ratio))),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is rounded up to whole pixels, so the scale is taken from its real size: 58
        // units at 2.4 are 139.2, hence 140 pixels and a scale of 140 / 58. The drawing then fills
        // the image exactly, and paint() fits it back into the bounding rect.
        p.scale(img.width() / bounds.width(), img.height() / bounds.height());
        p.translate(-bounds.topLeft());
        paint_box(&p, box(), current_look());
        paint_pieces(&p, const_cast<IconButton*>(this));
    }
    return QPixmap::fromImage(std::move(img));
}

// ---- Burst ----

Burst::Burst(QColor color, Rng& rng, QGraphicsItem* parent)
    : QGraphicsObject(parent), _color(color), _flight(new QVariantAnimation(this)) {
    setAcceptedMouseButtons(Qt::NoButton);
    auto uniform = [&rng](qreal lo, qreal hi) { return lo + (hi - lo) * rng.next_real(); };
    _particles.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i) {
        // The y axis points down, so -90 degrees is straight up; the particles fan out by half the
        // spread to either side.
        const qreal angle = qDegreesToRadians(-90 + uniform(-SPREAD_DEG / 2, SPREAD_DEG / 2));
        const qreal speed = uniform(SPEED_MIN, SPEED_MAX);
        _particles.push_back({QPointF(std::cos(angle) * speed, std::sin(angle) * speed),
                              uniform(SCALE_MIN, SCALE_MAX)});
    }
    // On the shared animation timer: the flight, then a rest until the burst removes itself. The
    // rest is an animation of its own rather than a pause, which Qt times on a timer of its own;
    // so the whole life of a burst follows the one animation clock.
    _flight->setStartValue(0.0);
    _flight->setEndValue(LIFETIME);
    _flight->setDuration(int(LIFETIME * 1000));
    connect(_flight, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Only where the particles were and are now: the spray's whole flight covers much more.
        update_particles(_t);
        _t = v.toReal();
        update_particles(_t);
    });
    auto* life = new QSequentialAnimationGroup(this);
    life->addAnimation(_flight);
    auto* rest = new QVariantAnimation(life);
    rest->setStartValue(LIFETIME);
    rest->setEndValue(LIFETIME);
    // The rest fills the time left after the flight, so the whole group lasts REMOVE_AFTER_MS and
    // its end deletes the burst.
    rest->setDuration(REMOVE_AFTER_MS - int(LIFETIME * 1000));
    life->addAnimation(rest);
    connect(life, &QAbstractAnimation::finished, this, &QObject::deleteLater);
    life->start();
}

// Distance from the item's origin after t seconds: constant velocity plus the fall 0.5 * g * t *
// t, which acts on y alone.
QPointF Burst::particle_pos(int i, qreal t) const {
    const Particle& p = _particles[size_t(i)];
    return QPointF(p.velocity.x() * t, p.velocity.y() * t + 0.5 * GRAVITY * t * t);
}

void Burst::update_particles(qreal t) {
    for (int i = 0; i < int(_particles.size()); ++i) {
        const qreal r = _particles[size_t(i)].radius + 1;  // the antialiased edge
        update(QRectF(particle_pos(i, t) - QPointF(r, r), QSizeF(2 * r, 2 * r)));
    }
}

// True during the flight only; in the rest that follows the burst still exists but shows nothing.
bool Burst::running() const { return _flight->state() == QAbstractAnimation::Running; }

// Covers the whole flight from start to end, so it stays constant while the particles move and no
// geometry change has to be announced per frame.
QRectF Burst::boundingRect() const {
    QRectF r;
    for (int i = 0; i < int(_particles.size()); ++i) {
        const Particle& p = _particles[size_t(i)];
        // x moves linearly; y is a parabola whose top may fall inside the lifetime.
        qreal top = std::min(0.0, particle_pos(i, LIFETIME).y());
        // The moment the vertical speed reaches zero. A velocity of -300 under a gravity of 600
        // tops out at 0.5 s, at -150 + 75 = -75. A particle that starts downwards gets a negative
        // time and is skipped.
        const qreal t_top = -p.velocity.y() / GRAVITY;
        if (t_top > 0 && t_top < LIFETIME) top = std::min(top, particle_pos(i, t_top).y());
        const qreal bottom = std::max(0.0, particle_pos(i, LIFETIME).y());
        const qreal x1 = std::min(0.0, particle_pos(i, LIFETIME).x());
        const qreal x2 = std::max(0.0, particle_pos(i, LIFETIME).x());
        r |= QRectF(QPointF(x1, top), QPointF(x2, bottom))
                 .adjusted(-p.radius - 1, -p.radius - 1, p.radius + 1, p.radius + 1);
    }
    return r;
}

// A particle as a picture on the device's own pixels: a translucent disc blended where it
// flies costs the raster engine a hand-off to its threads for every disc of any size.
QPixmap Burst::spark(qreal radius, qreal ratio) const {
    // To a quarter of a device pixel: the sparks of a burst share a few pictures.
    const qreal device_radius = std::max<qreal>(0.5, std::round(radius * ratio * 4) / 4);
    const QString key = QStringLiteral("tilvana-spark|%1|%2").arg(_color.rgba()).arg(device_radius);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm)) return pm;
    // Two spare pixels leave a clear edge for antialiasing: a radius of 3 at ratio 1.5 is 4.5
    // device pixels, which makes a side of 11.
    const int side = int(std::ceil(2 * device_radius)) + 2;
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(QPointF(side / 2.0, side / 2.0), device_radius, device_radius);
    }
    pm = QPixmap::fromImage(std::move(img));
    pm.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pm);
    return pm;
}

void Burst::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // During the rest the sparks have faded out completely, so there is nothing to draw.
    if (_t >= LIFETIME) return;
    const QTransform device = painter->deviceTransform();
    // The exact scale is used here, without the quarter steps of device_ratio; the lower limit
    // keeps a view scaled to nothing from giving a ratio of zero.
    const qreal ratio = std::max<qreal>(std::hypot(device.m11(), device.m12()), 1e-3);
    if (ratio != _spark_ratio) {
        _sparks.clear();
        // The pictures are kept in the order of the particles, because the drawing loop below
        // pairs them by index.
        for (const Particle& p : _particles) _sparks.push_back(spark(p.radius, ratio));
        _spark_ratio = ratio;
    }
    // Fades evenly over the flight: half way through, the sparks are at half opacity.
    painter->setOpacity(painter->opacity() * (1 - _t / LIFETIME));
    for (int i = 0; i < int(_particles.size()); ++i) {
        const QPixmap& pm = _sparks[size_t(i)];
        const QSizeF half = pm.deviceIndependentSize() / 2;
        // particle_pos gives the centre of the disc, while draw_picture takes the top left corner.
        draw_picture(painter, particle_pos(i, _t) - QPointF(half.width(), half.height()), pm);
    }
}

}  // namespace tilvana
