/*
 * Presents the items of a graphics scene to Qt's accessibility layer. Screens tag items through
 * describe, describe_switch, hide and announce, which store the facts as dynamic properties on the
 * items themselves. Once install has registered the factory, Qt gets an interface for each view
 * and each exposed item; these read the properties and walk the scene anew at every query, so
 * there is no second tree to keep in step. Changes go out through send, first to the listener and
 * then to Qt.
 */
#include "ui/accessible.h"

#include <QAccessibleWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace tilvana::a11y {

namespace {

// These property keys are the shared state between the functions that tag items and the interfaces
// that read them.
const char* const ROLE = "a11y_role";
const char* const NAME = "a11y_name";
const char* const DESCRIPTION = "a11y_description";
const char* const CHECKED = "a11y_checked";  // set on switches only
const char* const HIDDEN = "a11y_hidden";

// An item counts when it was given a role or is a Pressable. Others are passed over, but their
// children are still searched.
bool exposes_itself(QGraphicsObject* o) {
    return o && (o->property(ROLE).isValid() || qobject_cast<Pressable*>(o));
}

// collect stops at such an item, so its whole subtree disappears with it.
bool left_out(QGraphicsItem* item) {
    if (!item->isVisible()) return true;
    QGraphicsObject* o = item->toGraphicsObject();
    return o && o->property(HIDDEN).toBool();
}

// Depth first in drawing order, looking through the items that do not expose themselves. A
// visible Scrim takes the window's input: what was drawn before it lies under it and goes.
void collect(QGraphicsItem* item, QList<QGraphicsObject*>& out, bool top_level) {
    if (left_out(item)) return;
    QGraphicsObject* o = item->toGraphicsObject();
    // Clearing comes before the item itself is considered, so the Scrim and its contents are still
    // collected. The flag is passed down unchanged, so a Scrim nested in unexposed items clears
    // the list too, while exposed_children never does this.
    if (top_level && qobject_cast<Scrim*>(o)) out.clear();
    if (exposes_itself(o)) {
        out.append(o);
        return;
    }
    for (QGraphicsItem* child : item->childItems()) collect(child, out, top_level);
}

// Reading order and the rectangle reported on screen both rest on this, so they agree about where
// an item is.
QRectF scene_rect(QGraphicsObject* o) {
    if (auto* w = qobject_cast<Widget*>(o)) return w->mapRectToScene(w->box());
    return o->sceneBoundingRect();
}

void sort_for_reading(QList<QGraphicsObject*>& items) {
    // Rows by the top edge, a few pixels either way counting as the same row.
    constexpr qreal ROW_SLACK = 4;
    std::stable_sort(items.begin(), items.end(), [](QGraphicsObject* a, QGraphicsObject* b) {
        const QRectF ra = scene_rect(a), rb = scene_rect(b);
        if (std::abs(ra.top() - rb.top()) > ROW_SLACK) return ra.top() < rb.top();
        return ra.left() < rb.left();
    });
}

QGraphicsView* view_of(QGraphicsObject* o) {
    if (!o || !o->scene()) return nullptr;
    // With several views on one scene, the first one stands for all of them when positions,
    // windows and parents are worked out.
    const QList<QGraphicsView*> views = o->scene()->views();
    return views.isEmpty() ? nullptr : views.first();
}

// The fallback for items without an explicit name; other types give an empty string.
QString text_of(QGraphicsObject* o) {
    if (auto* b = qobject_cast<Button*>(o)) return b->text();
    if (auto* b = qobject_cast<IconButton*>(o)) return b->text();
    if (auto* l = qobject_cast<Label*>(o)) return l->text();
    return {};
}

Listener& listener() {
    static Listener l;
    return l;
}

void send(QAccessibleEvent& e) {
    // The listener runs before Qt is told, and an empty one is skipped.
    if (listener()) listener()(e);
    QAccessible::updateAccessibility(&e);
}

void notify(QGraphicsObject* o, QAccessible::Event event) {
    QAccessibleEvent e(o, event);
    send(e);
}

// One exposed item of a scene.
class ItemInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit ItemInterface(QGraphicsObject* o) : _o(o) {}

    bool isValid() const override { return !_o.isNull(); }
    QObject* object() const override { return _o; }
    QWindow* window() const override {
        QGraphicsView* v = view_of(_o);
        return v && v->window() ? v->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface* parent() const override {
        if (!_o) return nullptr;
        // Skips ancestors that are not exposed, mirroring how collect looks through them, so that
        // going up and going down give the same tree. An item with no exposed ancestor belongs to
        // the view.
        for (QGraphicsItem* up = _o->parentItem(); up; up = up->parentItem())
            if (QGraphicsObject* o = up->toGraphicsObject(); exposes_itself(o))
                return QAccessible::queryAccessibleInterface(o);
        QGraphicsView* v = view_of(_o);
        return v ? QAccessible::queryAccessibleInterface(v) : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        const QList<QGraphicsObject*> c = children();
        return index >= 0 && index < c.size() ? QAccessible::queryAccessibleInterface(c[index]) : nullptr;
    }
    int childCount() const override { return int(children().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // An object that is not in the list, or is not a graphics object at all, gives -1.
        return child ? int(children().indexOf(qobject_cast<QGraphicsObject*>(child->object()))) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QGraphicsObject* c : children())
            if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(c);
                i && i->rect().contains(x, y))
                return i;
        return nullptr;
    }

    QString text(QAccessible::Text t) const override {
        if (!_o) return {};
        switch (t) {
        case QAccessible::Name: {
            const QVariant name = _o->property(NAME);
            // A name that was set wins even when it is empty. The item's own text is used only
            // when no name was set, and only that text goes through spoken.
            return name.isValid() ? name.toString() : spoken(text_of(_o));
        }
        case QAccessible::Description:
            return _o->property(DESCRIPTION).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        QGraphicsView* v = view_of(_o);
        if (!v) return {};
        // The view's transform, including scroll and zoom, is applied first; a rotated item gets
        // the upright rectangle around it. What is left is moving the corner from the viewport to
        // the screen.
        const QRect in_view = v->mapFromScene(scene_rect(_o)).boundingRect();
        return QRect(v->viewport()->mapToGlobal(in_view.topLeft()), in_view.size());
    }

    QAccessible::Role role() const override {
        if (!_o) return QAccessible::NoRole;
        const QVariant r = _o->property(ROLE);
        // An exposed item without a role is a Pressable, hence the button.
        return r.isValid() ? QAccessible::Role(r.toInt()) : QAccessible::Button;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!_o) return s;
        if (!_o->isVisible()) s.invisible = true;
        if (!_o->isEnabled()) s.disabled = true;
        const QVariant checked = _o->property(CHECKED);
        // The presence of the property marks a switch and its value gives the position, so a
        // switch that is off still reports as checkable.
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        if (pressable()) s.focusable = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && pressable())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (!pressable()) return {};
        // A switch offers toggle and other pressable items offer press, though doAction accepts
        // either name for both.
        return {checked_known() ? toggleAction() : pressAction()};
    }
    void doAction(const QString& action) override {
        if (action != pressAction() && action != toggleAction()) return;
        if (auto* p = qobject_cast<Pressable*>(_o)) p->trigger();
        else if (auto* n = qobject_cast<Node*>(_o)) n->press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool pressable() const {
        if (qobject_cast<Pressable*>(_o)) return true;
        auto* n = qobject_cast<Node*>(_o);
        return n && n->pressable();
    }
    bool checked_known() const { return _o && _o->property(CHECKED).isValid(); }
    QList<QGraphicsObject*> children() const { return _o ? exposed_children(_o) : QList<QGraphicsObject*>{}; }

    // Becomes null when the item is destroyed, while a client may still hold this interface. The
    // queries then answer with null, empty or NoRole.
    QPointer<QGraphicsObject> _o;
};

// The view: the scene's exposed items stand in for the widgets it would otherwise list.
class ViewInterface : public QAccessibleWidget {
public:
    explicit ViewInterface(QGraphicsView* view) : QAccessibleWidget(view, QAccessible::Client) {}

    // The cast holds because the constructor accepts nothing but a QGraphicsView.
    QGraphicsView* view() const { return static_cast<QGraphicsView*>(widget()); }

    int childCount() const override { return int(exposed_items(view()).size()); }
    QAccessibleInterface* child(int index) const override {
        // The list is rebuilt and sorted for each query, so an index means something only until
        // the scene changes.
        const QList<QGraphicsObject*> items = exposed_items(view());
        return index >= 0 && index < items.size() ? QAccessible::queryAccessibleInterface(items[index])
                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(exposed_items(view()).indexOf(qobject_cast<QGraphicsObject*>(child->object())))
                     : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QGraphicsObject* o : exposed_items(view()))
            if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
                i && i->rect().contains(x, y))
                return i;
        return nullptr;
    }
};

// Qt owns the interface returned here. A null result leaves the object to Qt's other factories.
QAccessibleInterface* factory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<QGraphicsView*>(object)) return new ViewInterface(view);
    if (auto* o = qobject_cast<QGraphicsObject*>(object); exposes_itself(o)) return new ItemInterface(o);
    return nullptr;
}

void set_and_tell(QGraphicsObject* item, const char* key, const QString& value, QAccessible::Event event) {
    const QVariant old = item->property(key);
    // Stored before the event goes out, so a client that reads the value back in response gets the
    // new one. The first value is set silently: the item is being introduced, not changed.
    item->setProperty(key, value);
    if (old.isValid() && old.toString() != value) notify(item, event);
}

}  // namespace

void install() {
    // A static initialiser runs once, so calling install again does nothing.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

QString spoken(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Walks code points and not UTF-16 units, because most emoji take two units and half of one
    // has no useful category.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category cat = QChar::category(c);
        // The variation selector, the joiner and the skin tones are listed by value because their
        // categories are not among the two tested. "★ Play" loses the star here, and simplified
        // then removes the space it leaves, giving "Play".
        const bool decoration = cat == QChar::Symbol_Other || cat == QChar::Mark_Enclosing ||
                                c == 0xFE0F || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF);
        if (decoration) continue;
        out += QString::fromUcs4(&c, 1);
    }
    return out.simplified();
}

void describe(QGraphicsObject* item, QAccessible::Role role, const QString& name,
              const QString& description) {
    if (!item) return;
    // The role goes in first, so a listener told of a new name already sees the right role. A
    // change of role alone sends no event.
    item->setProperty(ROLE, int(role));
    set_and_tell(item, NAME, name, QAccessible::NameChanged);
    // An empty description is stored only to clear an earlier one; otherwise the property stays
    // unset.
    if (!description.isEmpty() || item->property(DESCRIPTION).isValid())
        set_and_tell(item, DESCRIPTION, description, QAccessible::DescriptionChanged);
}

void describe_switch(QGraphicsObject* item, const QString& name, bool on) {
    if (!item) return;
    describe(item, QAccessible::CheckBox, name);
    const QVariant old = item->property(CHECKED);
    item->setProperty(CHECKED, on);
    if (old.isValid() && old.toBool() != on) {
        QAccessible::State changed;
        // The event carries which state bits changed, not their new values, so this is true for
        // switching off as well. Clients read the position from state().
        changed.checked = true;
        QAccessibleStateChangeEvent e(item, changed);
        send(e);
    }
}

// Takes effect at the next query, for the item and everything under it; no event is sent.
void hide(QGraphicsObject* item) {
    if (item) item->setProperty(HIDDEN, true);
}

Node::Node(QAccessible::Role role, const QString& name, QSizeF size, QGraphicsItem* parent)
    : Widget(parent) {
    setFlag(ItemHasNoContents);
    // Draws nothing and lets mouse presses through to the items beneath, so it exists for
    // accessibility clients alone.
    setAcceptedMouseButtons(Qt::NoButton);
    set_size(size);
    describe(this, role, name);
}

void Node::press() {
    if (_press) {
        const auto press = _press;  // the press may rebuild the screen and delete this node
        press();
    }
}

void announce(QGraphicsObject* live, const QString& text) {
    if (!live) return;
    // Goes around set_and_tell, which would keep quiet about a first or an unchanged text.
    live->setProperty(NAME, text);
    // Said again even when the words repeat: it is news each time.
    notify(live, QAccessible::NameChanged);
}

// Replaces the previous listener; there is one for the whole process.
void set_listener(Listener l) { listener() = std::move(l); }

QList<QGraphicsObject*> exposed_items(QGraphicsView* view) {
    QList<QGraphicsObject*> out;
    if (!view || !view->scene()) return out;
    // Drawing order is needed here, since a Scrim drops whatever was collected before it. Sorting
    // for reading therefore waits until the list is complete.
    for (QGraphicsItem* item : view->scene()->items(Qt::AscendingOrder))
        if (!item->parentItem()) collect(item, out, true);
    sort_for_reading(out);
    return out;
}

QList<QGraphicsObject*> exposed_children(QGraphicsObject* item) {
    QList<QGraphicsObject*> out;
    if (!item) return out;
    // Unlike the view's list, this one stays in drawing order.
    for (QGraphicsItem* child : item->childItems()) collect(child, out, false);
    return out;
}

}  // namespace tilvana::a11y
