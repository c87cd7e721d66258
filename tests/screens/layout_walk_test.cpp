// Every screen of the table, at phone sizes from small to large (one to one, and a desktop window
// at the scale the game gives it), in both languages, for a new player and for one with a long
// history: nothing a player can press sits outside the window or on top of another control, no
// text is cut or drawn under the readable floor, and nothing spills out of a scrolling column.
// A failure names the screen, the window, the language, the profile and the items involved.

#include <gtest/gtest.h>

#include <QDate>
#include <QSignalSpy>
#include <QStringList>

#include <algorithm>
#include <ostream>
#include <vector>

#include "screens/board_screen.h"
#include "screens/fal_screen.h"
#include "screens/game/board_view.h"
#include "screens/game/game_screen.h"
#include "screens/game/overlays.h"
#include "screens/shop_screen.h"
#include "ui/kit.h"
#include "shell_fixture.h"

namespace tilvana {
namespace {

// Half a pixel of slack: fractional layouts round, and touching edges are not an overlap.
constexpr qreal TOLERANCE = 0.5;

enum class Profile { FRESH, RICH };

struct WalkCase {
    QSize size;
    const char* lang;
    Profile profile;
    bool scaled = false;  // at the scale the game gives the window, not one to one
    bool large_text = false;  // every text 1.25 times its size
};

std::string case_name(const ::testing::TestParamInfo<WalkCase>& info) {
    const WalkCase& c = info.param;
    return std::string(c.lang) + "_" + std::to_string(c.size.width()) + "x" +
           std::to_string(c.size.height()) + (c.scaled ? "_scaled" : "") +
           (c.profile == Profile::RICH ? "_rich" : "_fresh") + (c.large_text ? "_large_text" : "");
}

QString rect_text(const QRectF& r) {
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(r.x(), 0, 'f', 1)
        .arg(r.y(), 0, 'f', 1)
        .arg(r.width(), 0, 'f', 1)
        .arg(r.height(), 0, 'f', 1);
}

QRectF own_rect(const QGraphicsItem* item) {
    if (const auto* w = dynamic_cast<const Widget*>(item)) return w->box();
    return item->boundingRect();
}

// Where a label's text actually falls inside its box (alignment is visual in this kit), on one
// line or wrapped; the box itself may be wider than the text, as the centred title's is.
QRectF text_rect(const Label* label) {
    const QRectF box = label->box();
    const QSizeF t = label->text_size();
    qreal x = 0;
    if (label->alignment() & Qt::AlignHCenter) x = (box.width() - t.width()) / 2;
    else if (label->alignment() & Qt::AlignRight) x = box.width() - t.width();
    return QRectF(x, box.top(), t.width(), box.height());
}

// The drawn extent of an item for the overflow check.
QRectF drawn_rect(const QGraphicsItem* item) {
    if (const auto* l = dynamic_cast<const Label*>(item)) return text_rect(l);
    return own_rect(item);
}

bool shown(const QGraphicsItem* item) {
    return item->isVisible() && item->effectiveOpacity() > 0.01;
}

QString describe(const QGraphicsItem* item) {
    const auto* obj = dynamic_cast<const QObject*>(item);
    QString kind = obj ? QString::fromLatin1(obj->metaObject()->className()) : QStringLiteral("item");
    kind.remove(QStringLiteral("tilvana::"));
    if (obj && !obj->objectName().isEmpty()) kind += u'#' + obj->objectName();
    QString text;
    if (const auto* b = dynamic_cast<const Button*>(item)) text = b->text();
    else if (const auto* ib = dynamic_cast<const IconButton*>(item)) text = ib->text();
    else if (const auto* f = dynamic_cast<const TextField*>(item)) text = f->text().isEmpty() ? f->placeholder() : f->text();
    else if (const auto* l = dynamic_cast<const Label*>(item)) text = l->text();
    if (!text.isEmpty()) kind += QStringLiteral(" \"%1\"").arg(text);
    return kind + u' ' + rect_text(item->mapRectToScene(own_rect(item)));
}

// The scrolling columns that hold an item, innermost first (an item is never its own holder).
std::vector<const ScrollList*> holders(const QGraphicsItem* item) {
    std::vector<const ScrollList*> out;
    for (const QGraphicsItem* p = item->parentItem(); p; p = p->parentItem())
        if (const auto* list = dynamic_cast<const ScrollList*>(p)) out.push_back(list);
    return out;
}

struct Control {
    const QGraphicsItem* item;
    QRectF rect;     // in the scene, as laid out
    QRectF visible;  // the part no scrolling column clips away
    const ScrollList* list;  // the innermost column holding it, or null
};

std::vector<Control> interactive_controls(QGraphicsItem* root) {
    std::vector<const QGraphicsItem*> items;
    for (auto* p : test::find_all<Pressable>(root)) items.push_back(p);
    for (auto* f : test::find_all<TextField>(root)) items.push_back(f);
    for (auto* s : test::find_all<ScrollList>(root)) items.push_back(s);

    std::vector<Control> out;
    for (const QGraphicsItem* item : items) {
        if (!item->isVisible()) continue;
        Control c{item, item->mapRectToScene(own_rect(item)), {}, nullptr};
        c.visible = c.rect;
        const auto lists = holders(item);
        for (const ScrollList* list : lists) c.visible &= list->mapRectToScene(list->box());
        if (!lists.empty()) c.list = lists.front();
        out.push_back(c);
    }
    return out;
}

bool overlaps(const QRectF& a, const QRectF& b) {
    const QRectF i = a & b;
    return i.width() > TOLERANCE && i.height() > TOLERANCE;
}

// Lets gtest name a case in its messages instead of dumping its bytes.
void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.lang << ' ' << c.size.width() << 'x' << c.size.height()
        << (c.profile == Profile::RICH ? " rich" : " fresh");
}

class WalkFixture : public test::ShellFixture {
protected:
    // A player of long standing: big numbers, every list full, every optional piece shown.
    void make_rich(Services& s) {
        Store& st = s.store;
        const QDate today = clock.now().date();
        st.first_run = false;
        st.coins = 123456;
        st.streak_count = 12;
        st.streak_last = today.addDays(-1).toString(Qt::ISODate);
        st.best_score = 987654;
        st.games_played = 321;
        st.achievements = test::every_achievement_id();
        st.top_scores.clear();
        for (int i = 0; i < 10; ++i) {
            // Dates over the year, so every length of month name turns up.
            st.top_scores.append({987654 - i * 76543, today.addDays(-37 * i).toString(Qt::ISODate)});
        }
        st.daily_best.insert(clock.today_key(), 45678);
        st.pending_scores.set(QStringLiteral("endless"), 987654);
        st.notify_on = true;
        st.notify_hour = 21;
        st.nickname = QStringLiteral("Shahrzad_the_Great");
        st.inventory.insert(item_id(Missions::SWAP_ITEM), 3);
        // The day's gift is already taken, so the coins stay as set.
        st.fal_last_date = clock.today_key();

        st.mission_history.clear();
        for (int k = Missions::HISTORY_DAYS; k >= 1; --k) {
            const QString key = today.addDays(-k).toString(QStringLiteral("yyyyMMdd"));
            MissionDay day{key, 0, 0, {}};
            int i = 0;
            for (const Mission& m : Missions::draw(key)) {
                const bool done = (k + i) % 3 != 0;
                day.items.append({m.id, m.target, done ? m.target : m.target / 2, done});
                day.done += done ? 1 : 0;
                ++i;
            }
            day.total = day.items.size();
            st.mission_history.append(day);
        }

        s.missions.ensure_today();
        QList<Mission>& list = st.missions.list;
        for (qsizetype i = 0; i < list.size(); ++i) {
            list[i].progress = i == 0 ? list[i].target : (i == 1 ? list[i].target * 2 / 3 : 0);
            list[i].done = i == 0;
        }
        s.online.last_rank = 1234;
        s.online.nickname = st.nickname;
    }

    void arrange(const WalkCase& c) {
        window_size = c.size;
        if (c.scaled) scale.reset();
        Services& s = make_services();
        ASSERT_TRUE(s.i18n.set_locale(QString::fromLatin1(c.lang)));
        if (c.profile == Profile::RICH) make_rich(s);
        s.store.large_text = c.large_text;
        launch();
        ASSERT_EQ(QSizeF(view()->viewport()->size()), QSizeF(c.size));
        // Wider than a phone, the screen keeps a phone's shape in the middle of the window.
        const QSizeF layout = QSizeF(c.size) / shell->scale();
        const QRectF column = shell->column();
        EXPECT_LE(column.width(), layout.height() * Shell::PHONE_MAX_ASPECT + TOLERANCE);
        EXPECT_EQ(column.height(), layout.height());
        EXPECT_NEAR(column.center().x(), layout.width() / 2, 1);
        EXPECT_EQ(services->ui.vp(), column.size());
    }

    // Everything wrong with the screen shown now, one line per fault.
    // `root` narrows the walk to what a layer over the screen holds; by default the whole screen.
    QStringList walk(const QString& where, QGraphicsItem* root = nullptr) const {
        QStringList faults;
        auto fault = [&](const QString& what) { faults << where + u' ' + what; };
        if (!root) root = current();
        // The screen's column: the whole window, or its middle in a landscape one.
        const QRectF window =
            shell->column().adjusted(-TOLERANCE, -TOLERANCE, TOLERANCE, TOLERANCE);

        const std::vector<Control> controls = interactive_controls(root);
        for (const Control& c : controls) {
            if (c.visible.isEmpty()) continue;  // scrolled out of view; the column is checked
            if (!window.contains(c.visible))
                fault(QStringLiteral("outside the window: ") + describe(c.item));
        }
        for (std::size_t i = 0; i < controls.size(); ++i) {
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const Control& a = controls[i];
                const Control& b = controls[j];
                if (a.item->isAncestorOf(b.item) || b.item->isAncestorOf(a.item)) continue;
                // Rows of one column clash wherever it is scrolled; anything else only where
                // both can be seen.
                const bool same_column = a.list && a.list == b.list;
                if (overlaps(same_column ? a.rect : a.visible, same_column ? b.rect : b.visible))
                    fault(QStringLiteral("controls overlap: ") + describe(a.item) + QStringLiteral(" and ") +
                          describe(b.item));
            }
        }

        for (const Label* l : test::find_all<Label>(root)) {
            if (!shown(l) || l->text().isEmpty()) continue;
            if (l->font().pixelSize() < UI::MIN_FONT_SIZE)
                fault(QStringLiteral("text under the readable floor: ") + describe(l) +
                      QStringLiteral(" at %1 px").arg(l->font().pixelSize()));
            if (!l->text_fits()) {
                fault(QStringLiteral("text cut: ") + describe(l) +
                      QStringLiteral(" needs %1x%2 at %3 px")
                          .arg(l->text_size().width(), 0, 'f', 1)
                          .arg(l->text_size().height(), 0, 'f', 1)
                          .arg(l->font().pixelSize()));
            }
            const QRectF t = l->mapRectToScene(text_rect(l));
            if (t.left() < window.left() || t.right() > window.right())
                fault(QStringLiteral("text beyond the window's side: ") + describe(l) +
                      QStringLiteral(" text at ") + rect_text(t));
        }

        for (const ScrollList* list : test::find_all<ScrollList>(root)) {
            if (!list->isVisible()) continue;
            // Content can be scrolled to from 0 to its height (or the column's, if taller).
            const qreal reach = std::max(list->content_height(), list->size().height());
            std::vector<QGraphicsItem*> inside = test::find_all<QGraphicsItem>(list->content());
            for (const QGraphicsItem* item : inside) {
                if (item == list->content() || !shown(item)) continue;
                if (dynamic_cast<const Label*>(item) && static_cast<const Label*>(item)->text().isEmpty())
                    continue;
                const QRectF across = list->mapRectFromItem(item, drawn_rect(item));
                if (across.left() < -TOLERANCE || across.right() > list->size().width() + TOLERANCE)
                    fault(QStringLiteral("wider than its column ") + describe(list) + QStringLiteral(": ") +
                          describe(item));
                const QRectF down = list->content()->mapRectFromItem(item, own_rect(item));
                if (down.top() < -TOLERANCE || down.bottom() > reach + TOLERANCE)
                    fault(QStringLiteral("out of scrolling reach of ") + describe(list) +
                          QStringLiteral(" (content height %1): ").arg(list->content_height()) +
                          describe(item));
            }
        }
        return faults;
    }
};

class LayoutWalk : public WalkFixture, public ::testing::WithParamInterface<WalkCase> {
protected:
    // What a screen shows besides its first build: the fal screen's poem card (alone on its
    // layer, which covers the rest), the shop's looks tab, and a full global board.
    QStringList walk_other_states(const QString& name, const QString& where) {
        QStringList faults;
        if (auto* fal = current_as<FalScreen>()) {
            if (!fal->open_today() && !fal->open_first_collected()) return faults;
            EXPECT_TRUE(wait_until([fal] { return fal->card()->scale() == 1.0; }));
            faults << walk(where + QStringLiteral(" card"), fal->card_layer());
        }
        if (auto* shop = current_as<ShopScreen>()) {
            test::click(view(), shop->tab_button(ShopScreen::Tab::LOOKS));
            EXPECT_EQ(shop->tab(), ShopScreen::Tab::LOOKS) << name.toStdString();
            faults << walk(where + QStringLiteral(" looks"));
        }
        if (auto* game = current_as<GameScreen>()) faults << walk_game_overlays(*game, where);
        if (current_as<BoardScreen>()) {
            settle_network();
            BoardReply board{true, {}, std::nullopt};
            const QStringList names = {QStringLiteral("Shahrzad_the_Great"),
                                       QStringLiteral("نیلوفر\u200Cآبی_بی‌پایان"),
                                       QStringLiteral("ABCDEFGHIJKLMNOPQR")};
            for (int rank = 1; rank <= 12; ++rank) {
                board.top.append(BoardEntry{rank, names[rank % names.size()], 9876543 - rank * 1000});
            }
            emit services->online.board_result(board);
            faults << walk(where + QStringLiteral(" rows"));
        }
        return faults;
    }

    // The play screen's overlays against what a player needs to make the next drop: three toasts
    // at once (the level and two achievements) stay off the board, the next tile and undo; then
    // the game-over card holds every line apart from the others.
    QStringList walk_game_overlays(GameScreen& game, const QString& where) {
        QStringList faults;
        auto fault = [&](const QString& what) { faults << where + u' ' + what; };
        Overlays& overlays = game.overlays();
        I18n& i18n = services->i18n;
        overlays.toast(i18n.t(u"ach_unlocked", {i18n.t(u"ach_merge1")}));
        overlays.toast(i18n.t(u"ach_unlocked", {i18n.t(u"ach_chain3")}));
        overlays.toast(i18n.t(u"level", {i18n.digits(2)}));
        BoardView& view = game.view();
        std::vector<const QGraphicsItem*> needed{view.next_tile()};
        if (view.undo_button()) needed.push_back(view.undo_button());
        // Under the board, the undo button stays clear of the next tile and of its title.
        if (const Button* undo = view.undo_button()) {
            std::vector<const QGraphicsItem*> beside{view.next_tile()};
            for (const Label* l : test::find_all<Label>(&game))
                if (l->text() == i18n.t(u"next")) beside.push_back(l);
            for (const QGraphicsItem* item : beside) {
                const auto* l = dynamic_cast<const Label*>(item);
                const QRectF r = l ? l->mapRectToScene(text_rect(l)) : item->sceneBoundingRect();
                if (overlaps(undo->sceneBoundingRect(), r))
                    fault(QStringLiteral("undo on ") + describe(item) + QStringLiteral(": ") + describe(undo));
            }
        }
        const QRectF board = game.mapRectToScene(view.board_rect());
        for (const Panel* toast : overlays.toasts()) {
            const QRectF t = toast->sceneBoundingRect();
            if (overlaps(t, board)) fault(QStringLiteral("toast on the board: ") + describe(toast));
            for (const QGraphicsItem* item : needed)
                if (overlaps(t, item->sceneBoundingRect()))
                    fault(QStringLiteral("toast on ") + describe(item) + QStringLiteral(": ") + describe(toast));
        }
        faults << walk(where + QStringLiteral(" toasts"));

        overlays.build_over_panel();
        QGraphicsItem* card = nullptr;
        for (QGraphicsItem* item : overlays.over_panel()->childItems())
            if (auto* o = dynamic_cast<QObject*>(item); o && o->objectName() == u"over_card") card = item;
        if (!card) {
            fault(QStringLiteral("the game-over panel has no card"));
            return faults;
        }
        const QRectF card_rect = card->sceneBoundingRect();
        std::vector<const QGraphicsItem*> pieces;
        for (const Label* l : test::find_all<Label>(card))
            if (shown(l) && !l->text().isEmpty() && !dynamic_cast<const Pressable*>(l->parentItem())) pieces.push_back(l);
        for (const Pressable* p : test::find_all<Pressable>(card)) pieces.push_back(p);
        const auto extent = [](const QGraphicsItem* item) {
            if (const auto* l = dynamic_cast<const Label*>(item)) return l->mapRectToScene(text_rect(l));
            return item->mapRectToScene(own_rect(item));
        };
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!card_rect.adjusted(-TOLERANCE, -TOLERANCE, TOLERANCE, TOLERANCE).contains(extent(pieces[i])))
                fault(QStringLiteral("outside the game-over card: ") + describe(pieces[i]));
            for (std::size_t j = i + 1; j < pieces.size(); ++j)
                if (overlaps(extent(pieces[i]), extent(pieces[j])))
                    fault(QStringLiteral("game-over lines overlap: ") + describe(pieces[i]) +
                          QStringLiteral(" and ") + describe(pieces[j]));
        }
        faults << walk(where + QStringLiteral(" game over"), overlays.over_panel());
        return faults;
    }
};

TEST_P(LayoutWalk, EveryScreenFitsTheWindowWithoutOverlapOrCutText) {
    const WalkCase& c = GetParam();
    arrange(c);
    ASSERT_FALSE(HasFatalFailure());
    const QList<ScreenId> ids = shell->table().keys();
    ASSERT_FALSE(ids.isEmpty());

    QStringList faults;
    for (const ScreenId id : ids) {
        const QString name = screen_name(id);
        show(id);
        ASSERT_EQ(shell->current_name, id);
        const QString where = QStringLiteral("[%1 %2x%3 %4 %5]")
                                  .arg(name)
                                  .arg(c.size.width())
                                  .arg(c.size.height())
                                  .arg(QString::fromLatin1(c.lang),
                                       c.profile == Profile::RICH ? QStringLiteral("rich")
                                                                  : QStringLiteral("fresh"));
        // A screen with nothing to press or read has not been built at all.
        EXPECT_FALSE(interactive_controls(current()).empty()) << where.toStdString();
        faults << walk(where);
        faults << walk_other_states(name, where);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " layout faults:\n"
                                  << faults.join(u'\n').toStdString();
}

std::vector<WalkCase> walk_cases() {
    std::vector<WalkCase> out;
    for (const QSize size : {QSize(360, 640), QSize(720, 1280), QSize(1080, 1920), QSize(1440, 2560)})
        for (const char* lang : {"fa", "en"})
            for (const Profile p : {Profile::FRESH, Profile::RICH}) out.push_back({size, lang, p});
    // Landscape windows: a desktop's, one to one, and a large one at the scale the game gives it.
    for (const QSize size : {QSize(1280, 800), QSize(2560, 1440)})
        for (const char* lang : {"fa", "en"})
            for (const Profile p : {Profile::FRESH, Profile::RICH})
                out.push_back({size, lang, p, size.width() > 2000});
    // A desktop window: drawn at 1.75, a layout of 405 x 720.
    for (const char* lang : {"fa", "en"})
        for (const Profile p : {Profile::FRESH, Profile::RICH})
            out.push_back({QSize(708, 1260), lang, p, true});
    // Larger text, on the smallest phone and on a large one.
    for (const QSize size : {QSize(360, 640), QSize(1440, 2560)})
        for (const char* lang : {"fa", "en"})
            for (const Profile p : {Profile::FRESH, Profile::RICH})
                out.push_back({size, lang, p, false, true});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutWalk, ::testing::ValuesIn(walk_cases()), case_name);

// What a screen shows, as laid out: the kind, text and place of every text and control. Places
// add up positions only, so looping scale animations (the Play pulse) do not count as changes.
QStringList layout_of(QGraphicsItem* root) {
    QStringList out;
    std::vector<QGraphicsItem*> items;
    for (auto* l : test::find_all<Label>(root)) items.push_back(l);
    for (auto* p : test::find_all<Pressable>(root)) items.push_back(p);
    for (auto* f : test::find_all<TextField>(root)) items.push_back(f);
    for (auto* s : test::find_all<ScrollList>(root)) items.push_back(s);
    for (QGraphicsItem* item : items) {
        if (!item->isVisible()) continue;
        QPointF at;
        for (const QGraphicsItem* p = item; p && p != root; p = p->parentItem()) at += p->pos();
        QString line = describe(item);
        line.truncate(line.lastIndexOf(u'('));
        const QRectF r(at, own_rect(item).size());
        out << line + QStringLiteral("(%1,%2 %3x%4)")
                          .arg(qRound(r.x()))
                          .arg(qRound(r.y()))
                          .arg(qRound(r.width()))
                          .arg(qRound(r.height()));
    }
    return out;
}

class Relayout : public test::ShellFixture {};

TEST_F(Relayout, ASizeChangeRebuildsEveryScreenInPlaceForTheNewSize) {
    launch();
    const QSize before(720, 1280), after(1080, 1920);
    for (const ScreenId id : shell->table().keys()) {
        SCOPED_TRACE(screen_name(id).toStdString());
        resize(before);
        show(id);
        Screen* screen = current();
        const QStringList old_layout = layout_of(screen);
        QSignalSpy shown_spy(shell.get(), &Shell::screen_shown);

        resize(after);
        // A screen that asks the server again on a size change shows the answer in both.
        settle_network();
        EXPECT_EQ(current(), screen);
        EXPECT_EQ(shell->current_name, id);
        EXPECT_EQ(shown_spy.count(), 0);
        EXPECT_EQ(services->ui.vp(), QSizeF(after));
        const QStringList relaid = layout_of(screen);
        EXPECT_NE(relaid, old_layout);

        // The same as a screen built afresh at the new size: nothing stale, nothing twice.
        show(id);
        settle_network();
        const QStringList fresh = layout_of(current());
        EXPECT_EQ(relaid, fresh) << "after the size change:\n"
                                 << relaid.join(u'\n').toStdString() << "\nbuilt afresh:\n"
                                 << fresh.join(u'\n').toStdString();
    }
}

// A screen with one of each fault the walk looks for, and one near miss it must let pass: a
// walk that finds nothing here would let the real screens through unchecked.
class PlantedFaults : public Screen {
public:
    using Screen::Screen;
    void start() override {
        UI& ui = services.ui;
        const qreal W = ui.vp().width();
        auto button = [&](const QString& text, QPointF at, QGraphicsItem* parent) {
            Button* b = ui.button(text, 16, [] {}, QSizeF(120, 48), QColor(UI::BUTTON_BG), parent);
            b->setPos(at);
            return b;
        };
        button(QStringLiteral("first"), {20, 20}, this);
        button(QStringLiteral("second"), {100, 40}, this);
        button(QStringLiteral("edge"), {W - 60, 120}, this);
        Label* cut = ui.label(QStringLiteral("a text far too long for its box"), 20, true, Qt::white, this);
        cut->set_size(QSizeF(60, 30));
        cut->setPos(20, 200);
        // Only a label made past the kit can be this small.
        auto* tiny = new Label(QStringLiteral("fine print"), ui.font(9), Qt::white, this);
        tiny->setPos(200, 200);
        Label* floor = ui.label(QStringLiteral("just readable"), 11, true, Qt::white, this);
        floor->setPos(200, 240);

        ScrollList* list = ui.scroll_list(QSizeF(200, 200), this);
        list->setPos(20, 300);
        Label* wide = ui.label(QStringLiteral("wider than the column, much wider"), 20, true, Qt::white,
                               list->content());
        wide->set_alignment(Qt::AlignLeft | Qt::AlignVCenter);
        wide->setPos(0, 10);
        button(QStringLiteral("unreachable"), {10, 400}, list->content());
        // Scrolled out of view under the button below the column: clipped, so no clash.
        button(QStringLiteral("hidden row"), {10, 210}, list->content());
        list->set_content_height(260);
        button(QStringLiteral("below"), {20, 510}, this);
    }
};

TEST_F(WalkFixture, TheWalkReportsEveryKindOfFaultAndOnlyThose) {
    // In the settings screen's place.
    table.insert(ScreenId::settings,
                 [](Services& s) { return std::make_unique<PlantedFaults>(s); });
    launch();
    show(ScreenId::settings);
    const QStringList faults = walk(QStringLiteral("[planted]"));
    const QString all = faults.join(u'\n');
    struct Expected {
        const char* fault;
        const char* names;  // every text that the line must name
    };
    const Expected expected[] = {
        {"controls overlap", "\"first\"|\"second\""},
        {"outside the window", "\"edge\""},
        {"text cut", "\"a text far too long for its box\""},
        {"wider than its column", "\"wider than the column, much wider\""},
        {"out of scrolling reach", "\"unreachable\""},
        {"text under the readable floor", "\"fine print\"|at 9 px"},
    };
    for (const Expected& e : expected) {
        const QStringList lines = faults.filter(QString::fromLatin1(e.fault));
        const QStringList names = QString::fromLatin1(e.names).split(u'|');
        const bool found = std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return std::all_of(names.cbegin(), names.cend(),
                               [&](const QString& n) { return line.contains(n); });
        });
        EXPECT_TRUE(found) << e.fault << " " << e.names << " not in:\n" << all.toStdString();
    }
    EXPECT_FALSE(all.contains(QStringLiteral("\"hidden row\""))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("\"below\""))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("\"just readable\""))) << all.toStdString();
}

}  // namespace
}  // namespace tilvana
