#pragma once
// The main menu: coins, streak and rank chips, the title and best score, Varid with his line,
// today's missions, the pulsing Play button and the grid of six buttons to every other screen.
// Everything is read afresh from the services on every build.

#include <QColor>
#include <QString>

#include <vector>

#include "app/shell.h"
#include "services/mascot_lines.h"

class QGraphicsPixmapItem;

namespace tilvana {

class IconButton;
class Icon;
class Label;
class Panel;

class MenuScreen : public Screen {
    Q_OBJECT

public:
    struct GridButton {
        QString icon;
        QString text_key;
        QRgb tint;
        ScreenId screen;
        GameArgs game = {};
    };
    static const std::vector<GridButton>& GRID();

    static constexpr QRgb STREAK_TINT = 0xff9d5c, RANK_TINT = 0x7fd8ff, BUBBLE_BG = 0x2b3350,
                          HISTORY_BG = 0x232c42, HISTORY_TINT = 0x7fd8ff;
    static constexpr qreal SCRIM_OPACITY = 0.55;
    static constexpr qreal BOTTOM_MARGIN = 16;  // below the grid, for the gesture bar
    static constexpr qreal BOB_PIXELS = 7;
    static constexpr int BOB_MS = 1400;
    static constexpr qreal PULSE_SCALE = 1.03;
    static constexpr int PULSE_MS = 800;

    // One mission row as built: the fill is null when there is no progress yet.
    struct MissionRow {
        Panel* track = nullptr;
        Panel* fill = nullptr;
        Icon* icon = nullptr;
        Label* text = nullptr;
    };

    explicit MenuScreen(Services& s);

    void start() override;
    void relayout() override;

    // What the last build made, for tests and tools; null where the build left a piece out.
    Panel* coins_chip() const { return _coins_chip; }
    Panel* streak_chip() const { return _streak_chip; }
    Panel* rank_chip() const { return _rank_chip; }
    Label* title_label() const { return _title; }
    Label* best_label() const { return _best; }
    QGraphicsObject* mascot_picture() const { return _mascot; }
    Panel* bubble() const { return _bubble; }
    Label* bubble_text() const { return _bubble_text; }
    Panel* missions_panel() const { return _missions_panel; }
    IconButton* history_button() const { return _history; }
    const std::vector<MissionRow>& mission_rows() const { return _rows; }
    IconButton* play_button() const { return _play; }
    const std::vector<IconButton*>& grid_buttons() const { return _grid; }
    QGraphicsPixmapItem* backdrop() const { return _backdrop; }

private:
    void build();
    // What the last build showed of the rank and Varid's line.
    qint64 _built_rank = 0;
    MascotLine _built_line;
    qreal device_ratio() const;
    void build_backdrop();
    qreal build_chips(qreal fs);
    Panel* chip(const QString& icon, QColor tint, const QString& text, qreal width, qreal height,
                qreal x, qreal fs);
    qreal build_title(qreal top, qreal fs);
    qreal build_mascot(qreal top, qreal fs);
    qreal build_missions(qreal top);
    void build_actions(qreal top);
    void go(ScreenId screen, const GameArgs& game = {});

    Panel* _coins_chip = nullptr;
    Panel* _streak_chip = nullptr;
    Panel* _rank_chip = nullptr;
    Label* _title = nullptr;
    Label* _best = nullptr;
    QGraphicsObject* _mascot = nullptr;
    Panel* _bubble = nullptr;
    Label* _bubble_text = nullptr;
    Panel* _missions_panel = nullptr;
    IconButton* _history = nullptr;
    std::vector<MissionRow> _rows;
    IconButton* _play = nullptr;
    std::vector<IconButton*> _grid;
    QGraphicsPixmapItem* _backdrop = nullptr;
};

}  // namespace tilvana
