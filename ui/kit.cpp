#include "ui/kit.h"

#include "platform/png_file.h"

#include <QEasingCurve>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QResource>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <future>

#include "core/board.h"
#include "i18n/i18n.h"
#include "platform/resident_memory.h"
#include "store/catalogue.h"
#include "store/store.h"
#include "ui/accessible.h"
#include "ui/picture_file.h"

namespace tilvana {


namespace {

QColor rgb(QRgb v) { return QColor::fromRgb(v); }

Theme make_theme(const ColourTheme& c) {
    Theme t;
    t.bg = rgb(c.bg);
    t.panel = rgb(c.panel);
    t.accent = rgb(c.accent);
    qint64 value = 2;
    for (Rgb tile : c.tiles) {
        t.tiles.insert(value, rgb(tile));
        value *= 2;
    }
    t.muted = rgb(UI::MUTED);
    t.gold = rgb(UI::GOLD);
    t.bad_news = rgb(0xe0455a);
    t.button = rgb(UI::BUTTON_BG);
    t.button_quiet = rgb(0x232a3d);
    t.buy = rgb(0x6b4f9e);
    t.confirm = rgb(0x3a6a48);
    t.panel_deep = rgb(0x1a2030);
    t.panel_dim = rgb(0x161b28);
    t.track = rgb(0x0f131e);
    t.done_fill = rgb(0x2e7d5b);
    t.done_text = rgb(0x9fe8c4);
    t.quiet_tint = rgb(0xaab4cc);
    // The theme's own background, darkened, reads on every light fill of the theme.
    t.ink = UI::darken(t.bg, 0.35);
    // Secondary text must read on the theme's cards as well as on its background.
    while (UI::contrast(t.muted, t.panel) < UI::TEXT_CONTRAST) t.muted = UI::lighten(t.muted, 0.04);
    t.accent_text = t.accent;
    while (UI::contrast(t.accent_text, t.panel) < UI::TEXT_CONTRAST)
        t.accent_text = UI::lighten(t.accent_text, 0.04);
    return t;
}

// A font compiled into the program (and stored uncompressed) is handed over where it lies, not
// copied: the font database keeps the bytes for as long as the program runs, and so does the
// resource.
QByteArray font_bytes(const QString& path) {
    const QResource resource(path.startsWith(u':') ? path : QString());
    if (resource.isValid() && resource.data() &&
        resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       qsizetype(resource.size()));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes of every registered font, each held once.
QList<QByteArray>& registered_font_bytes() {
    static QList<QByteArray> fonts;
    return fonts;
}

// Application fonts are process-wide while UI objects come and go (tests make many), so each font
// is registered once: by path, and by content, since the same face registered twice from two
// places leaves font matching free to mix the copies.
QString register_font(const QString& path) {
    struct Registered {
        QByteArray bytes;
        QString family;
    };
    static QHash<QString, QString> by_path;
    // By a quick hash of the bytes, the bytes themselves compared on a match: a cryptographic
    // digest of the fonts took milliseconds of every start.
    static QMultiHash<size_t, Registered> by_content;
    auto it = by_path.constFind(path);
    if (it != by_path.constEnd()) return *it;
    QString family;
    const QByteArray data = font_bytes(path);
    if (!data.isEmpty()) {
        const size_t digest = qHash(data);
        bool known = false;
        for (auto same = by_content.constFind(digest);
             same != by_content.constEnd() && same.key() == digest; ++same) {
            if (same->bytes != data) continue;
            family = same->family;
            known = true;
            break;
        }
        if (!known) {
            const int id = QFontDatabase::addApplicationFontFromData(data);
            if (id >= 0) {
                const QStringList names = QFontDatabase::applicationFontFamilies(id);
                if (!names.isEmpty()) family = names.first();
            }
            by_content.insert(digest, {data, family});
        }
        registered_font_bytes().append(data);
        // Hashing read every page of the font.
        release_file_pages(data.constData(), data.size());
    }
    by_path.insert(path, family);
    return family;
}

qreal screen_dpr() {
    return qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
}

// Multiplies every channel by the tint's; premultiplied data stays premultiplied because the
// alpha is scaled by the same factor as the colours it carries.
QImage tinted(const QImage& source, QColor tint) {
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const uint tr = uint(tint.red()), tg = uint(tint.green()), tb = uint(tint.blue()),
               ta = uint(tint.alpha());
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            const uint a = qAlpha(p) * ta / 255;
            const uint r = qRed(p) * tr / 255 * ta / 255;
            const uint g = qGreen(p) * tg / 255 * ta / 255;
            const uint b = qBlue(p) * tb / 255 * ta / 255;
            line[x] = qRgba(int(r), int(g), int(b), int(a));
        }
    }
    return img;
}

int decimal_digits(qint64 v) {
    int n = 1;
    for (v = v < 0 ? -v : v; v >= 10; v /= 10) ++n;
    return n;
}

}  // namespace

void release_font_pages() {
    for (const QByteArray& font : registered_font_bytes())
        release_file_pages(font.constData(), font.size());
}

const QMap<QString, Theme>& UI::THEMES() {
    static const QMap<QString, Theme> themes = [] {
        QMap<QString, Theme> m;
        for (const ColourTheme& c : catalogue::THEMES) m.insert(c.id.toString(), make_theme(c));
        return m;
    }();
    return themes;
}

UI::UI(Store& store, I18n& i18n, QString asset_base, KitMotion motion, QObject* parent)
    : QObject(parent),
      _store(store),
      _i18n(i18n),
      _asset_base(std::move(asset_base)),
      _clock(motion.clock ? std::move(motion.clock) : steady_motion_clock()) {
    if (motion.seed) _rng.seed(*motion.seed);
    a11y::install();
    const QString fonts = _asset_base + QStringLiteral("/fonts/");
    const QString reg = register_font(fonts + QStringLiteral("Vazirmatn-Regular.ttf"));
    const QString bold = register_font(fonts + QStringLiteral("Vazirmatn-Bold.ttf"));
    _emoji_family = register_font(fonts + QStringLiteral("NotoEmoji-Regular.ttf"));
    const QString family = !reg.isEmpty() ? reg : bold;

    auto make = [&](QFont::Weight weight) {
        QFont f = family.isEmpty() ? QGuiApplication::font() : QFont(family);
        QStringList families;
        if (!family.isEmpty()) families << family;
        if (!_emoji_family.isEmpty()) families << _emoji_family;
        if (!families.isEmpty()) f.setFamilies(families);
        f.setWeight(weight);
        f.setPixelSize(16);
        f.setHintingPreference(QFont::PreferNoHinting);  // exact advances: text measures as it draws
        return f;
    };
    font_reg = make(QFont::Normal);
    font_bold = make(QFont::Bold);
    _pixel_ratio = screen_dpr();
}

void UI::set_pixel_ratio(qreal ratio) {
    _pixel_ratio = std::max<qreal>(ratio, 0.25);
}

QFont UI::font(qreal pixel_size, bool bold) const {
    return font_at(pixel_size * text_scale(), bold);
}

QFont UI::font_at(qreal pixel_size, bool bold) const {
    QFont f = bold ? font_bold : font_reg;
    f.setPixelSize(std::max(1, int(std::lround(pixel_size))));
    return f;
}

qreal UI::text_scale() const { return _store.large_text ? LARGE_TEXT_SCALE : 1.0; }

bool UI::reduce_motion() const { return _store.motion_reduced(); }

const Theme& UI::theme() const {
    const auto& themes = THEMES();
    auto it = themes.constFind(_store.theme_active);
    if (it == themes.constEnd()) it = themes.constFind(catalogue::THEMES[0].id.toString());
    return *it;
}

QColor UI::bg_color() const { return theme().bg; }
QColor UI::panel_color() const { return theme().panel; }
QColor UI::accent() const { return theme().accent; }

QColor UI::tile_color(qint64 value) const {
    if (_store.high_contrast_tiles) {
        qint64 v = 2;
        for (QRgb c : HIGH_CONTRAST_TILES) {
            if (v == value) return rgb(c);
            v *= 2;
        }
        return rgb(HIGH_CONTRAST_HUGE);
    }
    return theme().tiles.value(value, rgb(TILE_COLOR_HUGE));
}

QColor UI::number_color(QColor tile) {
    // White wherever it reads. On the light tiles, where white cannot reach the ratio, a deep
    // shade of the tile's own colour, as little darkened as reads; black at the last, which
    // reaches it on every colour that white does not.
    const QColor white(Qt::white);
    if (contrast(white, tile) >= MIN_NUMBER_CONTRAST) return white;
    for (qreal f = 0.7; f < 1.0; f += 0.05)
        if (const QColor shade = darken(tile, f); contrast(shade, tile) >= MIN_NUMBER_CONTRAST) return shade;
    return QColor(Qt::black);
}

BoardMetrics UI::board_metrics_for(QSizeF vp) {
    const qreal W = vp.width(), H = vp.height(), g = BOARD_GAP;
    BoardMetrics m;
    m.gap = g;
    m.top_h = std::clamp(H * 0.155, 140.0, 215.0);
    m.bottom_h = std::clamp(H * 0.16, 150.0, 225.0);
    const qreal by_width = (W - 32 - 4 * g) / 5;
    const qreal by_height = (H - m.top_h - m.bottom_h - 6 * g) / 7;
    m.tile = std::floor(std::min(by_width, by_height));
    m.w = 5 * m.tile + 4 * g;
    m.h = 7 * m.tile + 6 * g;
    m.x0 = (W - m.w) / 2;
    m.top = m.top_h;
    return m;
}

QColor UI::lighten(QColor c, qreal f) {
    return QColor::fromRgbF(c.redF() + (1 - c.redF()) * f, c.greenF() + (1 - c.greenF()) * f,
                            c.blueF() + (1 - c.blueF()) * f, c.alphaF());
}

QColor UI::darken(QColor c, qreal f) {
    return QColor::fromRgbF(c.redF() * (1 - f), c.greenF() * (1 - f), c.blueF() * (1 - f),
                            c.alphaF());
}

qreal UI::text_width(const QString& text, qreal size, bool bold) const {
    return QFontMetricsF(font(size, bold)).horizontalAdvance(text);
}

int UI::fit_font_size(const QString& text, qreal max_width, int start) const {
    int size = std::max(start, MIN_FONT_SIZE);
    while (size > MIN_FONT_SIZE && text_width(text, size) > max_width) --size;
    return size;
}

void UI::elide_to_fit(Label* label, qreal room, const QString& head, const QString& tail) const {
    if (!label) return;
    const auto fits = [&] { return label->text_size().width() <= room + 0.5; };
    label->set_wrap(false);
    if (fits()) return;
    const QFontMetricsF metrics(label->font());
    const QString ellipsis(QChar(0x2026));
    const bool keep_tail = !tail.isEmpty() && metrics.horizontalAdvance(ellipsis + tail) < room;
    // The pieces measured apart shape a little differently from the whole line, so the width
    // asked of the cut steps down until the label itself says the line fits.
    for (qreal width = room; width > 0; width -= 2) {
        label->set_text(keep_tail ? metrics.elidedText(head, Qt::ElideRight,
                                                       width - metrics.horizontalAdvance(tail)) +
                                        tail
                                  : metrics.elidedText(head + tail, Qt::ElideRight, width));
        if (fits()) return;
    }
    label->set_text(QString());
}

const QImage& UI::icon_image(const QString& name) {
    auto it = _icons.find(name);
    if (it == _icons.end()) {
        ++_icon_loads;
        const QString path = _asset_base + QStringLiteral("/icons/") + name + QStringLiteral(".png");
        QImage img;
        if (!name.isEmpty() && QFile::exists(path)) img = read_png(path);
        it = _icons.insert(name, img);
    }
    return *it;
}

bool UI::has_icon(const QString& name) { return !icon_image(name).isNull(); }

QPixmap UI::icon_pixmap(const QString& name, qreal side, QColor tint) {
    return icon_pixmap(name, side, tint, _pixel_ratio);
}

QPixmap UI::icon_pixmap(const QString& name, qreal side, QColor tint, qreal dpr) {
    const QImage& source = icon_image(name);
    if (source.isNull() || side <= 0 || dpr <= 0) return {};
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(side).arg(tint.rgba()).arg(dpr);
    auto it = _tinted.constFind(key);
    if (it != _tinted.constEnd()) return *it;
    const int px = std::max(1, int(std::lround(side * dpr)));
    QImage scaled = source.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pm = QPixmap::fromImage(tinted(scaled, tint));
    pm.setDevicePixelRatio(dpr);
    _tinted.insert(key, pm);
    return pm;
}

TileLook UI::tile_look(qint64 value, qreal side) const {
    TileLook t;
    t.value = value;
    t.side = side;
    const bool stone = value == Board::STONE;
    t.color = stone ? rgb(STONE_COLOR) : tile_color(value);
    t.radius = int(side * 0.145);
    t.border_width = std::max(2, int(side * 0.025));
    t.border_color = stone ? darken(t.color, 0.2) : lighten(t.color, 0.22);
    t.glow_size = (!stone && value >= 128) ? int(side * 0.1) : 0;
    if (stone) {
        t.text = QStringLiteral("\u2716");
        t.font_size = int(side * 0.4);
        t.text_color = rgb(STONE_MARK);
        t.outline_width = 0;
    } else {
        t.text = _i18n.digits(value);
        const int n = decimal_digits(value);
        const qreal f = n <= 2 ? 0.47 : n == 3 ? 0.36 : 0.28;
        t.font_size = int(side * f);
        t.text_color = number_color(t.color);
        t.outline_width = std::max(2, int(side * 0.03));
        // The outline sets the number off from its tile: darker under white, lighter under black.
        t.outline_color = t.text_color == QColor(Qt::white) ? darken(t.color, 0.45) : lighten(t.color, 0.35);
    }
    // A tile keeps its number's size whatever the text size: the number already fills it.
    t.font = font_at(t.font_size, true);
    return t;
}

Label* UI::label(const QString& text, qreal size, bool bold, QColor color, QGraphicsItem* parent) {
    auto* l = new Label(text, font(std::max<qreal>(size, MIN_FONT_SIZE), bold), color, parent);
    // A Persian screen reads right to left even where a line starts with a Latin word ("Tilvana
    // ..."); English lines keep their own direction, so a Persian month name inside stays a run.
    if (_i18n.locale == QStringLiteral("fa")) l->set_direction(Qt::RightToLeft);
    return l;
}

Button* UI::button(const QString& text, qreal size, std::function<void()> cb, QSizeF fixed,
                   QColor bg, QGraphicsItem* parent) {
    auto* b = new Button(text, font(size, true), std::move(cb), fixed, bg, parent);
    b->label()->set_color(text_on(bg));
    return b;
}

qreal UI::contrast(QColor a, QColor b) {
    const auto luminance = [](QColor c) {
        const auto linear = [](qreal v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) +
               0.0722 * linear(c.blueF());
    };
    const qreal la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor UI::text_on(QColor fill) const {
    const QColor white(Qt::white);
    if (contrast(white, fill) >= TEXT_CONTRAST) return white;
    const QColor ink = theme().ink;
    return contrast(ink, fill) > contrast(white, fill) ? ink : white;
}

Panel* UI::panel(QColor color, qreal radius, QGraphicsItem* parent) {
    return new Panel(color, radius, parent);
}

Tile* UI::tile(qint64 value, qreal side, qreal opacity, QGraphicsItem* parent) {
    return new Tile(tile_look(value, side), opacity, parent);
}

Icon* UI::icon(const QString& name, qreal side, QColor tint, QGraphicsItem* parent) {
    return new Icon(name, side, tint, icon_pixmap(name, side, tint), parent);
}

Title* UI::title(const QString& icon_name, const QString& text, qreal size, QSizeF box,
                 QColor color, QGraphicsItem* parent) {
    auto* holder = new Title(parent);
    holder->set_size(box);
    const qreal icon_side = size * 1.1;
    const qreal gap = size * 0.4;
    const bool with_icon = has_icon(icon_name);
    const qreal tw = text_width(text, size, true);
    const qreal group = with_icon ? std::min(tw + gap + icon_side, box.width())
                                  : std::min(tw, box.width());
    const qreal left = (box.width() - group) / 2;
    holder->_label = label(text, size, true, color, holder);
    holder->_label->setPos(left, 0);
    holder->_label->set_size(
        QSizeF(std::max(with_icon ? group - icon_side - gap : group, 1.0), box.height()));
    if (with_icon) {
        holder->_icon = icon(icon_name, icon_side, color, holder);
        holder->_icon->setPos(left + group - icon_side, (box.height() - icon_side) / 2);
    }
    return holder;
}

IconButton* UI::icon_button(const QString& icon_name, const QString& text,
                            std::function<void()> cb, QSizeF box, QColor bg,
                            std::optional<QColor> tint, QGraphicsItem* parent) {
    const QColor t = tint.value_or(accent());
    auto* b = new IconButton(std::move(cb), box, bg, t, parent);
    const qreal BW = box.width(), BH = box.height();
    const qreal pad = BH * 0.16;
    const qreal chip = BH - 2 * pad;
    const bool with_icon = has_icon(icon_name);
    if (with_icon) {
        b->_chip = panel(QColor::fromRgbF(0.05, 0.07, 0.12, 0.55), int(chip * 0.3), b);
        b->_chip->set_size(QSizeF(chip, chip));
        b->_chip->setPos(BW - chip - pad, pad);
        b->_icon = icon(icon_name, chip * 0.62, t, b->_chip);
        b->_icon->setPos(chip * 0.19, chip * 0.19);
    }
    const qreal TW = BW - (with_icon ? chip + 2.4 * pad : 2 * pad) - pad;
    const int size = fit_font_size(text, TW, int(BH * 0.34));
    b->_label = label(text, size, true, text_on(bg), b);
    b->_label->setPos(pad, 0);
    b->_label->set_size(QSizeF(std::max(TW, 1.0), BH));
    if (text_width(text, size, true) > TW) {
        // Two short lines where the words allow it; where even they do not fit, one line that
        // ends in an ellipsis.
        b->_label->set_wrap(true);
        if (!b->_label->text_fits()) elide_to_fit(b->_label, TW, text);
    }
    return b;
}

void UI::animate_bg(QGraphicsItem* parent, int count, int step_ms) {
    if (!parent) return;
    const bool still = reduce_motion();
    auto uniform = [this](qreal lo, qreal hi) { return lo + (hi - lo) * _rng.next_real(); };
    const qreal W = _vp.width(), H = _vp.height();
    QColor color = accent();
    color.setAlphaF(0.05);
    for (int i = 0; i < count; ++i) {
        const qreal s = uniform(W * 0.3, W * 0.6);
        auto* blob = panel(color, 999, parent);
        blob->set_size(QSizeF(s, s));
        blob->setZValue(BLOB_Z);
        // One draw a statement: the order in which a call's arguments are worked out is the
        // compiler's to choose (GCC takes them right to left on amd64, left to right on arm64),
        // and the blobs must lie alike on every build.
        const qreal x = uniform(-s / 2, W - s / 2);
        const qreal y = uniform(-s / 2, H - s / 2);
        const qreal dx = uniform(-90, 90);
        const qreal dy = uniform(-90, 90);
        const QPointF start(x, y);
        const QPointF end = start + QPointF(dx, dy);
        blob->setPos(start);
        if (still) continue;  // reduced motion: the blobs stay where they are

        // The blobs are faint and slow (a few pixels a second), yet every move repaints a large
        // part of the window. So they step together, on shared ticks of `step_ms` and only
        // to whole pixels: all of a screen's blobs then cost one repaint per tick at most. The
        // ticks are counted on the kit's one clock, so blobs made at different moments share them.
        // The steps are whole pixels of the window too: a cached picture moved by a fraction of
        // one rounds to a size of its own now and then, and is drawn anew each time it does.
        auto* loop = new QSequentialAnimationGroup(blob);
        auto last_tick = std::make_shared<qint64>(-1);
        for (auto [from, to] : {std::pair{start, end}, std::pair{end, start}}) {
            auto* leg = new QVariantAnimation(loop);
            leg->setStartValue(from);
            leg->setEndValue(to);
            leg->setDuration(int(uniform(6000, 11000)));
            leg->setEasingCurve(QEasingCurve::InOutSine);
            QObject::connect(leg, &QVariantAnimation::valueChanged, blob,
                             [blob, last_tick, step_ms, grid = std::ceil(_pixel_ratio) / _pixel_ratio,
                              clock = _clock](const QVariant& v) {
                                 const qint64 tick = clock() / step_ms;
                                 if (tick == *last_tick) return;
                                 *last_tick = tick;
                                 const QPointF p = v.toPointF() / grid;
                                 const QPointF snapped(std::round(p.x()) * grid, std::round(p.y()) * grid);
                                 if (snapped != blob->pos()) blob->setPos(snapped);
                             });
            loop->addAnimation(leg);
        }
        loop->setLoopCount(-1);
        loop->start();
    }
}

Burst* UI::burst(QGraphicsItem* parent, QPointF point, QColor color) {
    if (reduce_motion()) return nullptr;
    auto* b = new Burst(color, _rng, parent);
    b->setPos(point);
    return b;
}

ScrollList* UI::scroll_list(QSizeF size, QGraphicsItem* parent) {
    return new ScrollList(size, parent, _clock);
}

TextField* UI::text_field(QSizeF size, qreal font_size, const QString& placeholder,
                          int max_length, QGraphicsItem* parent) {
    return new TextField(size, font(font_size, true), placeholder, max_length, rgb(MUTED), parent);
}

QPixmap UI::backdrop(QSizeF cover) {
    return backdrop(cover, Qt::transparent, Qt::transparent);
}

namespace {

constexpr char BACKDROP_MAGIC[8] = {'T', 'V', 'B', 'D', '0', '0', '0', '1'};
constexpr qint64 BACKDROP_HEADER = 16;  // the magic, then width and height as 32-bit integers
constexpr int BACKDROP_FILES_KEPT = 3;

// An opaque picture read from a file of the picture cache, in place: the pixels stay in the
// file's pages. Null when the file is missing or not what its name says.
QImage mapped_backdrop(const QString& path, QSize px, std::shared_ptr<PagesReadThrough>& pages) {
    auto file = std::make_shared<QFile>(path);
    const qint64 bytes = qint64(px.width()) * px.height() * 4;
    if (!file->open(QIODevice::ReadOnly) || file->size() != BACKDROP_HEADER + bytes) return {};
    uchar* data = file->map(0, file->size());
    if (!data) return {};
    qint32 wh[2];
    std::memcpy(wh, data + sizeof BACKDROP_MAGIC, sizeof wh);
    if (std::memcmp(data, BACKDROP_MAGIC, sizeof BACKDROP_MAGIC) != 0 || wh[0] != px.width() ||
        wh[1] != px.height())
        return {};
    uchar* pixels = data + BACKDROP_HEADER;
    pages = std::make_shared<PagesReadThrough>(pixels, bytes);
    // The mapping is read-only: nothing paints on a backdrop, it is only drawn from. The file
    // (and with it the mapping) lives as long as the image.
    return QImage(pixels, px.width(), px.height(), px.width() * 4, QImage::Format_RGB32,
                  [](void* f) { delete static_cast<std::shared_ptr<QFile>*>(f); },
                  new std::shared_ptr<QFile>(file));
}

// Writes the picture for the next run, away from the frame: to a temporary name, then renamed,
// so that a file with the right name is always whole. Only the newest few are kept.
std::future<void> store_backdrop(const QString& dir, const QString& name, QImage image) {
    return std::async(std::launch::async, [dir, name, image = std::move(image)] {
        const qint32 wh[2] = {image.width(), image.height()};
        QByteArray header(BACKDROP_MAGIC, sizeof BACKDROP_MAGIC);
        header.append(reinterpret_cast<const char*>(wh), sizeof wh);
        write_picture_file(dir, dir + u'/' + name, header, image, QStringLiteral("backdrop-*.rgb32"),
                           BACKDROP_FILES_KEPT);
    });
}

}  // namespace

UI::~UI() {
    finish_picture_cache_writes();
    if (!_picture_cache.isEmpty() && glow_folder() == _picture_cache) set_glow_folder({});
}

// The glows' pictures go to the same folder.
void UI::set_picture_cache(const QString& dir) {
    _picture_cache = dir;
    set_glow_folder(dir);
}

void UI::finish_picture_cache_writes() {
    if (_cache_write.valid()) _cache_write.wait();
    finish_glow_writes();
}

void UI::release_backdrop_pages() {
    if (!_backdrop_pages || !_backdrop_pages->releasable() || _backdrop.isNull()) return;
    const QImage image = _backdrop.toImage();
    const uchar* bits = image.constBits();
    _backdrop_pages->release_read(bits, bits + image.sizeInBytes());
}

// The decoded art is not kept: a full-window picture is made once per window size and ratio,
// and the art is read again only when that changes.
QPixmap UI::backdrop(QSizeF cover, QColor base, QColor scrim) {
    if (cover.isEmpty()) return {};
    const qreal dpr = _pixel_ratio;
    const QSize px(std::max(1, int(std::ceil(cover.width() * dpr - 0.01))),
                   std::max(1, int(std::ceil(cover.height() * dpr - 0.01))));
    const QString key = QStringLiteral("%1x%2|%3|%4").arg(px.width()).arg(px.height())
                            .arg(base.rgba()).arg(scrim.rgba());
    if (key == _backdrop_key) return _backdrop;

    const QString path = _asset_base + QStringLiteral("/art/hero_bg.png");
    const bool flat = base.alpha() > 0 || scrim.alpha() > 0;
    // A file of the cache holds an opaque picture (a base colour below everything) of this art.
    QString cached;
    if (!_picture_cache.isEmpty() && base.alpha() == 255) {
        QFile art_file(path);
        const QByteArray art_bytes = art_file.open(QIODevice::ReadOnly) ? art_file.readAll() : QByteArray();
        cached = QStringLiteral("backdrop-%1x%2-%3-%4-%5.rgb32")
                     .arg(px.width()).arg(px.height())
                     .arg(base.rgba(), 8, 16, QLatin1Char('0'))
                     .arg(scrim.rgba(), 8, 16, QLatin1Char('0'))
                     .arg(qHash(art_bytes), 16, 16, QLatin1Char('0'));
        std::shared_ptr<PagesReadThrough> pages;
        QImage image = mapped_backdrop(_picture_cache + u'/' + cached, px, pages);
        if (!image.isNull()) {
            // Set on the image while it is the only one to hold the pixels: no copy is made.
            image.setDevicePixelRatio(dpr);
            _backdrop = QPixmap::fromImage(image);
            _backdrop_pages = std::move(pages);
            _backdrop_key = key;
            return _backdrop;
        }
    }
    _backdrop_pages.reset();

    QImage art;
    if (QFile::exists(path)) art = read_png(path);
    if (art.isNull() && !flat) return {};

    QImage canvas(px, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(base.alpha() > 0 ? base : QColor(Qt::transparent));
    {
        QPainter p(&canvas);
        if (!art.isNull()) {
            const QImage scaled = art.scaled(px, Qt::KeepAspectRatioByExpanding,
                                             Qt::SmoothTransformation);
            art = QImage();
            p.drawImage(QPoint(0, 0), scaled,
                        QRect((scaled.width() - px.width()) / 2,
                              (scaled.height() - px.height()) / 2, px.width(), px.height()));
        }
        if (scrim.alpha() > 0) p.fillRect(canvas.rect(), scrim);
    }
    // An opaque picture blits without blending.
    if (base.alpha() == 255) canvas = std::move(canvas).convertToFormat(QImage::Format_RGB32);
    canvas.setDevicePixelRatio(dpr);
    if (!cached.isEmpty()) {
        finish_picture_cache_writes();
        _cache_write = store_backdrop(_picture_cache, cached, canvas);
    }
    _backdrop = QPixmap::fromImage(std::move(canvas));
    _backdrop_key = key;
    return _backdrop;
}

}  // namespace tilvana
