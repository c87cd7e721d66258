// The shell: switching screens, the system's events, the daily login gift and the start-up run.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>

#include "screens/menu_screen.h"
#include "shell_fixture.h"
#include "support/log_capture.h"

namespace tilvana {
namespace {

// What the probe screens saw, reset before every test; `keep_back` makes them consume the
// back request.
struct ProbeLog {
    int starts = 0;
    int relayouts = 0;
    int autoplays = 0;
    // Stays null until a probe starts, so a probe that never ran cannot be taken for one that was
    // given its shell.
    Shell* shell_at_start = nullptr;
    GameArgs args_at_start;
    bool keep_back = false;
};
// Global because the table makes screens through a factory that is handed only the services, which
// leaves no way to pass a log to the probe. All probes of one test add to the same counts.
ProbeLog probe_log;

// A screen that only records what the shell does with it.
class ProbeScreen : public Screen {
public:
    using Screen::Screen;
    // Copies the shell pointer and the arguments as they stand at this moment. A shell that filled
    // them in after calling start would leave the null pointer and the default arguments in the
    // log.
    void start() override {
        ++probe_log.starts;
        probe_log.shell_at_start = shell;
        probe_log.args_at_start = game_args;
    }
    void relayout() override { ++probe_log.relayouts; }
    // Read at the time of the key, so a test may set the flag after the probe is up. True means
    // the request is used up and the shell must do nothing more with it.
    bool on_back() override { return probe_log.keep_back; }
    void start_autoplay() override { ++probe_log.autoplays; }
};

// Where the probe stands in the table.
constexpr ScreenId PROBE = ScreenId::records;

// The signal carries the screen's id as its first argument. The index must be below the spy's
// count, so callers assert the count first.
ScreenId shown_id(const QSignalSpy& shown, qsizetype i) {
    return qvariant_cast<ScreenId>(shown.at(i).at(0));
}

// Has the signature the screen table expects, so it can stand in for the factory of whichever
// screen a test wants to observe.
std::unique_ptr<Screen> make_probe(Services& s) {
    return std::make_unique<ProbeScreen>(s);
}

// Adds the probe to the fixture in place of the records screen, so a test can see what the shell
// does to a screen without depending on a real one.
class ShellTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The log outlives the test object, so counts and the back flag from an earlier test would
        // otherwise carry over.
        probe_log = {};
        // Must happen before launch, which hands the table to the shell. A test that changes the
        // table further does so between this point and its own launch.
        table.insert(PROBE, make_probe);
    }

    // One request to quit with exit code 0 when `expected`, none otherwise.
    static void expect_quit(const QSignalSpy& quits, bool expected) {
        EXPECT_EQ(quits.count(), expected ? 1 : 0);
        // The count above is a soft check, so the list may still be empty here, and reading its
        // first entry would then crash instead of failing.
        if (expected && !quits.isEmpty()) {
            EXPECT_EQ(quits.first().at(0).toInt(), 0);
        }
    }
};

TEST_F(ShellTest, ANewScreenGetsShellAndArgumentsBeforeItStartsAndTheOldOneGoesAtTheFrameEnd) {
    launch();
    ASSERT_EQ(shell->current_name, ScreenId::menu);
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<Screen> menu = current();
    // Created after launch, so the showing of the menu is not in the count.
    QSignalSpy shown(shell.get(), &Shell::screen_shown);

    // Several fields get values of their own, so an argument lost on the way to the screen shows
    // up in the comparison.
    GameArgs args;
    args.daily = true;
    args.autoplay_seed = 5;
    args.play_drops = 3;
    args.play_seed = 9;
    // Calls the shell directly. The fixture's show would also settle, and the old menu would be
    // gone before the checks below could find it still alive.
    shell->show_screen(PROBE, args);
    EXPECT_EQ(probe_log.shell_at_start, shell.get());
    EXPECT_EQ(probe_log.args_at_start, args);
    EXPECT_EQ(shell->current_name, PROBE);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown_id(shown, 0), PROBE);
    // Still there until the frame ends, but no longer shown.
    ASSERT_FALSE(menu.isNull());
    EXPECT_FALSE(menu->isVisible());

    // Ends the frame, which is when the replaced screen is really deleted. Until then code still
    // running inside the old screen, such as the handler that asked for the switch, has a live
    // object under it.
    test::settle();
    EXPECT_TRUE(menu.isNull());
}

TEST_F(ShellTest, AScreenTheTableLacksIsLoggedAndChangesNothing) {
    // Taken out before launch, so the shell starts with a table that has no shop.
    table.remove(ScreenId::shop);
    launch();
    Screen* menu = current();
    QSignalSpy shown(shell.get(), &Shell::screen_shown);
    // Collects the warnings of this one logging category from here on, so messages from the launch
    // do not count.
    test::LogCapture log("tilvana.shell");

    shell->show_screen(ScreenId::shop);
    test::settle();

    // Asserted, because the next line reads the first warning and needs one to exist.
    ASSERT_EQ(log.warnings.size(), 1);
    EXPECT_TRUE(log.warnings.front().contains(QStringLiteral("shop"))) << log.warnings.front().toStdString();
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(shell->current_name, ScreenId::menu);
    // The same pointer, not just the same id: the menu was neither rebuilt nor replaced.
    EXPECT_EQ(current(), menu);
    EXPECT_TRUE(menu->isVisible());
}

// One row of the back key table: the situation before the key, then what must follow. The last
// field is the number of writes that must have happened by the time the key has been handled.
struct BackCase {
    const char* name;
    ScreenId screen;     // shown when the key comes
    bool keep_back;      // the screen consumes back
    Qt::Key key;
    bool pending_save;
    bool quits;
    ScreenId then_shown;
    int writes;
};

// Lets a failure message show the case by its name; without it the test library would print the
// struct's raw bytes.
void PrintTo(const BackCase& c, std::ostream* os) { *os << c.name; }

class ShellBackTest : public ShellTest, public ::testing::WithParamInterface<BackCase> {};

TEST_P(ShellBackTest, TheBackKeyLeavesOnlyFromTheMenuAndWritesWhatIsPending) {
    const BackCase& c = GetParam();
    launch();
    // Set after launch, since the flag only matters once the key arrives. The menu ignores it,
    // being a real screen and not a probe.
    probe_log.keep_back = c.keep_back;
    // Launch already ends on the menu, so the menu cases need no switch.
    if (c.screen != ScreenId::menu) show(c.screen);
    // Both spies are created after launch has settled, so writes made by the start-up, such as the
    // one for the daily gift, are not counted.
    QSignalSpy quits(shell.get(), &Shell::quit_requested);
    QSignalSpy writes(&services->store, &Store::written);
    if (c.pending_save) {
        services->store.coins = 4242;
        // Only asks for a write, which stays pending until the frame ends. The quit has to carry
        // it out itself, since the application may not live to see that moment.
        services->store.save_soon();
    }

    // The click is delivered before this call returns, so the checks below see what the handler
    // did and nothing that it merely scheduled.
    QTest::keyClick(view(), c.key);
    // Counted before the frame ends: a pending write that only the end of the frame would do
    // does not count.
    EXPECT_EQ(writes.count(), c.writes);
    expect_quit(quits, c.quits);
    EXPECT_EQ(shell->current_name, c.then_shown);
    if (c.pending_save && c.quits) {
        // Read back from the file by a separate store, so the value in memory cannot hide a write
        // that did not land.
        EXPECT_EQ(saved().coins, 4242);
    }
}

// The last argument names each instance after its case. Names must be unique and made of letters
// and digits, or the test library rejects them.
INSTANTIATE_TEST_SUITE_P(
    Keys, ShellBackTest,
    ::testing::Values(
        BackCase{"EscapeOnMenuWritesPendingAndQuits", ScreenId::menu, false, Qt::Key_Escape, true, true, ScreenId::menu, 1},
        BackCase{"PhoneBackOnMenuWithNothingPendingWritesNothing", ScreenId::menu, false, Qt::Key_Back, false, true, ScreenId::menu, 0},
        BackCase{"BackElsewhereShowsTheMenu", PROBE, false, Qt::Key_Escape, false, false, ScreenId::menu, 0},
        BackCase{"AScreenThatConsumesBackStays", PROBE, true, Qt::Key_Back, false, false, PROBE, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One way of leaving the application, with whether it must write the save file and whether it must
// ask to quit.
struct LeaveCase {
    const char* name;
    Qt::ApplicationState state;  // Qt::ApplicationActive stands for the window's close request
    bool writes;
    bool quits;
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class ShellLeaveTest : public ShellTest, public ::testing::WithParamInterface<LeaveCase> {};

// Unlike the back key, which writes only what is pending, these events must store the current
// values even when nobody has asked for a write.
TEST_P(ShellLeaveTest, PauseAndCloseWriteTheWholeFile) {
    const LeaveCase& c = GetParam();
    launch();
    QSignalSpy quits(shell.get(), &Shell::quit_requested);
    // A value no gift could produce, so finding it in the file proves that this event wrote it.
    services->store.coins = 777;  // in memory only, no write asked for

    if (c.state == Qt::ApplicationActive) {
        // Close returns false when the window refuses the event. The window has to stay up,
        // because the shell answers with a request to quit and leaves the ending to whoever
        // listens.
        EXPECT_FALSE(view()->close());
        EXPECT_TRUE(view()->isVisible());
    } else {
        // Raises the signal by hand, which runs the connected handlers at once without the
        // platform really changing state.
        emit qApp->applicationStateChanged(c.state);
    }

    // Compares two booleans, so the inactive case checks that 777 did not reach the file, whatever
    // older balance is there.
    EXPECT_EQ(saved().coins == 777, c.writes);
    expect_quit(quits, c.quits);
}

// Losing the focus alone neither writes nor quits, while being hidden or suspended writes without
// quitting. Only the close request does both.
INSTANTIATE_TEST_SUITE_P(
    Events, ShellLeaveTest,
    ::testing::Values(LeaveCase{"Suspended", Qt::ApplicationSuspended, true, false},
                      LeaveCase{"Hidden", Qt::ApplicationHidden, true, false},
                      LeaveCase{"MerelyInactive", Qt::ApplicationInactive, false, false},
                      LeaveCase{"CloseRequest", Qt::ApplicationActive, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, TheDailyLoginGiftComesOncePerDayWithThatDaysFal) {
    launch();
    // The data directory starts empty, so the balance is exactly one gift.
    EXPECT_EQ(services->store.coins, Shell::DAILY_LOGIN_COINS);
    EXPECT_EQ(services->store.fal_last_date, QStringLiteral("20260321"));
    EXPECT_EQ(services->store.fal_collected,
              QStringList{services->fal.daily_id(QStringLiteral("20260321"))});

    // The services are built anew from save.cfg, so the second start can know that the day was
    // paid only from the saved date.
    restart();  // the same day
    EXPECT_EQ(services->store.coins, Shell::DAILY_LOGIN_COINS);
    EXPECT_EQ(services->store.fal_collected.size(), 1);

    // 24 * 3600 = 86400 seconds, which moves the fixed clock to the same time on the next day.
    clock.advance_secs(24 * 3600);
    restart();
    EXPECT_EQ(services->store.coins, 2 * Shell::DAILY_LOGIN_COINS);
    EXPECT_EQ(services->store.fal_last_date, QStringLiteral("20260322"));
    EXPECT_EQ(services->store.fal_collected.size(), 2);
    EXPECT_TRUE(services->store.fal_collected.contains(
        services->fal.daily_id(QStringLiteral("20260322"))));
}

// Starts with the clock moved back and forth between dates pay each date once, and only a date
// after the last one paid; going back takes nothing away.
TEST_F(ShellTest, TheDailyLoginGiftIsNotPaidAgainByMovingTheClock) {
    // Running totals with a gift of 250. The 21st and 22nd pay, giving 500; the second 21st is
    // before the last paid date and the second 22nd equals it, so both leave 500; the 23rd is
    // later and gives 750.
    const struct {
        int day_of_march;
        qint64 coins_after;
    } starts[] = {{21, 250}, {22, 500}, {21, 500}, {22, 500}, {21, 500}, {23, 750}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.day_of_march);
        // Set before the restart, because the gift is decided while the shell starts. On the first
        // pass nothing is open yet, so the restart is a plain launch.
        clock.set(QDateTime(QDate(2026, 3, start.day_of_march), QTime(10, 0)));
        restart();
        EXPECT_EQ(services->store.coins, start.coins_after);
    }
    // The stored date stays at the latest one paid even when the clock goes back, and that is what
    // stops a date from paying twice. Three paid dates leave three entries.
    EXPECT_EQ(services->store.fal_last_date, QStringLiteral("20260323"));
    EXPECT_EQ(services->store.fal_collected.size(), 3);
}

TEST_F(ShellTest, NoFalForTheDayMeansNoCoins) {
    // Names a file that is never created in the temporary directory, so there is no catalogue to
    // take a fal from. The gift is one piece: without the fal the coins must stay away too, and
    // the start still reaches the menu.
    options.catalogue_path = dir.filePath(QStringLiteral("no_catalogue.json"));
    launch();
    EXPECT_EQ(services->store.coins, 0);
    EXPECT_TRUE(services->store.fal_collected.isEmpty());
    EXPECT_EQ(shell->current_name, ScreenId::menu);
}

TEST_F(ShellTest, ASizeChangeRelaysOutTheCurrentScreenInPlace) {
    launch();
    auto* menu = current_as<MenuScreen>();
    ASSERT_NE(menu, nullptr);
    // One size above and one below the 720 by 1280 of the launch, so the layout is tested growing
    // and shrinking.
    for (const QSize size : {QSize(1080, 1920), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        resize(size);
        // The same object as before the resize, so whatever state the screen holds survives.
        EXPECT_EQ(current(), menu);
        EXPECT_EQ(services->ui.vp(), QSizeF(size));
        EXPECT_EQ(shell->scene()->sceneRect(), QRectF(QPointF(0, 0), QSizeF(size)));
        // The button is 70% of the width, kept between 250 and 380. At 1080 that is 756, cut to
        // 380, so x is 540 - 190 = 350; at 360 it is 252, within the limits, so x is 180 - 126 =
        // 54.
        const qreal bw = std::clamp(size.width() * 0.7, 250.0, 380.0);
        ASSERT_NE(menu->play_button(), nullptr);
        EXPECT_DOUBLE_EQ(menu->play_button()->pos().x(), size.width() / 2.0 - bw / 2);
        EXPECT_DOUBLE_EQ(menu->play_button()->size().width(), bw);
    }
}

TEST_F(ShellTest, TheBackgroundFillsTheWindowInTheActiveTheme) {
    launch();
    // Changed in the store while the menu is up, so the background has to follow at the next
    // screen and not just at start-up.
    services->store.theme_active = QStringLiteral("neon");
    show(PROBE);  // paints nothing: the background shows
    resize(QSize(500, 900));
    // One start and one relayout: the resize reached the probe that was already running and did
    // not build a second one.
    EXPECT_EQ(probe_log.starts, 1);
    EXPECT_EQ(probe_log.relayouts, 1);

    const QImage shot = view()->grab().toImage();
    // Points close to two opposite corners of the 500 by 900 window, where a background that kept
    // the old size would leave a gap.
    for (const QPoint p : {QPoint(2, 2), QPoint(497, 897)}) {
        // The grabbed image is in device pixels. With a ratio of 2 the point (497, 897) is found
        // at (994, 1794).
        EXPECT_EQ(shot.pixelColor(p * shot.devicePixelRatio()), QColor(0x0a0e14)) << p.x();
    }
}

TEST_F(ShellTest, AutoplayReplacesTheMenuWithThePlayScreensRun) {
    // The probe takes the place of the play screen, so the test sees the arguments without a game
    // running.
    table.insert(ScreenId::game, make_probe);
    // Not started yet, so the spy and the autoplay arguments are in place before the start and
    // both screens are counted.
    launch(false);
    QSignalSpy shown(shell.get(), &Shell::screen_shown);
    shell->autoplay_args.autoplay_seed = 77;
    shell->start(true);

    ASSERT_EQ(shown.count(), 2);
    EXPECT_EQ(shown_id(shown, 0), ScreenId::menu);
    EXPECT_EQ(shown_id(shown, 1), ScreenId::game);
    // The test set only the seed, so this flag was added by the shell.
    EXPECT_TRUE(probe_log.args_at_start.autoplay);
    EXPECT_EQ(probe_log.args_at_start.autoplay_seed, 77u);
    EXPECT_FALSE(probe_log.args_at_start.daily);
    EXPECT_EQ(probe_log.autoplays, 1);
}

TEST_F(ShellTest, AutoplayWithoutAPlayScreenQuitsWithAnError) {
    table.remove(ScreenId::game);
    launch(false);
    QSignalSpy quits(shell.get(), &Shell::quit_requested);
    shell->start(true);
    ASSERT_EQ(quits.count(), 1);
    // A code other than the 0 of an ordinary quit, so a script that launched the run can tell that
    // it never took place.
    EXPECT_EQ(quits.first().at(0).toInt(), 2);
}


// The data directory turned into a regular file, so every write fails, even for root.
class ShellSaveTest : public ShellTest {
protected:
    // Call it only once the services exist, or they would have no directory to load from. A failed
    // assertion in here ends this helper, not the test that called it.
    void break_data_dir() {
        ASSERT_TRUE(QFile::rename(dir.path(), away()));
        QFile file(dir.path());
        // Opening for writing creates the file; its destructor closes it on return. A path below a
        // regular file cannot be opened, whatever rights the process has.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void TearDown() override {
        // The shell and the services go first, while the path is still broken, so that their last
        // writes cannot land in a directory that is being put back.
        ShellTest::TearDown();
        if (QFileInfo(away()).isDir()) {
            QFile::remove(dir.path());
            QFile::rename(away(), dir.path());
        }
    }
    QString away() const { return dir.path() + QStringLiteral(".away"); }

    // The notice's text, with the notice inside the window and above the screen; empty when
    // none shows.
    QString notice_text() const {
        // Null while no notice is shown. The checks below are soft, so the text is returned even
        // when the notice is misplaced.
        QGraphicsItem* notice = shell->save_notice();
        if (!notice) return {};
        // Compares scene coordinates with window pixels, which holds because the fixture's scale
        // is 1.
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(window_size)).contains(notice->sceneBoundingRect()));
        EXPECT_GT(notice->zValue(), current()->zValue());
        QString text;
        for (QGraphicsItem* child : notice->childItems())
            if (auto* label = dynamic_cast<Label*>(child)) text += label->text();
        return text;
    }
    QString expected_text() const {
        // U+2066 and U+2069 isolate the path as left-to-right text, so its slashes and names keep
        // their order inside a Persian sentence.
        const QString where = QChar(0x2066) + QDir::toNativeSeparators(dir.path()) + QChar(0x2069);
        return services->i18n.t(u"save_failed", {where});
    }
    int notices() const {
        int n = 0;
        // Searches the whole scene and not just the notice the shell knows of, so a second one
        // stacked on the first is counted too.
        for (QGraphicsItem* item : shell->scene()->items())
            if (auto* label = dynamic_cast<Label*>(item); label && label->text() == expected_text()) ++n;
        return n;
    }
};

TEST_F(ShellSaveTest, ProgressThatCannotBeSavedIsToldOnScreenOnceFromTheStart) {
    // The services load while the directory is still good; the shell comes later and finds the
    // failure already there.
    make_services();
    break_data_dir();
    // Nothing listens to the store yet, so the shell has to ask about the earlier failure when it
    // is built instead of waiting for the next one.
    EXPECT_FALSE(services->store.save());  // before the shell exists, as a failed start-up write
    launch();
    EXPECT_EQ(notice_text(), expected_text());
    // Both sides above come from the same translation, so they would agree even on a text without
    // the path. This makes sure the path is really in it.
    EXPECT_TRUE(expected_text().contains(QDir::toNativeSeparators(dir.path())));
    shell->pause();  // fails again: still the one notice
    test::settle();
    EXPECT_EQ(notices(), 1);
}

TEST_F(ShellSaveTest, ADataDirectoryLostDuringTheRunIsToldOnScreenOnce) {
    launch();
    // Shows that the notice below comes from the lost directory and not from the launch.
    EXPECT_EQ(shell->save_notice(), nullptr);
    break_data_dir();
    shell->pause();
    test::settle();
    EXPECT_EQ(notice_text(), expected_text());
    resize(QSize(360, 640));  // it moves with the window
    // The helper checks the notice against the new window size, so one left at its old place or
    // width would fail here.
    EXPECT_EQ(notice_text(), expected_text());
    shell->pause();
    test::settle();
    EXPECT_EQ(notices(), 1);
}

// A save.cfg that cannot be read: the player is told in the game's language that the backup was
// loaded, and at the first write where the damaged file was kept.
TEST_F(ShellSaveTest, ARecoveryFromTheBackupAndTheCopyKeptAsideAreToldOnScreen) {
    for (const QString locale : {QStringLiteral("fa"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        // On the second pass the services of the first are still running, and a late write of
        // theirs would bring back the files removed next.
        close();
        // The pattern also takes the backup and the copy kept aside, so the second language starts
        // from nothing but the two files written below.
        for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("save.cfg*")}, QDir::Files))
            QFile::remove(dir.filePath(name));
        // An assertion inside the lambda leaves only the lambda; the loop goes on.
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        // The quote is never closed, so the file breaks off in the middle of a value and cannot be
        // read.
        put(QStringLiteral("save.cfg"), "[game]\ncoins=\"1");
        // The locale stands only in the backup, so the game speaking it proves that the backup was
        // loaded.
        put(QStringLiteral("save.cfg.bak"), "[game]\ncoins=100\nlocale=\"" + locale.toUtf8() + "\"\n");
        launch();
        EXPECT_EQ(services->i18n.locale, locale);
        // At least 100 and not exactly, since the start may add the daily gift to the balance from
        // the backup.
        EXPECT_GE(services->store.coins, 100);
        ASSERT_TRUE(services->store.save());
        test::settle();
        const QString kept =
            QChar(0x2066) + QDir::toNativeSeparators(dir.filePath(QStringLiteral("save.cfg.damaged"))) + QChar(0x2069);
        // Both messages share one notice, the recovery first and the kept copy on the line after
        // it, in the language the backup named.
        EXPECT_EQ(notice_text(), services->i18n.t(u"save_recovered") + u'\n' +
                                     services->i18n.t(u"save_damaged_kept", {kept}));
    }
}

}  // namespace
}  // namespace tilvana
