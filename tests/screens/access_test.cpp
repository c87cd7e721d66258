// Playing without the motion, and with a screen reader: reduced motion starts no shake, burst,
// pulse or blob during a drop; the accessible tree of the menu, settings and the play screen,
// read in-process through QAccessible as AT-SPI reads it, in both languages; a drop and its
// outcome announced; a column pressed from the screen reader drops.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>

#include <atomic>
#include <vector>

#include "game_fixture.h"
#include "screens/menu_screen.h"
#include "screens/settings_screen.h"
#include "ui/accessible.h"

namespace tilvana {
namespace {

// A steady motion clock that counts how often the kit reads it: the blobs read it at every step
// of their drift, so no reads means no drifting.
struct CountingClock {
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    MotionClock clock() const {
        MotionClock steady = steady_motion_clock();
        return [steady, reads = reads] {
            ++*reads;
            return steady();
        };
    }
};

class ReducedMotion : public test::GameTest, public ::testing::WithParamInterface<bool> {};

// A chain of three: three merges with their bursts, a chain banner and a shake.
TEST_P(ReducedMotion, ADropStartsNoShakeBurstPulseOrBlobAndFadesWhatAppears) {
    const bool reduced = GetParam();
    CountingClock counting;
    options.motion.clock = counting.clock();
    arrange().store.reduce_motion = reduced;
    open();
    set_board({{32, 16, 8, 4}}, 4);
    test::settle(20);
    const int reads_before = *counting.reads;
    tap_column(0);

    const auto bursts = test::find_all<Burst>(current());
    EXPECT_EQ(bursts.empty(), reduced);
    EXPECT_EQ(board_view().shaking(), !reduced);
    Label* banner = test::find_label(current(), QStringLiteral("Chain x4!"));
    ASSERT_TRUE(banner);
    Tile* merged = board_view().board_tiles().front();
    if (reduced) {
        // What appears fades in where it stands, at its own size.
        EXPECT_EQ(banner->scale(), 1.0);
        EXPECT_LT(banner->opacity(), 1.0);
        EXPECT_EQ(merged->scale(), 1.0);
        EXPECT_EQ(board_view().tiles_layer()->pos(), QPointF(0, 0));
        EXPECT_TRUE(wait_for([&] { return merged->opacity() == 1.0; }));
        test::settle(300);
        EXPECT_EQ(board_view().next_tile()->scale(), 1.0);
        EXPECT_EQ(int(*counting.reads), reads_before);
    } else {
        EXPECT_LT(banner->scale(), 1.0);
        EXPECT_GT(merged->scale(), 1.0);
        EXPECT_TRUE(wait_for([&] { return *counting.reads > reads_before; }));
        EXPECT_TRUE(wait_for([&] { return board_view().next_tile()->scale() > 1.0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Motion, ReducedMotion, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Reduced" : "Full"; });

// The accessible tree as a screen reader walks it.
struct Node {
    QString name;
    QAccessible::Role role;
    QAccessible::State state;
    QAccessibleInterface* iface;
};

std::vector<Node> children_of(QAccessibleInterface* parent) {
    std::vector<Node> out;
    if (!parent) return out;
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* c = parent->child(i);
        if (!c) continue;
        EXPECT_EQ(parent->indexOfChild(c), i);
        EXPECT_EQ(c->parent(), parent);
        out.push_back({c->text(QAccessible::Name), c->role(), c->state(), c});
    }
    return out;
}

const Node* named(const std::vector<Node>& nodes, const QString& name) {
    for (const Node& n : nodes)
        if (n.name == name) return &n;
    return nullptr;
}

// Every event a screen reader would be sent, while it exists.
class EventLog {
public:
    EventLog() {
        a11y::set_listener([this](QAccessibleEvent& e) {
            events.push_back({e.type(), e.object(), e.object()->property("a11y_name").toString()});
        });
    }
    ~EventLog() { a11y::set_listener({}); }
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;  // a toast may be gone by the time it is looked at
        QString name;              // the item's name when it was told
    };
    std::vector<Event> events;
};

class ScreenReader : public test::GameTest, public ::testing::WithParamInterface<const char*> {
protected:
    QString lang() const { return QString::fromLatin1(GetParam()); }
    QAccessibleInterface* root() const { return QAccessible::queryAccessibleInterface(view()); }
    QString t(const char16_t* key, const QStringList& args = {}) const { return services->i18n.t(key, args); }
    QString digits(qint64 n) const { return services->i18n.digits(n); }
};

TEST_P(ScreenReader, TheMenuNamesItsButtonsInTheInterfaceLanguage) {
    arrange(lang());
    launch();
    ASSERT_EQ(shell->current_name, ScreenId::menu);
    const std::vector<Node> nodes = children_of(root());
    for (const char16_t* key : {u"play", u"daily_short", u"fal", u"shop", u"records", u"settings"}) {
        SCOPED_TRACE(QString::fromUtf16(key).toStdString());
        const Node* n = named(nodes, a11y::spoken(t(key)));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->role, QAccessible::Button);
        EXPECT_FALSE(n->state.invisible);
        EXPECT_FALSE(n->iface->rect().isEmpty());
        QAccessibleActionInterface* action = n->iface->actionInterface();
        ASSERT_TRUE(action);
        EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    }
    // Varid's line and the best score are read as text.
    const Node* line = named(nodes, current_as<MenuScreen>()->bubble_text()->text());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->role, QAccessible::StaticText);
    // Pressing from the screen reader goes where a tap goes.
    named(nodes, t(u"settings"))->iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::settings);
}

TEST_P(ScreenReader, SettingsSwitchesAreCheckBoxesThatSayWhetherTheyAreOn) {
    Services& s = arrange(lang());
    s.store.music_on = false;
    launch();
    show(ScreenId::settings);
    const std::vector<Node> nodes = children_of(root());
    const Node* sound = named(nodes, t(u"sound"));
    const Node* music = named(nodes, t(u"music"));
    ASSERT_TRUE(sound && music);
    EXPECT_EQ(sound->role, QAccessible::CheckBox);
    EXPECT_TRUE(sound->state.checkable);
    EXPECT_TRUE(sound->state.checked);
    EXPECT_FALSE(music->state.checked);
    // The ways to play head the scrolling column, inside the tree too.
    EXPECT_TRUE(named(nodes, t(u"reduce_motion")));

    music->iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    test::settle();
    EXPECT_TRUE(s.store.music_on);
    const std::vector<Node> nodes_after = children_of(root());  // `after` points into it
    const Node* after = named(nodes_after, t(u"music"));
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->state.checked);
}

TEST_P(ScreenReader, ThePlayScreenReadsColumnsBottomUpTheNextTileScoreAndUndo) {
    arrange(lang());
    open();
    set_board({{2, 4, Board::STONE}, {}, {8, 8, 8, 8, 8, 8, 8}, {}, {16}}, 32);
    const std::vector<Node> nodes = children_of(root());

    std::vector<const Node*> columns;
    for (const Node& n : nodes)
        if (n.role == QAccessible::List) columns.push_back(&n);
    ASSERT_EQ(columns.size(), 5u);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(columns[size_t(c)]->name, t(u"a11y_column", {digits(c + 1)}));
    const auto cells = [](const Node* column) {
        QStringList names;
        for (const Node& cell : children_of(column->iface)) {
            EXPECT_EQ(cell.role, QAccessible::ListItem);
            names << cell.name;
        }
        return names;
    };
    EXPECT_EQ(cells(columns[0]), (QStringList{t(u"a11y_tile", {digits(2)}), t(u"a11y_tile", {digits(4)}),
                                              t(u"a11y_stone")}));
    EXPECT_TRUE(cells(columns[1]).isEmpty());
    EXPECT_EQ(columns[1]->iface->text(QAccessible::Description), t(u"a11y_column_empty"));
    EXPECT_EQ(cells(columns[2]).size(), 7);
    EXPECT_EQ(columns[2]->iface->text(QAccessible::Description), t(u"a11y_column_full"));
    EXPECT_EQ(cells(columns[4]), QStringList{t(u"a11y_tile", {digits(16)})});

    EXPECT_TRUE(named(nodes, t(u"a11y_next", {t(u"a11y_tile", {digits(32)})})));
    EXPECT_TRUE(named(nodes, t(u"a11y_score", {digits(0)})));
    EXPECT_TRUE(named(nodes, t(u"back")));
    const Node* undo = named(nodes, t(u"undo"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->role, QAccessible::Button);
    EXPECT_TRUE(undo->state.disabled);  // nothing to take back yet
}

TEST_P(ScreenReader, ADropFromTheScreenReaderIsAnnouncedWithItsMergesChainAndGameOver) {
    arrange(lang());
    open();
    set_board({{32, 16, 8, 4}}, 4);
    a11y::Node* live = board_view().last_move_node();
    ASSERT_TRUE(live);
    EventLog log;
    board_view().column_node(0)->press();
    ASSERT_TRUE(wait_idle());

    const QString said = live->property("a11y_name").toString();
    EXPECT_EQ(said, QStringList({t(u"a11y_dropped", {digits(1)}), t(u"a11y_merged", {digits(8)}),
                                 t(u"a11y_merged", {digits(16)}), t(u"a11y_merged", {digits(32)}),
                                 t(u"a11y_merged", {digits(64)}), t(u"combo", {digits(4)})})
                        .join(u' '));
    const auto told = std::count_if(log.events.begin(), log.events.end(), [&](const EventLog::Event& e) {
        return e.type == QAccessible::NameChanged && e.object == live;
    });
    EXPECT_EQ(told, 1);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(live);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::StatusBar);
    EXPECT_EQ(iface->text(QAccessible::Name), said);
    // The column now holds the one merged tile.
    EXPECT_EQ(children_of(QAccessible::queryAccessibleInterface(board_view().column_node(0))).size(), 1u);

    // The toasts the drop brought (its achievements) are said too, each as it comes.
    QStringList toasts;
    for (const EventLog::Event& e : log.events)
        if (e.type == QAccessible::NameChanged && e.name.startsWith(t(u"ach_unlocked", {QString()})))
            toasts << e.name;
    EXPECT_EQ(toasts, (QStringList{t(u"ach_unlocked", {t(u"ach_merge1")}), t(u"ach_unlocked", {t(u"ach_chain3")}),
                                   t(u"ach_unlocked", {t(u"ach_tile64")})}));

    // The last drop of a game says so.
    end_endless_game();
    EXPECT_TRUE(live->property("a11y_name").toString().endsWith(
        t(u"a11y_game_over", {digits(game()->board().score())})));
}

TEST_P(ScreenReader, ShopRowsReadAsItemsWithTheirButtonInside) {
    arrange(lang());
    launch();
    show(ScreenId::shop);
    const std::vector<Node> nodes = children_of(root());
    const Node* undo = named(nodes, t(u"item_undo"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->role, QAccessible::ListItem);
    EXPECT_EQ(undo->iface->text(QAccessible::Description).left(t(u"item_undo_desc").size()), t(u"item_undo_desc"));
    const std::vector<Node> inside = children_of(undo->iface);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].role, QAccessible::Button);
    EXPECT_FALSE(inside[0].name.isEmpty());
}

TEST_P(ScreenReader, TheGameOverPanelIsAllThatIsReadWhileItIsUp) {
    arrange(lang());
    open();
    end_endless_game();
    ASSERT_TRUE(game()->overlays().over_panel());
    const std::vector<Node> nodes = children_of(root());
    ASSERT_EQ(nodes.size(), 1u);  // the board and header lie under the panel
    EXPECT_EQ(nodes[0].role, QAccessible::Dialog);
    EXPECT_EQ(nodes[0].name, t(u"game_over"));
    EXPECT_TRUE(nodes[0].iface->text(QAccessible::Description).startsWith(t(u"a11y_score", {digits(game()->board().score())})));
    QStringList buttons;
    for (const Node& n : children_of(nodes[0].iface)) buttons << n.name;
    EXPECT_EQ(buttons, (QStringList{t(u"retry"), t(u"menu")}));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenReader, ::testing::Values("fa", "en"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tilvana
