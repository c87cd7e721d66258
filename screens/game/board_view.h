#pragma once
// The board view of the play screen: the header, the board panel with its danger frame, the tiles
// drawn from the Board's grid, the next tile, the undo button, and the effects that a drop asks
// for (the fall, pops, bursts, the chain banner, score pop-ups, the shake, the score count-up).
// It also turns mouse and touch input over the board into an aimed column and a drop.
//
// Everything here is drawn from the Board's state and a drop's merge records; the view decides
// no rule of the game. Every animation runs on Qt's animation framework, and every effect item
// deletes itself when its animation ends.
//
// Each tile on the board is one item for as long as the tile is there: the board's tile ids say
// which tile went where, so a drawing after a drop moves the items of the tiles that fell, grows
// the one a merge kept, takes away those that went and makes items only for tiles that came
// (the falling tile becomes the one that landed).

#include <QColor>
#include <QGraphicsObject>
#include <QPointer>
#include <QRectF>

#include <array>
#include <functional>

#include <vector>

#include "core/board.h"
#include "ui/accessible.h"
#include "ui/kit.h"
#include "ui/widgets.h"

class QAbstractAnimation;

namespace tilvana {

class GameFlow;

// An item that only holds others.
class Layer : public QGraphicsObject {
    Q_OBJECT

public:
    explicit Layer(QGraphicsItem* parent = nullptr);
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// The invisible rect over the board that takes the pointer: the left mouse button and one
// touch at a time, followed by its id.
class TouchArea : public QGraphicsObject {
    Q_OBJECT

public:
    struct Handlers {
        std::function<void(qreal scene_x)> press;
        std::function<void(qreal scene_x)> move;  // the tracked pointer moved
        std::function<void()> release;
    };

    TouchArea(QSizeF size, Handlers handlers, QGraphicsItem* parent = nullptr);
    int touch_id() const { return _touch_id; }

    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), _size); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    bool sceneEvent(QEvent* event) override;

private:
    qreal screen_x(QPointF scene_pos) const;

    QSizeF _size;
    Handlers _on;
    bool _mouse_down = false;
    int _touch_id = -1;
};

// The red border around the board in danger: a stroke only, nothing inside it.
class DangerFrame : public Widget {
    Q_OBJECT

public:
    DangerFrame(qreal radius, QGraphicsItem* parent = nullptr);
    qreal border_width() const { return _width; }
    QColor border_color() const { return _color; }
    // A width of 0 removes the border.
    void set_border(qreal width, QColor color);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    qreal _radius;
    qreal _width = 0;
    QColor _color;
};

class BoardView {
public:
    // Drawing order, back to front.
    enum Z {
        Z_HEADER = 10, Z_BOARD = 20, Z_DANGER = 30, Z_HIGHLIGHT = 40, Z_TILES = 50,
        Z_EFFECTS = 60, Z_TOUCH = 70, Z_NEXT = 80, Z_UNDO = 90
    };
    // Inside the effects layer.
    enum EffectZ { FX_GHOST = 0, FX_BURST = 1, FX_POPUP = 2, FX_BANNER = 3 };

    static constexpr qreal PANEL_PAD = 12, PANEL_RADIUS = 22;
    static constexpr QRgb DANGER_RED = 0xe0455a;
    static constexpr qreal DANGER_BORDER = 3, DANGER_LOW = 0.25;
    static constexpr int DANGER_LEG_MS = 400, DANGER_BLINKS = 6;
    static constexpr qreal HIGHLIGHT_OPACITY = 0.07, GHOST_OPACITY = 0.35;
    static constexpr qreal POP_SCALE = 1.32;
    static constexpr int POP_MS = 180;
    static constexpr qreal NEXT_SCALE = 0.72, NEXT_PULSE = 1.06;
    static constexpr int NEXT_PULSE_MS = 700;
    static constexpr int COUNT_UP_MS = 350;
    static constexpr int SHAKE_STEP_MS = 40, SHAKE_BACK_MS = 50, SHAKE_STEPS = 4;
    static constexpr int BANNER_GROW_MS = 220, BANNER_STAY_MS = 500, BANNER_FADE_MS = 300;
    static constexpr int POPUP_MS = 600;
    // With reduced motion what appears or goes fades, briefly, and nothing moves or grows.
    static constexpr int CALM_FADE_MS = 150;
    static constexpr int DANGER_ROW = 5;
    static constexpr int PICTURE_CACHE_SCREENS = 4;  // the pixmap cache holds this many windows' worth
    // Each step of the blobs repaints their part of the board and the tiles over it: they step
    // 10 times a second here, not 15.
    static constexpr int BLOB_STEP_MS = 100;

    explicit BoardView(GameFlow& game);

    // Builds everything anew for the current window size (the overlays too are gone after it).
    void build();
    // Draws the board from the grid, each tile with the item it had; cells named by the merge
    // records pop.
    void render_board(const std::vector<MergeRecord>& merges = {});
    void refresh_undo();
    // The score label shows the board's score at once.
    void show_score_now();
    void refresh_texts();

    // Effects a drop asks for.
    void start_fall(qint64 value, int col);
    void burst(const MergeRecord& merge, QColor color);
    void combo_banner(int chain);
    void spawn_score_fx(const std::vector<MergeRecord>& merges);
    void shake(qreal strength = 6);
    // Tells a screen reader what the drop into `col` did.
    void announce_drop(int col, const std::vector<MergeRecord>& merges, qint64 stones_broken, bool game_over);

    // Input.
    int column_at(qreal scene_x) const;
    void aim(int col);
    void release();
    void clear_aim();
    int aimed_column() const { return _aim_col; }

    // Geometry: the top-left corner of a cell, in scene coordinates.
    QPointF cell_pos(int col, int row) const;
    const BoardMetrics& metrics() const { return _m; }
    QRectF board_rect() const;  // the board plus its 12 px margin

    // What the last build and drawing made (tests, tools).
    Label* score_label() const { return _score; }
    Label* best_label() const { return _best; }
    Label* level_label() const { return _level; }
    Label* goal_label() const { return _goal; }
    Label* score_title() const { return _score_title; }
    Button* back_button() const { return _back; }
    Button* undo_button() const { return _undo; }
    DangerFrame* danger_frame() const { return _danger; }
    bool danger_blinking() const;
    Panel* column_highlight() const { return _highlight; }
    Tile* ghost() const { return _ghost; }
    Tile* next_tile() const { return _next; }
    Tile* falling_tile() const { return _falling; }
    Layer* tiles_layer() const { return _tiles; }
    Layer* effects_layer() const { return _effects; }
    TouchArea* touch_area() const { return _touch; }
    // The tiles of the grid as drawn (the falling tile left out), column by column from the
    // bottom up.
    std::vector<Tile*> board_tiles() const;
    // What a screen reader reads of the board: the five columns (each holding its cells from the
    // bottom up), and the line that says what the last drop did.
    a11y::Node* column_node(int col) const { return _columns[size_t(col)]; }
    a11y::Node* last_move_node() const { return _last_move; }
    bool shaking() const;
    // The strength of the latest shake; 0 before the first.
    qreal last_shake() const { return _last_shake; }
    qint64 shown_score() const { return _shown_score; }

private:
    // The item that draws one tile of the board.
    struct DrawnTile {
        Board::TileId id = 0;
        Tile* item = nullptr;
    };
    using DrawnTiles = std::array<std::array<DrawnTile, Board::ROWS>, Board::COLS>;

    void build_header();
    void build_board();
    void build_footer();
    void update_danger();
    void count_score_up();
    void clear_ghost();
    void describe_board();
    QString tile_name(qint64 value) const;
    qreal font_px(qreal share, qreal lo, qreal hi) const;

    GameFlow& _game;
    UI& _ui;
    BoardMetrics _m;
    qint64 _shown_score = 0;
    int _aim_col = -1;
    qreal _last_shake = 0;
    qreal _next_half = 0;  // half the width of the centred "Next" title and tile, pulse included
    qreal _next_top = 0;  // 44 px below the board, or below the "Next" title when that is taller

    Label* _score_title = nullptr;
    Label* _score = nullptr;
    Label* _best = nullptr;
    Label* _level = nullptr;
    Label* _goal = nullptr;
    Button* _back = nullptr;
    DangerFrame* _danger = nullptr;
    Panel* _highlight = nullptr;
    Layer* _tiles = nullptr;
    Layer* _effects = nullptr;
    TouchArea* _touch = nullptr;
    Tile* _next = nullptr;
    Tile* _ghost = nullptr;
    Tile* _falling = nullptr;
    QPointer<QAbstractAnimation> _fall;
    Button* _undo = nullptr;
    DrawnTiles _drawn;  // by the cell each tile was drawn at
    std::array<a11y::Node*, Board::COLS> _columns{};
    a11y::Node* _last_move = nullptr;
    QPointer<QAbstractAnimation> _blink, _shake, _count_up;
};

}  // namespace tilvana
