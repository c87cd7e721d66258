#pragma once
// The UI kit: the colour themes, the fonts, the icon cache, the board geometry and the factories
// for every standard control. Screens build all their controls through it, with texts already
// localised and sizes already scaled to the window.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "core/random.h"
#include "platform/resident_memory.h"
#include "ui/motion_clock.h"
#include "ui/scroll_list.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

class QGraphicsItem;

namespace tilvana {

class I18n;
class Store;

// A colour theme as the screens paint it: the catalogue's palette of the theme (bg, panel,
// accent, tiles), then the roles every theme shares, named for what they colour.
struct Theme {
    QColor bg, panel, accent;
    QMap<qint64, QColor> tiles;  // tile value -> colour, 2 .. 2048

    QColor muted;         // secondary texts: status lines, explanations, empty-list notes
    QColor gold;          // coins, best scores, the nickname, good news
    QColor bad_news;      // refusals and warnings
    QColor button;        // a plain button, a tab or a switch that is not chosen
    QColor button_quiet;  // back buttons and the menu's grid, darker than a plain button
    QColor buy;           // buying: a purchase that can be made, the fal card's button
    QColor confirm;       // chosen or done: the active look, a switch that is on, sharing
    QColor panel_deep;    // the missions' cards, darker than the theme's panel
    QColor panel_dim;     // the menu's chips and past mission days, darker still
    QColor track;         // behind a progress fill
    QColor done_fill;     // the progress fill of a mission that is done
    QColor done_text;     // the icon and the count of what is done
    QColor quiet_tint;    // icons on quiet buttons
    QColor ink;           // text on a fill too light for white text (the accent of most themes)
    QColor accent_text;   // the accent as a text colour: headings, the level line
};

// What drives the kit's motion: the clock it reads (flicks, the glide, the blobs' ticks) and the
// seed of the generator behind its random looks (the blobs' sizes and paths, the bursts' sprays).
// By default a steady clock and a seed from entropy; tests pin both.
struct KitMotion {
    MotionClock clock;                  // empty: a steady clock
    std::optional<std::uint64_t> seed;  // empty: from entropy
};

// Drawing the first screen reads many pages of the fonts (the menu reads all of Noto Emoji's);
// after that the glyphs drawn are cached, so the pages of the fonts that lie in the program can
// go, and come back from the program file when they are read again.
void release_font_pages();

struct BoardMetrics {
    qreal tile = 0, gap = 0, x0 = 0, top = 0, w = 0, h = 0, top_h = 0, bottom_h = 0;
};

class UI : public QObject {
    Q_OBJECT

public:
    static const QMap<QString, Theme>& THEMES();
    static constexpr QRgb TILE_COLOR_HUGE = 0x47506a, STONE_COLOR = 0x3a3f4d, MUTED = 0x8b93b0,
                          GOLD = 0xf2c230, BUTTON_BG = 0x3a4160, STONE_MARK = 0x6b7183;
    // Tiles told apart by lightness as much as by hue: any two of them, and each of them and a
    // stone, stay clearly apart for every kind of colour blindness. 2 .. 2048, then the rest.
    static constexpr QRgb HIGH_CONTRAST_TILES[] = {0x66ffff, 0xffff22, 0xee88aa, 0xcceeaa,
                                                   0xaaaaff, 0x00aa66, 0xaa6600, 0xcc22ff,
                                                   0x6644aa, 0x226644, 0x440088};
    static constexpr QRgb HIGH_CONTRAST_HUGE = 0x662200;
    static constexpr qreal BOARD_GAP = 8;
    static constexpr int MIN_FONT_SIZE = 11;
    static constexpr qreal BLOB_Z = -100;
    static constexpr int BLOB_FRAME_MS = 66;  // the blobs' drift steps about 15 times a second

    UI(Store& store, I18n& i18n, QString asset_base = QStringLiteral(":/assets"),
       KitMotion motion = {}, QObject* parent = nullptr);
    ~UI() override;

    // The clock every motion of the kit and the screens reads.
    const MotionClock& motion_clock() const { return _clock; }

    QFont font_reg, font_bold;  // Vazirmatn, with Noto Emoji behind it when that loaded
    // The text font at a size, scaled by text_scale(): every text of every screen grows with the
    // larger-text switch, measured (text_width, fit_font_size) as it is drawn.
    QFont font(qreal pixel_size, bool bold = true) const;
    // The font at exactly this size, for what must keep its size (the number on a tile).
    QFont font_at(qreal pixel_size, bool bold = true) const;
    static constexpr qreal LARGE_TEXT_SCALE = 1.25;
    qreal text_scale() const;
    // Reduced motion: no drifting blobs, no bursts, no shakes or pulses; what appears fades.
    bool reduce_motion() const;
    bool emoji_fallback() const { return !_emoji_family.isEmpty(); }

    // The active theme: the store's theme_active, or "classic" when that id is unknown.
    const Theme& theme() const;
    QColor bg_color() const;
    QColor panel_color() const;
    QColor accent() const;
    // The theme's colour for a tile value; TILE_COLOR_HUGE for values it has none for. With the
    // high-contrast switch on, the high-contrast set's colour, in every theme.
    QColor tile_color(qint64 value) const;
    // The colour of the number on a tile of this colour: white, or black where white would not
    // stand out by MIN_NUMBER_CONTRAST.
    static QColor number_color(QColor tile);
    static constexpr qreal MIN_NUMBER_CONTRAST = 4.5;

    // The visible screen in layout pixels: every size and position a screen gives is in these.
    QSizeF vp() const { return _vp; }
    void set_vp(QSizeF vp) { _vp = vp; }
    // Device pixels per layout pixel, at which the pictures the kit renders ahead (icons, the
    // backdrop) are made. The shell sets it from the window; before that it is the screen's own.
    qreal pixel_ratio() const { return _pixel_ratio; }
    void set_pixel_ratio(qreal ratio);

    BoardMetrics board_metrics() const { return board_metrics_for(_vp); }
    static BoardMetrics board_metrics_for(QSizeF vp);

    // How far apart two colours read, as the ratio of their relative luminances (1 to 21).
    static qreal contrast(QColor a, QColor b);
    // Normal text needs this much contrast against what lies under it.
    static constexpr qreal TEXT_CONTRAST = 4.5;
    // The colour for text drawn on `fill`: white where white reads on it, else the theme's ink.
    // Buttons choose their text by it; a label placed on a coloured panel asks it too.
    QColor text_on(QColor fill) const;

    static QColor lighten(QColor c, qreal f);
    static QColor darken(QColor c, qreal f);

    // Width of the text on one line.
    qreal text_width(const QString& text, qreal size, bool bold = true) const;
    // The largest size from `start` down at which the text fits on one line, never below the
    // readable floor of 11 (a start under 11 comes back as 11).
    int fit_font_size(const QString& text, qreal max_width, int start) const;
    // For a text still too wide at the smallest size: sets the label's text to `head` cut short
    // with an ellipsis and then `tail`, so that it fits `room` on one line. `tail` (a count, say)
    // stays whole unless it cannot fit even by itself. A label that fits is left alone.
    void elide_to_fit(Label* label, qreal room, const QString& head, const QString& tail = {}) const;

    bool has_icon(const QString& name);
    // The icon fitted into a square of `side` pixels (rendered at pixel_ratio(), or at `ratio`)
    // with its colours multiplied by the tint; null when the asset is missing.
    QPixmap icon_pixmap(const QString& name, qreal side, QColor tint);
    QPixmap icon_pixmap(const QString& name, qreal side, QColor tint, qreal ratio);
    // The picture of a tile, as `tile` draws it.
    TileLook tile_look(qint64 value, qreal side) const;

    // A label's size is never under the readable floor (MIN_FONT_SIZE); its box follows the text.
    Label* label(const QString& text, qreal size, bool bold = true, QColor color = Qt::white,
                 QGraphicsItem* parent = nullptr);
    Button* button(const QString& text, qreal size, std::function<void()> cb, QSizeF fixed = {},
                   QColor bg = QColor(BUTTON_BG), QGraphicsItem* parent = nullptr);
    Panel* panel(QColor color, qreal radius, QGraphicsItem* parent = nullptr);
    Tile* tile(qint64 value, qreal side, qreal opacity = 1.0, QGraphicsItem* parent = nullptr);
    Icon* icon(const QString& name, qreal side, QColor tint, QGraphicsItem* parent = nullptr);
    Title* title(const QString& icon, const QString& text, qreal size, QSizeF box,
                 QColor color = Qt::white, QGraphicsItem* parent = nullptr);
    IconButton* icon_button(const QString& icon, const QString& text, std::function<void()> cb,
                            QSizeF box, QColor bg, std::optional<QColor> tint = {},
                            QGraphicsItem* parent = nullptr);
    // `step_ms`: how often the blobs step; a screen that draws much under them steps less often.
    void animate_bg(QGraphicsItem* parent, int count, int step_ms = BLOB_FRAME_MS);
    Burst* burst(QGraphicsItem* parent, QPointF point, QColor color);
    ScrollList* scroll_list(QSizeF size, QGraphicsItem* parent = nullptr);
    TextField* text_field(QSizeF size, qreal font_size, const QString& placeholder, int max_length,
                          QGraphicsItem* parent = nullptr);
    // The hero art scaled to cover `cover` and cropped to its middle, at pixel_ratio(); null
    // when missing.
    QPixmap backdrop(QSizeF cover);
    // One opaque picture of `cover`: `base`, the hero art over it (when the art exists) and
    // `scrim` over both, flattened, at pixel_ratio(). Moving pieces above it repaint over a
    // single blit.
    QPixmap backdrop(QSizeF cover, QColor base, QColor scrim);
    // A folder where the flattened backdrops are kept between runs, one file per size and
    // colours, read back without decoding (the art decoded, converted and scaled took most of the
    // menu's first build), and the glows' pictures (see glow_pixmap); empty (the default): made
    // anew in every run.
    void set_picture_cache(const QString& dir);
    // Waits until the pictures handed to the cache's writers are in their files.
    void finish_picture_cache_writes();
    // After a paint of most of the window: the pages of a backdrop read from that folder leave
    // the process's resident memory; what is drawn again comes back from the file.
    void release_backdrop_pages();

    // How many times an icon asset was looked for on disk (each name at most once).
    int icon_loads() const { return _icon_loads; }

private:
    const QImage& icon_image(const QString& name);

    Store& _store;
    I18n& _i18n;
    QString _asset_base;
    QString _emoji_family;
    MotionClock _clock;
    Rng _rng;
    QSizeF _vp{720, 1280};
    qreal _pixel_ratio = 1;
    QHash<QString, QImage> _icons;  // null image: the asset is missing
    QHash<QString, QPixmap> _tinted;
    // The one backdrop picture kept (a window shows one at a time), and what it was made for.
    QString _backdrop_key;
    QPixmap _backdrop;
    QString _picture_cache;
    std::shared_ptr<PagesReadThrough> _backdrop_pages;  // when _backdrop lies in a file
    std::future<void> _cache_write;
    int _icon_loads = 0;
};

}  // namespace tilvana
