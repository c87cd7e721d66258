#pragma once
// What a screen reader finds on a screen. Qt's accessibility stops at a QGraphicsView: the items
// of its scene are not widgets, so on their own they say nothing. The kit's factory answers for
// the view with the scene's items that expose themselves, and for each such item with its name,
// role, states and press action:
//
// - every pressable control (buttons, rows) exposes itself as a button named by its text, with
//   the symbols and emoji that decorate it left out; describe() names or roles it otherwise;
// - any other item exposes itself once describe() gave it a role;
// - a Node stands for what has no item of its own (a column of the board, a cell in it, the line
//   that says what a drop did);
// - an item that exposes itself holds the exposed items under it; items that do not are looked
//   through. Hidden items and everything under them are left out, and so is whatever lies under
//   a visible Scrim (a panel or a card that takes the window's input).
//
// The view lists its items in reading order: row by row from the top, each row in the order of
// the interface language. Names and descriptions come already localised.
//
// Qt 6.4 has no announcement event. announce() sets the name of a live node (role StatusBar)
// and sends a NameChanged event for it, which reaches AT-SPI as an accessible-name change.

#include <QAccessible>
#include <QGraphicsObject>
#include <QString>

#include <functional>

#include "ui/widgets.h"

class QGraphicsView;

namespace tilvana::a11y {

// Installs the factory; once per process, later calls do nothing. The kit does it when made.
void install();

// The text without the symbols and emoji that decorate it ("↩ Back" reads "Back").
QString spoken(const QString& text);

// Gives the item a role, a name and a description; a changed name or description is announced
// as such to a listening screen reader.
void describe(QGraphicsObject* item, QAccessible::Role role, const QString& name,
              const QString& description = {});
// A switch: a check box named `name`, checked when on.
void describe_switch(QGraphicsObject* item, const QString& name, bool on);
// Says the item is not for reading (an aim ghost, a decoration): it and everything under it.
void hide(QGraphicsObject* item);

// An invisible item that stands for a part of the screen with no item of its own. It covers
// `size` from its position, so a screen reader can show where it is; with a press action it is
// pressable from the screen reader (a column drops the next tile).
class Node : public Widget {
    Q_OBJECT

public:
    Node(QAccessible::Role role, const QString& name, QSizeF size, QGraphicsItem* parent = nullptr);
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    void set_press(std::function<void()> press) { _press = std::move(press); }
    bool pressable() const { return bool(_press); }
    void press();

private:
    std::function<void()> _press;
};

// Sets the name of a live item (a Node, a toast) to `text` and tells a listening screen reader.
void announce(QGraphicsObject* live, const QString& text);

// Everything the kit tells a screen reader (names, descriptions and states changed, what a drop
// did) also goes to the listener while one is set: a developer's log, a test. Qt itself sends
// such events on only while a screen reader is connected.
using Listener = std::function<void(QAccessibleEvent&)>;
void set_listener(Listener listener);

// The items the view exposes, in reading order (for tests and tools: the same list the
// screen reader gets).
QList<QGraphicsObject*> exposed_items(QGraphicsView* view);
// The exposed items directly under an exposed item.
QList<QGraphicsObject*> exposed_children(QGraphicsObject* item);

}  // namespace tilvana::a11y
