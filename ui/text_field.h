#pragma once
// A one-line text entry: centred text in the bold font, a muted placeholder while empty, a length
// limit, and entry from the keyboard or an input method (so Persian typing works as on a phone).
// A press gives it the focus; Enter accepts.

#include <QColor>
#include <QFont>
#include <QGraphicsObject>

#include "ui/widgets.h"

class QTimer;

namespace tilvana {

class TextField : public Widget {
    Q_OBJECT

public:
    TextField(QSizeF size, const QFont& font, const QString& placeholder, int max_length,
              QColor placeholder_color, QGraphicsItem* parent = nullptr);

    QString text() const { return _text; }
    void set_text(const QString& text);  // cut to max_length
    QString placeholder() const { return _placeholder; }
    int max_length() const { return _max_length; }
    QFont font() const { return _font; }
    QColor color() const { return _color; }
    void set_color(QColor color);
    // The input method's uncommitted text, shown after the committed text.
    QString preedit() const { return _preedit; }
    bool caret_visible() const { return _caret_on && hasFocus(); }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void text_edited(QString text);
    void accepted();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Appends as much of `s` as the length limit allows; returns whether anything changed.
    bool insert(const QString& s);
    bool erase_last();
    QString shown_text() const;
    QRectF caret_rect() const;

    QFont _font;
    QString _text, _preedit, _placeholder;
    int _max_length;
    QColor _color = Qt::white, _placeholder_color;
    QTimer* _blink;
    bool _caret_on = true;
};

// Code points of `s`, so that an emoji counts once towards a length limit.
int text_length(const QString& s);

}  // namespace tilvana
