// Pressing, touching, dragging, scrolling and typing on the kit's controls, with real events sent
// through a view.
#include <QInputMethodEvent>
#include <QPointer>
#include <QSignalSpy>

#include "ui_fixture.h"
#include "support/manual_motion.h"

namespace tilvana {
namespace {

using test::mouse_move;
using test::mouse_press;
using test::mouse_release;

// Counts the mouse presses that reach a widget (Qt replays unhandled touches as mouse presses).
class PressCounter : public QObject {
public:
    // The total since the filter was installed. Nothing resets it, so a test needs its own
    // counter.
    int presses = 0;
    // Returns false so the event goes on to the watched object: the filter watches without
    // changing what the widget receives.
    bool eventFilter(QObject*, QEvent* e) override {
        // The comparison adds 1 for a press and 0 for other events. The second press of a double
        // click has a type of its own in Qt and would not be counted.
        presses += e->type() == QEvent::MouseButtonPress;
        return false;
    }
};

// One button on the stage whose callback counts its runs. The scene owns the button through the
// root item, so the pointer is valid until the fixture's TearDown drops the scene, or until a test
// deletes the button.
class UiInput : public UiFixture {
protected:
    int runs = 0;
    Button* button = nullptr;

    // The stage has to come first: until it is built the root item is null and there is no view to
    // send events through.
    void SetUp() override {
        stage();
        button = ui.button("Play", 30, [this] { ++runs; }, {200, 80}, QColor(UI::BUTTON_BG), root);
        button->setPos(100, 100);  // covers (100, 100) .. (300, 180)
    }
};

TEST_F(UiInput, ButtonRunsOnAReleaseInsideAfterAPressInside) {
    // `act` plays a whole gesture on the view, from press to release, and `runs` is how often the
    // callback must have run by its end.
    struct Case {
        const char* name;
        std::function<void(QGraphicsView*)> act;
        int runs;
    };
    const Case cases[] = {
        {"click", [](QGraphicsView* v) { test::click_at(v, {200, 140}); }, 1},
        {"click on the label", [](QGraphicsView* v) { test::click_at(v, {200, 150}); }, 1},
        {"move inside", [](QGraphicsView* v) {
             mouse_press(v, {120, 110});
             mouse_move(v, {280, 170});
             mouse_release(v, {280, 170});
         }, 1},
        {"dragged off", [](QGraphicsView* v) { test::mouse_drag(v, {200, 140}, {400, 400}, 5); }, 0},
        {"dragged off and back", [](QGraphicsView* v) {
             mouse_press(v, {200, 140});
             mouse_move(v, {400, 400});
             mouse_move(v, {210, 150});
             mouse_release(v, {210, 150});
         }, 1},
        {"pressed outside, released inside", [](QGraphicsView* v) {
             mouse_press(v, {400, 400});
             mouse_release(v, {200, 140});
         }, 0},
        {"touch", [](QGraphicsView* v) { test::touch_tap_at(v, {200, 140}, 3); }, 1},
        {"touch dragged off", [](QGraphicsView* v) { test::touch_drag(v, {200, 140}, {400, 400}, 5, 1); }, 0},
        {"touch outside", [](QGraphicsView* v) { test::touch_tap_at(v, {400, 400}, 1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The button lives through the whole table, so the count starts again for each row.
        runs = 0;
        c.act(view.get());
        EXPECT_EQ(runs, c.runs);
        // A press left hanging would leak into the next row, so the button must be back at rest
        // after each gesture, whether or not it ran the callback.
        EXPECT_FALSE(button->pressed());
    }
}

// Follows the look through one press: lit while held inside, dark again once the pointer leaves,
// and lit a second time by hovering alone.
TEST_F(UiInput, PressedLookWhileHeldAndOnlyInside) {
    mouse_press(view.get(), {200, 140});
    EXPECT_TRUE(button->pressed());
    const BoxLook held = button->current_look();
    // Compares red, green and blue only, because rgb() drops the alpha. The shadow's alpha is
    // checked on its own below.
    EXPECT_EQ(held.bg.rgb(), UI::lighten(QColor(UI::BUTTON_BG), 0.12).rgb());
    EXPECT_EQ(held.shadow_size, 8);
    EXPECT_EQ(held.shadow.rgb(), UI::lighten(QColor(UI::BUTTON_BG), 0.3).rgb());
    // The tolerance is a little more than one step of an 8-bit alpha, 1/255 or about 0.004.
    EXPECT_NEAR(held.shadow.alphaF(), 0.35, 0.005);
    mouse_move(view.get(), {400, 400});
    EXPECT_FALSE(button->pressed());
    mouse_release(view.get(), {400, 400});
    // The pointer was let go outside, so neither the press nor a hover may still colour the
    // button.
    EXPECT_EQ(button->current_look().bg, QColor(UI::BUTTON_BG));

    // This move comes with no press before it, so what changes the look now is the hover. The
    // shadow grows to the same 8 as in a press.
    mouse_move(view.get(), {200, 140}, false);
    EXPECT_TRUE(button->hovered());
    EXPECT_EQ(button->current_look().shadow_size, 8);
    mouse_move(view.get(), {400, 400}, false);
    EXPECT_FALSE(button->hovered());
}

TEST_F(UiInput, TouchFollowsItsOwnIdAndIsNotReplayedAsAMouse) {
    PressCounter counter;
    view->viewport()->installEventFilter(&counter);
    QWidget* vp = view->viewport();
    // Touch points are given in the viewport's coordinates, while the test thinks in scene
    // coordinates.
    auto at = [&](QPointF p) { return test::to_viewport(view.get(), p); };

    // The sequence is a temporary that sends its event when the statement ends, so the press has
    // been delivered before the next line looks at the button.
    QTest::touchEvent(vp, test::touch_device()).press(7, at({200, 140}), vp);
    EXPECT_TRUE(button->pressed());
    // A second finger comes and goes on the same button: the press stays with the first.
    QTest::touchEvent(vp, test::touch_device()).stationary(7).press(8, at({280, 170}), vp);
    // A touch event describes the fingers still down as well as the one that changes, hence the
    // stationary point 7. Finger 8 lifts inside the button, which would count as a tap if the
    // button ignored ids.
    QTest::touchEvent(vp, test::touch_device()).stationary(7).release(8, at({280, 170}), vp);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(button->pressed());
    QTest::touchEvent(vp, test::touch_device()).release(7, at({210, 150}), vp);
    EXPECT_EQ(runs, 1);
    // Qt makes mouse events out of a touch that nobody accepts. A press counted here would mean
    // the button let the touch go, and one tap could then run the callback twice.
    EXPECT_EQ(counter.presses, 0);
    test::settle();
    // Checked again after settling, so a replay that arrives late would show up as a second run.
    EXPECT_EQ(runs, 1);
}

TEST_F(UiInput, CancelledPressesRunNothing) {
    mouse_press(view.get(), {200, 140});
    // Takes the mouse grab away in the middle of the press. The release that follows is inside the
    // button, yet it must not count, because the press it belonged to is over.
    button->ungrabMouse();
    mouse_release(view.get(), {200, 140});
    EXPECT_EQ(runs, 0);

    QWidget* vp = view->viewport();
    QTest::touchEvent(vp, test::touch_device()).press(1, test::to_viewport(view.get(), {200, 140}), vp);
    // The same for a touch: the finger is still down when the press is cancelled, and lifting it
    // on the button runs nothing.
    button->cancel_press();
    QTest::touchEvent(vp, test::touch_device()).release(1, test::to_viewport(view.get(), {200, 140}), vp);
    EXPECT_EQ(runs, 0);

    // A disabled button ignores both kinds of input. Enabling it again and getting exactly one run
    // shows that the zeros above came from the cancels and the disabling, not from a button that
    // had stopped working.
    button->set_enabled(false);
    test::click_at(view.get(), {200, 140});
    test::touch_tap_at(view.get(), {200, 140});
    EXPECT_EQ(runs, 0);
    button->set_enabled(true);
    test::click_at(view.get(), {200, 140});
    EXPECT_EQ(runs, 1);
}

TEST_F(UiInput, ACallbackMayDeleteItsOwnButton) {
    // Screens rebuild themselves from a press; the button goes away inside its own release.
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touch" : "mouse");
        // Declared before the button is made because the callback captures it by reference and
        // reads it when pressed. It turns null by itself when the button is destroyed, which is
        // what the test checks.
        QPointer<Button> b;
        b = ui.button("Rebuild", 30, [&] { delete b.data(); }, {200, 80}, QColor(UI::BUTTON_BG), root);
        // Covers (100, 300) to (300, 380), clear of the fixture's own button, which ends at y 180.
        // The tap at (200, 340) hits its middle.
        b->setPos(100, 300);
        b->setZValue(1);
        if (touch) test::touch_tap_at(view.get(), {200, 340}, 2);
        else test::click_at(view.get(), {200, 340});
        test::settle();
        EXPECT_TRUE(b.isNull());
        test::click_at(view.get(), {200, 140});  // the scene still works
    }
    // One run for each pass of the loop, from the click on the fixture's own button after the
    // other one was deleted.
    EXPECT_EQ(runs, 2);
}

TEST_F(UiInput, IconButtonTakesPressesAndTouches) {
    int hits = 0;
    auto* b = ui.icon_button("coin", "Shop", [&] { ++hits; }, {300, 90}, ui.panel_color(), {}, root);
    // Covers (100, 400) to (400, 490). The drag below starts at its middle and is released at y
    // 700, outside, so only the click and the tap count.
    b->setPos(100, 400);
    test::click(view.get(), b);
    test::touch_tap(view.get(), b, 4);
    test::mouse_drag(view.get(), {250, 445}, {250, 700}, 4);
    EXPECT_EQ(hits, 2);
}

TEST_F(UiInput, PanelsAndLabelsLetPressesThrough) {
    auto* cover = ui.panel(ui.panel_color(), 10, root);
    // From (50, 50) to (350, 250), over the whole button and above it in z order. If the panel
    // took mouse buttons or touches, neither press at (200, 140) would reach the button.
    cover->set_size({300, 200});
    cover->setPos(50, 50);
    cover->setZValue(5);
    auto* label = ui.label("over", 30, true, Qt::white, root);
    label->setPos(150, 110);
    label->setZValue(6);
    test::click_at(view.get(), {200, 140});
    test::touch_tap_at(view.get(), {200, 140});
    EXPECT_EQ(runs, 2);
}

// A scroll list full of buttons, for telling drags from taps. A row adds its number to `tapped`
// when it is pressed, so the list shows which rows ran and in what order.
class UiScroll : public UiFixture {
protected:
    // The list's clock and the animation timer move only when a test moves them.
    test::ManualMotion motion;
    // Declared after `motion`, since members are built in the order of declaration and this one
    // takes the clock from it. Only the list comes from this kit; the rows are made by the
    // fixture's `ui`.
    UI kit{store, i18n, QStringLiteral(":/assets"), {motion.clock(), SEED}};
    ScrollList* list = nullptr;
    std::vector<Button*> rows;
    QList<int> tapped;

    // A list at (100, 100) of 300 x 400 holding ten rows of 80 with 20 between them.
    void SetUp() override {
        stage();
        list = kit.scroll_list({300, 400}, root);
        list->setPos(100, 100);
        // Row i lies at content y from i * 100 to i * 100 + 80. With the list at scene y 100, a
        // scene point y shows content y - 100 + offset, the sum the cases below rest on.
        for (int i = 0; i < 10; ++i) {
            auto* row = ui.button(QString::number(i), 24, [this, i] { tapped << i; }, {300, 80},
                                  QColor(UI::BUTTON_BG), list->content());
            row->setPos(0, i * 100);
            rows.push_back(row);
        }
        // 1000 of content in a window of 400 leaves offsets from 0 to 600.
        list->set_content_height(1000);
    }
};

TEST_F(UiScroll, WheelScrollsWithinTheContent) {
    struct Step {
        int delta;
        qreal offset;
    };
    // The steps add up on one list. A delta of 120, one notch of a common wheel, moves 60 px: -120
    // gives 60, -240 gives 180, and 120 goes back to 120. 1200 would go 600 up from there and
    // stops at 0; -12000 stops at 600.
    const Step steps[] = {{-120, 60}, {-240, 180}, {120, 120}, {1200, 0}, {-12000, 600}, {-120, 600}};
    for (const Step& s : steps) {
        test::wheel(view.get(), {250, 300}, s.delta);
        EXPECT_EQ(list->offset(), s.offset) << "after " << s.delta;
    }
    EXPECT_EQ(list->visible_rect(), QRectF(0, 600, 300, 400));
    // Row 9 starts at content y 900, so at the far end it shows at scene y 400, the last row
    // inside the list.
    EXPECT_EQ(rows[9]->scenePos(), QPointF(100, 100 + 900 - 600));
}

TEST_F(UiScroll, DragsScrollByTheDistanceAndClamp) {
    struct Drag {
        bool touch;
        qreal from_y, to_y, offset;
    };
    // Each drag starts from the offset the one before left: 0 + 200 = 200, then 200 - 300 stops at
    // 0, 0 + 350 = 350, 350 + 350 stops at 600, and 600 - 100 = 500.
    const Drag drags[] = {
        {false, 450, 250, 200},   // starts on a row
        {false, 150, 450, 0},     // pulled past the top
        {true, 480, 130, 350},
        {true, 480, 130, 600},    // pushed past the bottom
        {false, 300, 400, 500},
    };
    for (const Drag& d : drags) {
        if (d.touch) test::touch_drag(view.get(), {250, d.from_y}, {250, d.to_y}, 10, 5);
        else test::mouse_drag(view.get(), {250, d.from_y}, {250, d.to_y}, 10);
        EXPECT_EQ(list->offset(), d.offset) << d.from_y << " -> " << d.to_y;
        // A quick release may set the list gliding. Stopping it here keeps that motion out of the
        // next drag's sum.
        list->stop_glide();
    }
    EXPECT_TRUE(tapped.isEmpty());  // none of those drags pressed a row
}

TEST_F(UiScroll, ADragOverARowDoesNotPressItButATapDoes) {
    test::mouse_drag(view.get(), {250, 140}, {250, 120}, 4);   // 20 px: a drag
    test::touch_drag(view.get(), {250, 240}, {250, 200}, 4, 2);
    EXPECT_TRUE(tapped.isEmpty());
    EXPECT_FALSE(rows[0]->pressed());
    // The two drags moved the content. Back at 0, the taps at y 140, 240 and 340 fall on content y
    // 40, 140 and 240, in rows 0, 1 and 2.
    list->scroll_to(0);
    test::mouse_drag(view.get(), {250, 140}, {250, 145}, 2);   // 5 px: still a tap
    test::click_at(view.get(), {250, 240});
    test::touch_tap_at(view.get(), {250, 340}, 3);
    EXPECT_EQ(tapped, (QList<int>{0, 1, 2}));
    // The 5 px of movement ran row 0 as a tap and left the list where it was.
    EXPECT_EQ(list->offset(), 0);
}

TEST_F(UiScroll, RowsScrolledOutOfTheViewportCannotBePressed) {
    // Row 2 now runs from scene y 0 to 80, above the list's top edge at 100, and row 3 from 100 to
    // 180.
    list->scroll_to(300);
    EXPECT_EQ(list->offset(), 300);
    test::click_at(view.get(), {250, 60});   // above the list, where row 2 now lies hidden
    test::click_at(view.get(), {250, 140});  // the first visible row
    EXPECT_EQ(tapped, QList<int>{3});
    // Nor are they drawn there.
    QImage shot(720, 1280, QImage::Format_ARGB32_Premultiplied);
    // Starts clear, so an alpha of 0 later means that nothing was painted at that point.
    shot.fill(Qt::transparent);
    {
        QPainter p(&shot);
        scene->render(&p);
    }
    EXPECT_EQ(shot.pixelColor(250, 60).alpha(), 0);
    // Content y 250 - 100 + 300 = 450, inside row 4, which runs from 400 to 480.
    EXPECT_EQ(shot.pixelColor(250, 250).rgb(), QColor(UI::BUTTON_BG).rgb());  // row 4
    list->scroll_to(-50);
    EXPECT_EQ(list->offset(), 0);
    list->scroll_to(5000);
    EXPECT_EQ(list->offset(), 600);
    // The offset is 600 at this moment. Shrinking the content must pull it back at once, without
    // waiting for the next scroll.
    list->set_content_height(200);  // shorter than the list: nothing to scroll
    EXPECT_EQ(list->offset(), 0);
    test::wheel(view.get(), {250, 300}, -120);
    EXPECT_EQ(list->offset(), 0);
}

// A drag up of `moves` steps of `step` pixels, `gap_ms` apart on the list's clock, from (250, 450),
// released `rest_ms` after the last move.
void drag_up(QGraphicsView* view, test::ManualMotion& motion, int moves, qreal step, qint64 gap_ms,
             qint64 rest_ms = 0) {
    // The clock passes before each move, so the list sees `step` pixels in `gap_ms`: 20 px in 8 ms
    // is 2500 px/s. The release is sent where the last move ended, so it adds no distance.
    mouse_press(view, {250, 450});
    for (int i = 1; i <= moves; ++i) {
        motion.pass(gap_ms);
        mouse_move(view, {250, 450 - i * step});
    }
    motion.pass(rest_ms);
    mouse_release(view, {250, 450 - moves * step});
}

TEST_F(UiScroll, AFlickGlidesOnAndStops) {
    // Each case drags from offset 0. 3 px in 8 ms is 375 px/s and glides; 1 px in 20 ms is 50 px/s
    // and does not. The third is as fast as the first, but its 150 ms of rest uses the speed up.
    struct Case {
        const char* what;
        int moves;
        qreal step;
        qint64 gap_ms, rest_ms;
        bool glides;
        qreal stops_from, stops_to;   // where the glide leaves the list
        qint64 still_at_ms, done_by_ms;  // gliding at the first, stopped by the second
    };
    // 2500 px/s would carry the content far past its end: the glide stops there. 375 px/s
    // loses 87% of its speed a second and ends below 12 px/s after about 1.7 s, some 180 px on.
    const Case cases[] = {
        {"fast", 8, 20, 8, 0, true, 600, 600, 200, 2000},
        {"slow", 8, 3, 8, 0, true, 24 + 160, 24 + 200, 1400, 2000},
        {"rested before the release", 8, 20, 8, 150, false, 160, 160, 0, 0},
        {"slower than a flick", 10, 1, 20, 0, false, 10, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->scroll_to(0);
        drag_up(view.get(), motion, c.moves, c.step, c.gap_ms, c.rest_ms);
        // The test's clock has not moved since the release, so a glide that has begun has not yet
        // added to the offset.
        EXPECT_EQ(list->offset(), c.moves * c.step);  // the drag itself follows the pointer
        ASSERT_EQ(list->gliding(), c.glides);
        if (!c.glides) continue;
        motion.run(c.still_at_ms);
        EXPECT_TRUE(list->gliding());
        EXPECT_GT(list->offset(), c.moves * c.step);
        // Runs the rest of the time up to `done_by_ms`, counted from the release: for the fast
        // case 200 ms and then 1800 more.
        motion.run(c.done_by_ms - c.still_at_ms);
        EXPECT_FALSE(list->gliding());
        EXPECT_GE(list->offset(), c.stops_from);
        EXPECT_LE(list->offset(), c.stops_to);
    }
}

TEST_F(UiScroll, APressStopsAGlideWhereItIs) {
    drag_up(view.get(), motion, 8, 20, 8);
    ASSERT_TRUE(list->gliding());
    motion.run(100);
    const qreal at = list->offset();
    EXPECT_GT(at, 160);
    // The press alone ends the glide. 500 ms with the pointer held down must not move the list,
    // and letting go must not start it again.
    mouse_press(view.get(), {250, 300});
    EXPECT_FALSE(list->gliding());
    motion.run(500);
    EXPECT_EQ(list->offset(), at);
    mouse_release(view.get(), {250, 300});
    EXPECT_FALSE(list->gliding());
    EXPECT_EQ(list->offset(), at);
}

// A field of at most 5 characters, clicked once so that each test starts with the focus and a
// caret in it.
class UiTextField : public UiFixture {
protected:
    TextField* field = nullptr;
    void SetUp() override {
        stage();
        field = ui.text_field({300, 60}, 28, "Nickname", 5, root);
        field->setPos(100, 100);
        test::click(view.get(), field);
    }
    // Sends what an input method sends: `commit` is final text and `preedit` the part still being
    // composed. The event is handled before sendEvent returns, so the field can be checked right
    // away.
    void ime(const QString& commit, const QString& preedit = {}) {
        QInputMethodEvent e(preedit, {});
        e.setCommitString(commit);
        // Input methods talk to the focused widget: the view, which hands on to the focus item.
        QApplication::sendEvent(view.get(), &e);
    }
};

TEST_F(UiTextField, PressFocusesAndKeysType) {
    // Asserted, not just expected: without the focus the keys below would go nowhere.
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(field->font().pixelSize(), 28);
    EXPECT_TRUE(field->font().bold());
    QSignalSpy edits(field, &TextField::text_edited);
    QTest::keyClicks(view->viewport(), "ab c");
    EXPECT_EQ(field->text(), "ab c");
    // One signal for each of the four keys, with the whole text so far as its argument.
    EXPECT_EQ(edits.size(), 4);
    EXPECT_EQ(edits.last().first().toString(), "ab c");
    QTest::keyClick(view->viewport(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "ab ");
    QTest::keyClick(view->viewport(), Qt::Key_Tab);
    // Tab puts no character into the text.
    EXPECT_EQ(field->text(), "ab ");
}

TEST_F(UiTextField, LengthIsLimited) {
    struct Case {
        QString typed, expected;
    };
    const Case cases[] = {
        {"abcdefgh", "abcde"},
        {QString::fromUtf8("علی\u200cرضا"), QString::fromUtf8("علی\u200cر")},  // the ZWNJ counts
        {QString::fromUtf8("🔥🔥🔥🔥🔥🔥"), QString::fromUtf8("🔥🔥🔥🔥🔥")},   // an emoji is one
    };
    for (const Case& c : cases) {
        // Emptied first, so the commit has the whole limit to itself. The same string then goes in
        // through set_text, which must cut it in the same way.
        field->set_text({});
        ime(c.typed);
        EXPECT_EQ(field->text(), c.expected);
        field->set_text(c.typed);
        EXPECT_EQ(field->text(), c.expected);
    }
    // An emoji like this takes two UTF-16 units, so the string has a size() of 3 but counts as 2.
    // Cutting by units could split a pair.
    EXPECT_EQ(text_length(QString::fromUtf8("🔥a")), 2);
}

TEST_F(UiTextField, InputMethodCommitsAndComposes) {
    QSignalSpy edits(field, &TextField::text_edited);
    ime(QString::fromUtf8("سل"));
    ime({}, QString::fromUtf8("ا"));
    // Text being composed is kept apart and does not enter text().
    EXPECT_EQ(field->text(), QString::fromUtf8("سل"));
    EXPECT_EQ(field->preedit(), QString::fromUtf8("ا"));
    ime(QString::fromUtf8("ام"));
    EXPECT_EQ(field->text(), QString::fromUtf8("سلام"));
    EXPECT_TRUE(field->preedit().isEmpty());
    // Two commits, two signals; the composing step between them sent none.
    EXPECT_EQ(edits.size(), 2);
    EXPECT_EQ(field->inputMethodQuery(Qt::ImSurroundingText).toString(), QString::fromUtf8("سلام"));
    EXPECT_EQ(field->inputMethodQuery(Qt::ImMaximumTextLength).toInt(), 5);
    EXPECT_TRUE(field->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST_F(UiTextField, CaretFollowsTheEndOfTheTextInItsDirection) {
    struct Case {
        QString text;
        int side;  // -1 left of the middle, 0 in the middle, 1 right of it
    };
    const Case cases[] = {{"", 0}, {"abc", 1}, {QString::fromUtf8("سلام"), -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        field->set_text(c.text);
        const QRectF caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
        // The field is 300 wide, so 150 is its middle. Centred text puts the caret right of the
        // middle for "abc" and left of it for Persian, whose end is on the left.
        const qreal from_middle = caret.center().x() - 150;
        if (c.side == 0) {
            EXPECT_NEAR(from_middle, 0, 1);
        } else {
            // Multiplying by the side makes both directions one check: 20 px left of the middle
            // with side -1 gives 20.
            EXPECT_GT(from_middle * c.side, 10);
        }
        EXPECT_TRUE(field->box().contains(caret));
    }
    EXPECT_TRUE(field->caret_visible());
    field->clearFocus();
    EXPECT_FALSE(field->caret_visible());
}

TEST_F(UiTextField, EnterAccepts) {
    QSignalSpy accepted(field, &TextField::accepted);
    QTest::keyClicks(view->viewport(), "neo");
    QTest::keyClick(view->viewport(), Qt::Key_Return);
    // Qt has two codes, Key_Return for the main key and Key_Enter for the keypad. Both accept, and
    // the text stays.
    QTest::keyClick(view->viewport(), Qt::Key_Enter);
    EXPECT_EQ(accepted.size(), 2);
    EXPECT_EQ(field->text(), "neo");
}

TEST_F(UiTextField, PlaceholderIsMutedAndOnlyWhileEmpty) {
    auto muted_pixels = [&] {
        const QImage img = render_item(field, field->box());
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Counts nearly opaque pixels whose red and blue are within 5 of the muted colour,
                // which leaves out the blended edges of the letters.
                n += c.alpha() > 200 && std::abs(c.red() - 0x8b) < 6 && std::abs(c.blue() - 0xb0) < 6;
            }
        return n;
    };
    field->clearFocus();  // no caret in the pictures
    EXPECT_GT(muted_pixels(), 0);
    field->set_text("W");
    EXPECT_EQ(muted_pixels(), 0);
    field->set_text({});
    EXPECT_GT(muted_pixels(), 0);
}

}  // namespace
}  // namespace tilvana
