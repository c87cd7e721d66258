/*
 * A single-line text field whose caret stays at the end of the committed text, so editing is
 * appending and erasing there. Keys and input method commits both go through insert, which filters
 * characters and applies the length limit, and user edits are announced by text_edited. Text still
 * being composed is held apart in _preedit and joined on only for display, until it is committed
 * or focus leaves. Painting and the caret lay out the shown text afresh with lay_line and must
 * place it by the same arithmetic.
 */
#include "ui/text_field.h"

#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace tilvana {

namespace {

constexpr int BLINK_MS = 530;
constexpr qreal SIDE_PAD = 10;
constexpr qreal CARET_WIDTH = 2;

// What typing may add: printable characters and the zero-width (non-)joiners Persian spelling
// uses; never line breaks, tabs or other control characters.
QString typeable(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        // The joiners are format characters and surrogate halves are not printable on their own,
        // so isPrint() would drop both; they are let in by name.
        if (c == QChar(0x200C) || c == QChar(0x200D) || c.isPrint() || c.isSurrogate()) out.append(c);
    }
    return out;
}

// The first `n` code points of `s`.
QString first_code_points(const QString& s, int n) {
    int i = 0;
    // A surrogate pair counts as one and is never split: for a letter, a pair and a letter, n = 2
    // returns three QChars. A lone surrogate counts as one as well.
    for (int count = 0; i < s.size() && count < n; ++count)
        i += (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return s.left(i);
}

struct Line {
    // The QTextLine refers into this layout, so the two have to be kept together.
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
    QTextLine line;
};

// Lays the text out on one line starting at x = 0, so callers can place it by width alone. Text
// from preedit_from onwards is underlined; -1 means no underline.
Line lay_line(const QString& text, const QFont& font, int preedit_from) {
    Line l;
    l.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption opt;
    opt.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // Without AlignAbsolute, left would mean the leading side, and right-to-left text would land
    // at the far end of the very wide line set below.
    opt.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    opt.setWrapMode(QTextOption::NoWrap);
    l.layout->setTextOption(opt);
    if (preedit_from >= 0 && preedit_from < text.size()) {
        QTextLayout::FormatRange range;
        range.start = preedit_from;
        range.length = int(text.size()) - preedit_from;
        range.format.setFontUnderline(true);
        l.layout->setFormats({range});
    }
    l.layout->beginLayout();
    l.line = l.layout->createLine();
    if (l.line.isValid()) {
        l.line.setLineWidth(1e6);
        l.width = l.line.naturalTextWidth();
    }
    l.layout->endLayout();
    return l;
}

}  // namespace

// Counts code points, by the same pairing rule as first_code_points, so that the limit and the cut
// agree.
int text_length(const QString& s) {
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

TextField::TextField(QSizeF size, const QFont& font, const QString& placeholder, int max_length,
                     QColor placeholder_color, QGraphicsItem* parent)
    : Widget(parent),
      _font(font),
      _placeholder(placeholder),
      _max_length(max_length),
      _placeholder_color(placeholder_color),
      _blink(new QTimer(this)) {
    setFlag(ItemIsFocusable);
    setFlag(ItemAcceptsInputMethod);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
    set_size(size);
    _blink->setInterval(BLINK_MS);
    // Repaints just the caret, with a pixel to spare around it for smoothed edges. The timer runs
    // only between focus in and focus out.
    connect(_blink, &QTimer::timeout, this, [this] {
        _caret_on = !_caret_on;
        update(caret_rect().adjusted(-1, -1, 1, 1));
    });
}

// Applies the same filter and limit as typing but emits no text_edited. A limit of 0 or less means
// none.
void TextField::set_text(const QString& text) {
    QString t = typeable(text);
    if (_max_length > 0) t = first_code_points(t, _max_length);
    if (t == _text) return;
    _text = t;
    update();
    // The input method may hold the old text and cursor position, so it is told to ask again.
    if (hasFocus() && qGuiApp) qGuiApp->inputMethod()->update(Qt::ImQueryInput);
}

void TextField::set_color(QColor color) {
    _color = color;
    update();
}

// Appends what fits and returns whether anything was added. With a limit of 10 and 8 code points
// present, a paste of 5 adds its first 2. The preedit is not counted until it is committed.
bool TextField::insert(const QString& s) {
    QString add = typeable(s);
    if (_max_length > 0) add = first_code_points(add, std::max(0, _max_length - text_length(_text)));
    if (add.isEmpty()) return false;
    _text += add;
    return true;
}

bool TextField::erase_last() {
    if (_text.isEmpty()) return false;
    int cut = 1;
    // Both halves of a surrogate pair go together, or half a character would remain.
    if (_text.size() >= 2 && _text.back().isLowSurrogate() && _text.at(_text.size() - 2).isHighSurrogate())
        cut = 2;
    _text.chop(cut);
    return true;
}

QString TextField::shown_text() const { return _text + _preedit; }

void TextField::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (qGuiApp) qGuiApp->inputMethod()->show();
    event->accept();
}

bool TextField::sceneEvent(QEvent* event) {
    if (event->type() == QEvent::TouchBegin) {
        setFocus(Qt::MouseFocusReason);
        if (qGuiApp) qGuiApp->inputMethod()->show();
    }
    return take_touch(event) || Widget::sceneEvent(event);
}

void TextField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Asks for composed text to be committed before listeners hear that the entry is finished.
        if (qGuiApp) qGuiApp->inputMethod()->commit();
        emit accepted();
        return;
    case Qt::Key_Backspace:
        if (erase_last()) {
            update();
            emit text_edited(_text);
        }
        return;
    default:
        break;
    }
    // Shortcuts and keys that carry no text are left for others to handle.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ||
        event->text().isEmpty()) {
        event->ignore();
        return;
    }
    if (insert(event->text())) {
        update();
        emit text_edited(_text);
    }
}

void TextField::inputMethodEvent(QInputMethodEvent* event) {
    bool changed = false;
    // The caret always sits at the end, so a replacement reaches back from there.
    if (event->replacementLength() > 0 && event->replacementStart() < 0) {
        const int n = std::min<int>(event->replacementLength(), -event->replacementStart());
        _text.chop(std::min<int>(n, int(_text.size())));
        changed = true;
    }
    // Runs after the replacement, so the room it freed counts towards the limit. insert() stands
    // first because || would skip it once changed is true.
    if (!event->commitString().isEmpty()) changed = insert(event->commitString()) || changed;
    _preedit = event->preeditString();
    update();
    if (changed) emit text_edited(_text);
    event->accept();
}

QVariant TextField::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImFont:
        return _font;
    case Qt::ImCursorRectangle:
        return caret_rect();
    case Qt::ImCursorPosition:
    // Cursor and anchor are equal, as there is no selection. The position leaves out the preedit,
    // matching the surrounding text below.
    case Qt::ImAnchorPosition:
        return int(_text.size());
    case Qt::ImSurroundingText:
        return _text;
    case Qt::ImCurrentSelection:
        return QString();
    case Qt::ImMaximumTextLength:
        return _max_length > 0 ? QVariant(_max_length) : QVariant();
    case Qt::ImHints:
        return int(inputMethodHints());
    default:
        return Widget::inputMethodQuery(query);
    }
}

void TextField::focusInEvent(QFocusEvent* event) {
    // The caret shows at once rather than after the first blink interval.
    _caret_on = true;
    _blink->start();
    update();
    Widget::focusInEvent(event);
}

void TextField::focusOutEvent(QFocusEvent* event) {
    _blink->stop();
    if (!_preedit.isEmpty()) {
        // What the input method was still composing is kept, as a phone keyboard does.
        if (insert(_preedit)) emit text_edited(_text);
        // Cleared even if the limit let nothing in, or the leftover would still be drawn as text.
        _preedit.clear();
    }
    update();
    Widget::focusOutEvent(event);
}

// The height comes from pixelSize(), which is -1 for a font set in points, so the field needs a
// font sized in pixels.
QRectF TextField::caret_rect() const {
    const QString shown = shown_text();
    const Line l = lay_line(shown, _font, -1);
    const qreal room = size().width() - 2 * SIDE_PAD;
    const bool rtl = shown.isRightToLeft();
    qreal x0 = (size().width() - l.width) / 2;
    // Keeps the typing end in view: a 240 wide text in a 200 wide field starts at -50 and ends at
    // 190, 10 short of the edge.
    if (l.width > room) x0 = rtl ? SIDE_PAD : size().width() - SIDE_PAD - l.width;
    qreal x = x0 + (rtl ? 0 : l.width);
    // Measured at the end of the committed text, so during composition the caret stands before the
    // preedit.
    if (l.line.isValid() && !shown.isEmpty()) x = x0 + l.line.cursorToX(int(_text.size()));
    if (shown.isEmpty()) x = size().width() / 2;
    const qreal h = std::min<qreal>(size().height() - 4, _font.pixelSize() * 1.25);
    return QRectF(x - CARET_WIDTH / 2, (size().height() - h) / 2, CARET_WIDTH, h);
}

void TextField::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setClipRect(box());
    const QString shown = shown_text();
    const bool empty = shown.isEmpty();
    const QString drawn = empty ? _placeholder : shown;
    // The underline starts where the committed text ends; a placeholder gets none.
    const Line l = lay_line(drawn, _font, empty ? -1 : int(_text.size()));
    if (l.line.isValid() && !drawn.isEmpty()) {
        const qreal room = size().width() - 2 * SIDE_PAD;
        const bool rtl = drawn.isRightToLeft();
        // Must match caret_rect(), or the caret would drift from the text. A placeholder stays
        // centred even when it is too long.
        qreal x = (size().width() - l.width) / 2;
        // A text longer than the field keeps its end (where typing goes) in view.
        if (!empty && l.width > room) x = rtl ? SIDE_PAD : size().width() - SIDE_PAD - l.width;
        const qreal y = (size().height() - l.line.height()) / 2;
        painter->setPen(empty ? _placeholder_color : _color);
        l.layout->draw(painter, QPointF(x, y));
    }
    if (caret_visible()) painter->fillRect(caret_rect(), _color);
}

}  // namespace tilvana
