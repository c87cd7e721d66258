#pragma once
// The standard pieces every screen is built from. Each is a small QGraphicsObject whose own rect
// (`box()`) starts at (0, 0); the screen only positions it. Everything that does not take input
// (labels, panels, tiles, icons, titles) lets presses and touches through to what lies behind.
// Painting is cached: nothing here is re-rendered unless its looks change.

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QVariantAnimation;

namespace tilvana {

class Rng;

class Widget : public QGraphicsObject {
    Q_OBJECT

public:
    explicit Widget(QGraphicsItem* parent = nullptr);

    QSizeF size() const { return _size; }
    void set_size(QSizeF size);
    // The control's own rect; boundingRect() may reach further for glows and shadows.
    QRectF box() const { return QRectF(QPointF(0, 0), _size); }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;

protected:
    // How far painting reaches beyond box() on each side.
    virtual QMarginsF overhang() const { return {}; }
    virtual void size_changed() {}
    // Makes the item let presses, touches and hovers through to what lies behind it.
    void pass_input_through();
    // Takes the event when it is a touch (true): it neither reaches what lies behind nor comes
    // back as a mouse press.
    static bool take_touch(QEvent* event);

private:
    QSizeF _size;
};

// A dimmed rect over the window that takes every press, touch and hover, so nothing behind it
// reacts (the layer under a panel, a card or a tutorial step); a tap on it does nothing.
class Scrim : public Widget {
    Q_OBJECT

public:
    Scrim(QSizeF size, QColor color, QGraphicsItem* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    bool sceneEvent(QEvent* event) override;

private:
    QColor _color;
};

// Text on one line or wrapped, with an optional outline stroked under the glyphs. Direction follows
// the text itself, so Persian lines lay out right-to-left with their Latin and digit runs inside.
class Label : public Widget {
    Q_OBJECT

public:
    Label(const QString& text, const QFont& font, QColor color, QGraphicsItem* parent = nullptr);

    QString text() const { return _text; }
    QColor color() const { return _color; }
    QFont font() const { return _font; }
    Qt::Alignment alignment() const { return _align; }
    bool wrap() const { return _wrap; }
    qreal outline_width() const { return _outline_width; }
    QColor outline_color() const { return _outline_color; }

    Qt::LayoutDirection direction() const { return _direction; }

    void set_text(const QString& text);
    // The paragraph's base direction; by default the text's first strong character decides.
    void set_direction(Qt::LayoutDirection direction);
    void set_color(QColor color);
    void set_font(const QFont& font);
    void set_alignment(Qt::Alignment align);
    void set_wrap(bool wrap);
    void set_outline(qreal width, QColor color);
    // Cuts the text at the box's left and right edges (fixed-size buttons do that).
    void set_clip(bool clip);
    // Sizes the label to its text again, as a new label does, until the next set_size.
    void fit_to_text();

    // True when the text (wrapped, when wrapping is on) fits the box without being cut.
    bool text_fits() const;
    // The size of the text on one line, or wrapped at the box width when wrapping is on.
    QSizeF text_size() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QMarginsF overhang() const override;
    void size_changed() override;

private:
    struct Layout;
    const Layout& layout() const;
    void changed();
    void auto_size();

    QString _text;
    QFont _font;
    QColor _color;
    Qt::Alignment _align = Qt::AlignCenter;
    Qt::LayoutDirection _direction = Qt::LayoutDirectionAuto;
    bool _wrap = false;
    bool _clip = false;
    bool _auto_size = true;
    bool _sizing = false;
    qreal _outline_width = 0;
    QColor _outline_color;
    mutable std::shared_ptr<Layout> _layout;
};

// A flat rounded box, optionally with a border. Input passes through. It is drawn directly, not
// cached: a filled rounded path costs little to draw, while a cached picture of a card or a
// drifting blob holds its whole area in device pixels.
class Panel : public Widget {
    Q_OBJECT

public:
    Panel(QColor color, qreal radius, QGraphicsItem* parent = nullptr);

    QColor color() const { return _color; }
    qreal radius() const { return _radius; }
    void set_color(QColor color);
    void set_radius(qreal radius);
    void set_border(qreal width, QColor color);
    qreal border_width() const { return _border_width; }
    QColor border_color() const { return _border_color; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QColor _color;
    qreal _radius;
    qreal _border_width = 0;
    QColor _border_color;
};

// A picture fitted into a square with its aspect ratio kept; empty when its asset is missing.
class Icon : public Widget {
    Q_OBJECT

public:
    Icon(const QString& name, qreal side, QColor tint, QPixmap pixmap, QGraphicsItem* parent = nullptr);

    QString name() const { return _name; }
    qreal side() const { return size().width(); }
    QColor tint() const { return _tint; }
    bool is_empty() const { return _pixmap.isNull(); }
    QPixmap pixmap() const { return _pixmap; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QString _name;
    QColor _tint;
    QPixmap _pixmap;  // already tinted and scaled for the square
};

// Everything a tile's picture depends on; UI works it out from the value, side and theme.
struct TileLook {
    qint64 value = 0;
    qreal side = 0;
    QColor color, border_color, text_color, outline_color;
    qreal radius = 0, border_width = 0, glow_size = 0, outline_width = 0, font_size = 0;
    qreal glow_opacity = 0.55;
    QString text;
    QFont font;
    QString cache_key() const;
};

class Tile : public Widget {
    Q_OBJECT

public:
    Tile(const TileLook& look, qreal opacity, QGraphicsItem* parent = nullptr);

    qint64 value() const { return _look.value; }
    qreal side() const { return _look.side; }
    QColor colour() const { return _look.color; }
    QColor border_color() const { return _look.border_color; }
    QColor text_color() const { return _look.text_color; }
    QColor outline_color() const { return _look.outline_color; }
    qreal radius() const { return _look.radius; }
    qreal border_width() const { return _look.border_width; }
    qreal glow_size() const { return _look.glow_size; }
    qreal font_size() const { return _look.font_size; }
    qreal outline_width() const { return _look.outline_width; }
    QString text() const { return _look.text; }
    qreal tile_opacity() const { return _opacity; }
    const TileLook& look() const { return _look; }
    // The tile becomes another (a merge grew it): its picture is drawn anew.
    void set_look(const TileLook& look);
    // The device pixels per tile pixel of the picture last drawn, and that picture's size in
    // device pixels; 0 and empty before the first paint.
    qreal picture_ratio() const { return _picture_dpr; }
    QSize picture_size() const { return _picture.size(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QMarginsF overhang() const override;

private:
    QPixmap picture(qreal dpr) const;

    TileLook _look;
    qreal _opacity;
    mutable QPixmap _picture;
    mutable qreal _picture_dpr = 0;
};

// A heading: the text with an icon at its right end, centred as a group in its box.
class Title : public Widget {
    Q_OBJECT

public:
    Title(QGraphicsItem* parent = nullptr);
    Label* label() const { return _label; }
    Icon* icon() const { return _icon; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    friend class UI;
    Label* _label = nullptr;
    Icon* _icon = nullptr;
};

// What every pressable control shares: the press, hover and release rules for the mouse's left
// button and for touches (followed by their id), and cancelling a press from outside.
class Pressable : public Widget {
    Q_OBJECT

public:
    explicit Pressable(std::function<void()> callback, QGraphicsItem* parent = nullptr);

    bool pressed() const { return _pressed; }
    bool hovered() const { return _hovered; }
    void set_enabled(bool enabled);
    void set_callback(std::function<void()> callback) { _callback = std::move(callback); }
    // Runs the press as a tap would, when the control is enabled (a screen reader's "press").
    void trigger();
    // Forgets the current press: its release runs nothing. A scrolling list calls this when a
    // press on one of its rows turns into a drag.
    void cancel_press();

signals:
    void clicked();

protected:
    // Redraws for a new pressed or hovered state.
    virtual void look_changed() { update(); }

    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void set_pressed(bool pressed);
    void set_hovered(bool hovered);
    void activate();

    std::function<void()> _callback;
    bool _pressed = false;
    bool _hovered = false;
    bool _mouse_down = false;
    int _touch_id = -1;
};

// The look of a pressable box: background, border and an outer glow or drop shadow, cached as one
// picture per state.
struct BoxLook {
    QColor bg, border;
    qreal radius = 0;
    qreal border_left = 0, border_top = 0, border_right = 0, border_bottom = 0;
    QColor shadow;  // transparent: none
    qreal shadow_size = 0;
    QPointF shadow_offset;
};

class Button : public Pressable {
    Q_OBJECT

public:
    static constexpr qreal MARGIN_X = 14, MARGIN_Y = 10;

    Button(const QString& text, const QFont& font, std::function<void()> callback, QSizeF fixed,
           QColor bg, QGraphicsItem* parent = nullptr);

    QString text() const;
    Label* label() const { return _label; }
    QColor bg() const { return _bg; }
    // The look currently shown (normal, or hover/pressed).
    BoxLook current_look() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QMarginsF overhang() const override;
    void size_changed() override;

private:
    QColor _bg;
    bool _fixed;
    Label* _label;
};

class IconButton : public Pressable {
    Q_OBJECT

public:
    IconButton(std::function<void()> callback, QSizeF box, QColor bg, QColor tint,
               QGraphicsItem* parent = nullptr);

    QString text() const;
    Label* label() const { return _label; }
    Icon* icon() const { return _icon; }
    Panel* chip() const { return _chip; }
    QColor bg() const { return _bg; }
    QColor tint() const { return _tint; }
    BoxLook current_look() const;

    // Draws the button with its chip, icon and text as one picture, made at the window's ratio
    // times `up_to_scale`: scaling the button up to that much (a pulse) then only transforms the
    // picture instead of rendering every piece again at each step. The pieces stay where they are
    // for reading and input; the picture is made again when the look changes. For a button whose
    // pieces are built and no longer change.
    void draw_as_one_picture(qreal up_to_scale);
    // The device pixels per button pixel of the picture last drawn; 0 when drawn piece by piece.
    qreal picture_ratio() const { return _picture_ratio; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QMarginsF overhang() const override;
    void look_changed() override;

private:
    friend class UI;
    QPixmap make_picture(qreal ratio) const;

    QColor _bg, _tint;
    Label* _label = nullptr;
    Icon* _icon = nullptr;
    Panel* _chip = nullptr;
    qreal _picture_scale = 0;  // 0: drawn piece by piece
    QPixmap _picture;
    qreal _picture_ratio = 0;
};

// A one-shot spray of particles that falls under gravity, fades, and deletes itself.
class Burst : public QGraphicsObject {
    Q_OBJECT

public:
    static constexpr int COUNT = 14;
    static constexpr qreal LIFETIME = 0.5;          // seconds
    static constexpr qreal SPREAD_DEG = 180;         // the whole fan, centred on straight up
    static constexpr qreal SPEED_MIN = 120, SPEED_MAX = 260;  // pixels per second
    static constexpr qreal GRAVITY = 500;            // pixels per second squared, downward
    static constexpr qreal SCALE_MIN = 3, SCALE_MAX = 6;      // particle radius in pixels
    static constexpr int REMOVE_AFTER_MS = 1200;

    struct Particle {
        QPointF velocity;  // pixels per second at the start
        qreal radius;
    };

    // The spray's directions, speeds and sizes are drawn from `rng`.
    Burst(QColor color, Rng& rng, QGraphicsItem* parent = nullptr);

    const std::vector<Particle>& particles() const { return _particles; }
    QColor color() const { return _color; }
    // Where particle i is `t` seconds after the start, relative to the burst's point.
    QPointF particle_pos(int i, qreal t) const;
    bool running() const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void update_particles(qreal t);
    QPixmap spark(qreal radius, qreal ratio) const;

    QColor _color;
    std::vector<Particle> _particles;
    std::vector<QPixmap> _sparks;  // one per particle, at _spark_ratio
    qreal _spark_ratio = 0;
    QVariantAnimation* _flight;
    qreal _t = 0;
};

// Texts and buttons are kept as pictures of the window's pixels (Qt's DeviceCoordinateCache):
// cache_on_device gives an item that cache. A start defers it (defer_item_caches) until its
// first frame is painted: that frame draws each item straight onto the window instead of into
// a picture first and then from it, and most of them are never drawn again. After the frame,
// cache_deferred_items gives every such item of the scene its cache (no repaint comes of it)
// and items made from then on get it at once. An item that opts out of the cache later
// (IconButton::draw_as_one_picture) stays without.
inline constexpr int DEFERRED_CACHE_KEY = 0x7ca5;
void cache_on_device(QGraphicsItem* item);
void defer_item_caches();
void cache_deferred_items(QGraphicsScene* scene);

// Pictures for glows and shadows: a rounded box blurred outward by `size` pixels, cached per
// geometry, colour and pixel ratio. The result is drawn with its top-left at -size - 1.
//
// With a folder given (the picture cache's, set_glow_folder), each picture made is also written
// there, away from the frame, and the next run reads it back instead of blurring again: the
// menu's first frame has three of them, milliseconds each at a large window.
QPixmap glow_pixmap(QSizeF box, qreal radius, qreal size, QColor color, qreal dpr);
// The folder for glow_pixmap's files; empty for none. The newest GLOW_FILES_KEPT are kept.
void set_glow_folder(const QString& dir);
QString glow_folder();
// Waits for the files still being written.
void finish_glow_writes();
inline constexpr int GLOW_FILES_KEPT = 32;

}  // namespace tilvana
