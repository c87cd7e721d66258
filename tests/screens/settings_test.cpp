// The settings screen: the switches and what each one sets off, the reminder hour, the delivery
// fix, the two-tap reset and the layout, driven with real mouse input.

#include <gtest/gtest.h>

#include "screens/settings_screen.h"
#include "screen_helpers.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;
using Switch = SettingsScreen::Switch;
using test::scene_box;

// The button backgrounds a flip has to switch between; the tests check them beside the text, so a
// button that changes only its wording fails.
const QColor ON(0x3a6a48);
const QColor OFF(0x3a4160);

// Opens the settings screen through ScreenTest and looks its widgets up by role. screen() and
// button() ask again on each call, because most presses here rebuild the screen: a Button pointer
// kept across such a press may belong to the old build. Tests keep a pointer only to show that
// nothing was rebuilt.
class SettingsTest : public test::ScreenTest {
protected:
    SettingsTest() : ScreenTest(ScreenId::settings) {}

    // What starting the game asked of the scheduler is forgotten.
    void open() {
        // The base call arranges English services if the test has arranged none, then launches and
        // shows the screen. Clearing has to come after it, so that scheduler.actions() later lists
        // just what the test's own presses caused.
        ScreenTest::open();
        scheduler.clear();
    }

    SettingsScreen* screen() const { return current_as<SettingsScreen>(); }
    Button* button(Switch which) const { return screen()->switch_button(which); }

    // The number of players holding the effect, so it can never exceed Sfx::POOL_SIZE. Most tests
    // compare it with a count taken after open().
    int sounding(const QString& name) const { return test::sounding(services->sfx, name); }

    // A null button ends only this helper: gtest's ASSERT returns from the function it stands in,
    // and the calling test runs on with the failure recorded.
    void press(Button* b) {
        ASSERT_TRUE(b);
        test::click(view(), b);
    }
};

TEST_F(SettingsTest, EachSwitchFlipsItsFieldWritesAtOnceAndShowsItsState) {
    const struct {
        Switch which;
        // A pointer to member, so one loop body can read the same field from the live store and
        // from the one read back from disk.
        bool Store::* field;
        QString name;
    } cases[] = {
        {Switch::SOUND, &Store::sound_on, u"Sound"_s},
        {Switch::MUSIC, &Store::music_on, u"Music"_s},
        {Switch::VIBRATION, &Store::vibrate_on, u"Vibration"_s},
        {Switch::REMINDERS, &Store::notify_on, u"Reminders"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        open();
        ASSERT_TRUE(services->store.*c.field);
        EXPECT_EQ(button(c.which)->text(), c.name + u": On"_s);
        EXPECT_EQ(button(c.which)->bg(), ON);

        press(button(c.which));
        EXPECT_FALSE(services->store.*c.field);
        // Read back from save.cfg before the frame ends: the write was not deferred.
        EXPECT_FALSE(saved().*c.field);
        EXPECT_EQ(button(c.which)->text(), c.name + u": Off"_s);
        EXPECT_EQ(button(c.which)->bg(), OFF);

        // Besides checking the way back, this press leaves the field on in the save, which
        // outlives close().
        press(button(c.which));
        EXPECT_TRUE(saved().*c.field);
        EXPECT_EQ(button(c.which)->text(), c.name + u": On"_s);
        EXPECT_EQ(button(c.which)->bg(), ON);
        close();
    }
}

// The ways to play start off (reduced motion undecided reads as off), sit in the scrolling
// column under their heading, and take effect in what is built next.
TEST_F(SettingsTest, TheWaysToPlaySwitchOnSaveAndShowInTheNextBuild) {
    const struct {
        Switch which;
        // A function instead of a member pointer, since reduced motion is an optional read through
        // motion_reduced(), while the other two are plain fields.
        bool (*get)(const Store&);
        QString name;
    } cases[] = {
        {Switch::REDUCE_MOTION, [](const Store& s) { return s.motion_reduced(); }, u"Reduce motion"_s},
        {Switch::LARGE_TEXT, [](const Store& s) { return s.large_text; }, u"Larger text"_s},
        {Switch::HIGH_CONTRAST, [](const Store& s) { return s.high_contrast_tiles; }, u"High-contrast tiles"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        open();
        Button* b = button(c.which);
        ASSERT_TRUE(b);
        EXPECT_TRUE(screen()->info_list()->content()->isAncestorOf(b));
        EXPECT_EQ(b->text(), c.name + u": Off"_s);
        press(b);
        EXPECT_TRUE(c.get(saved()));
        EXPECT_EQ(button(c.which)->text(), c.name + u": On"_s);
        EXPECT_EQ(button(c.which)->bg(), ON);
        close();
    }
    // All three were kept; the rebuild after the text switch shows the text at its size again.
    open();
    // Compares the optional itself: after the press it holds an explicit true, no longer the
    // undecided state the screen started from.
    EXPECT_EQ(services->store.reduce_motion, std::optional<bool>(true));
    ASSERT_TRUE(services->store.large_text);
    // Copied by value, because the press below rebuilds the screen and the label this font came
    // from may go with it.
    const QFont large = button(Switch::SOUND)->label()->font();
    press(button(Switch::LARGE_TEXT));
    EXPECT_LT(button(Switch::SOUND)->label()->font().pixelSize(), large.pixelSize());
}

TEST_F(SettingsTest, TheSwitchesReadInPersianToo) {
    // Set before open(), so the first build already shows it. With vibration off and sound on, the
    // test sees both Persian state words.
    arrange(u"fa"_s).store.vibrate_on = false;
    open();
    EXPECT_EQ(button(Switch::SOUND)->text(), u"صدای افکت‌ها: روشن"_s);
    EXPECT_EQ(button(Switch::VIBRATION)->text(), u"لرزش: خاموش"_s);
    EXPECT_EQ(screen()->hour_button()->text(), u"ساعت یادآوری: ۲۰:۰۰"_s);
}

TEST_F(SettingsTest, TheMusicSwitchStopsAndRestartsTheMusic) {
    if (!audio->available()) GTEST_SKIP() << "no loopback sound device";
    open();
    // Only the calm layer is required at the start, but the switch acts on both: each must be
    // silent after the first press and running after the second.
    ASSERT_TRUE(services->music.playing(Music::Layer::calm));
    press(button(Switch::MUSIC));
    EXPECT_FALSE(services->music.playing(Music::Layer::calm));
    EXPECT_FALSE(services->music.playing(Music::Layer::energy));
    press(button(Switch::MUSIC));
    EXPECT_TRUE(services->music.playing(Music::Layer::calm));
    EXPECT_TRUE(services->music.playing(Music::Layer::energy));
}

TEST_F(SettingsTest, VibrationBuzzesFortyMillisecondsOnlyWhenSwitchedOn) {
    open();
    // Drops any buzz from the start. The list is not cleared between the two presses, so the final
    // comparison with a single 40 also proves that switching off added nothing.
    vibration.lengths.clear();
    press(button(Switch::VIBRATION));  // off
    EXPECT_TRUE(vibration.lengths.isEmpty());
    press(button(Switch::VIBRATION));  // on
    EXPECT_EQ(vibration.lengths, QList<int>{40});
}

TEST_F(SettingsTest, SwitchingSoundOffIsSilentAndSwitchingItOnClicks) {
    if (!audio->available()) GTEST_SKIP() << "no loopback sound device";
    open();
    // The click follows the state after the flip: switching sound off adds nothing to this count,
    // switching it on adds one, and the music switch, pressed while sound is on, adds the second.
    const int before = sounding(u"ui"_s);
    press(button(Switch::SOUND));  // off
    EXPECT_EQ(sounding(u"ui"_s), before);
    press(button(Switch::SOUND));  // on
    EXPECT_EQ(sounding(u"ui"_s), before + 1);
    press(button(Switch::MUSIC));  // any other switch clicks while sound is on
    EXPECT_EQ(sounding(u"ui"_s), before + 2);
}

TEST_F(SettingsTest, RemindersOffCancelsAllAndHidesHourAndFixOnAskingAgainAndPlanning) {
    // Set before the screen opens, so that posting is not yet allowed when reminders are switched
    // on again and the permission request can be seen.
    scheduler.may_post_answer = false;
    open();
    ASSERT_TRUE(screen()->hour_button());
    ASSERT_TRUE(screen()->fix_button());

    press(button(Switch::REMINDERS));
    QStringList cancels;
    // The upper bound is inclusive, so DAYS_AHEAD + 1 ids are cancelled, in rising order. The
    // comparison below is exact: a missing, extra or reordered call fails.
    for (int id = Notify::FIRST_ID; id <= Notify::FIRST_ID + Notify::DAYS_AHEAD; ++id)
        cancels << u"cancel(%1)"_s.arg(id);
    EXPECT_EQ(scheduler.actions(), cancels);
    EXPECT_FALSE(screen()->hour_button());
    EXPECT_FALSE(screen()->fix_button());
    EXPECT_FALSE(test::find_label(current(), u"Remind me at: 20:۰۰"_s));

    scheduler.clear();
    press(button(Switch::REMINDERS));
    const QStringList actions = scheduler.actions();
    // One request, all the cancels and at least one new reminder make the list longer than
    // cancels.size() + 1. Being fatal, the check also keeps first() below from running on an empty
    // list.
    ASSERT_GT(actions.size(), cancels.size() + 1);
    // Permission first, then the old plan goes and the new one comes.
    EXPECT_EQ(actions.first(), u"ask_to_post"_s);
    // Skips the permission request at index 0 and takes as many entries as there are cancels.
    EXPECT_EQ(actions.mid(1, cancels.size()), cancels);
    EXPECT_FALSE(scheduler.scheduled.isEmpty());
    ASSERT_TRUE(screen()->hour_button());
    EXPECT_EQ(screen()->hour_button()->text(), u"Remind me at: 20:۰۰"_s);
    EXPECT_TRUE(screen()->fix_button());
}

TEST_F(SettingsTest, TheHourStepsThroughItsListAndAnHourOutsideItBecomesTwenty) {
    // Seven presses from 20 go once round the list, 22 wrapping to 9, and end at 20 again. The
    // stored 7 and 23 are not in the list: the first press gives 20, not the nearest or next hour.
    const struct {
        qint64 stored;
        QList<int> presses;
    } cases[] = {
        {20, {21, 22, 9, 12, 15, 18, 20}},
        {7, {20}},
        {23, {20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        arrange().store.notify_hour = c.stored;
        open();
        for (int hour : c.presses) {
            // Cleared before each press, so the delays compared below come from this hour's plan
            // alone.
            scheduler.clear();
            press(screen()->hour_button());
            EXPECT_EQ(services->store.notify_hour, hour);
            EXPECT_EQ(saved().notify_hour, hour);
            EXPECT_EQ(screen()->hour_button()->text(),
                      u"Remind me at: %1:۰۰"_s.arg(hour));
            // The reminders handed over are the plan for the new hour.
            const qint64 now = clock.unix_time();
            // The plan holds points in time, the scheduler gets delays. With now at 1000, a
            // reminder at 1600 becomes 600, and one at 1000 or earlier is left out. The lists must
            // match to the second and in order.
            QList<qint64> planned, handed;
            for (const Reminder& r : services->notify.plan())
                if (r.at > now) planned << r.at - now;
            for (const auto& s : scheduler.scheduled) handed << s.delay_secs;
            // Without this, two empty lists would compare equal and the check would pass with no
            // reminder handed over.
            EXPECT_FALSE(handed.isEmpty());
            EXPECT_EQ(handed, planned);
        }
        close();
    }
}

TEST_F(SettingsTest, WithoutASchedulerTheFixIsHiddenAndTheChoicesAreStillStored) {
    open();
    EXPECT_FALSE(screen()->unavailable_note()) << "a scheduler is there";
    close();
    scheduler.present = false;
    open();
    EXPECT_FALSE(screen()->fix_button());
    ASSERT_TRUE(screen()->unavailable_note()) << "the player learns that reminders cannot come here";
    EXPECT_EQ(screen()->unavailable_note()->text(), services->i18n.t(u"notif_unavailable"));
    EXPECT_TRUE(screen()->unavailable_note()->text_fits());
    ASSERT_TRUE(screen()->hour_button());
    press(screen()->hour_button());
    // One step on from the default 20. The choice reaches the save even though nothing can be
    // scheduled.
    EXPECT_EQ(saved().notify_hour, 21);
    press(button(Switch::REMINDERS));
    EXPECT_FALSE(saved().notify_on);
    // Covers both presses above, the hour and the switch, since the record was last cleared in
    // open().
    EXPECT_TRUE(scheduler.actions().isEmpty());
}

TEST_F(SettingsTest, TheFixAsksForOneDeliverySettingSilentlyAndWithoutARebuild) {
    scheduler.exact_alarms_answer = false;
    open();
    Button* fix = screen()->fix_button();
    ASSERT_TRUE(fix);
    EXPECT_EQ(fix->text(), u"🔔 Reminders not arriving?"_s);
    // Kept on purpose: finding the same pointers after the press shows that the screen was not
    // rebuilt.
    Button* sound = button(Switch::SOUND);
    const int clicks = sounding(u"ui"_s);

    press(fix);
    EXPECT_EQ(scheduler.actions(), QStringList{u"ask_exact_alarms"_s});
    EXPECT_EQ(screen()->fix_button(), fix);
    EXPECT_EQ(button(Switch::SOUND), sound);
    EXPECT_TRUE(fix->isVisible());
    EXPECT_EQ(sounding(u"ui"_s), clicks);
}

TEST_F(SettingsTest, TheFirstTapOnResetOnlyAsksAndTheSecondResetsKeepingTheSoundSwitches) {
    // Each value differs from what a reset gives, so the checks can tell kept from cleared. The
    // three sound switches are off because their default is on: had the reset touched them, they
    // would read on again.
    Store& store = arrange().store;
    store.coins = 900;
    store.top_scores = {{4000, u"2026-03-20"_s}};
    store.achievements = {u"merge1"_s};
    store.theme_active = u"sunset"_s;
    store.themes_owned = {u"classic"_s, u"sunset"_s};
    store.sound_on = store.music_on = store.vibrate_on = false;
    store.notify_on = false;
    store.notify_hour = 9;
    open();
    Button* reset = screen()->reset_button();
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->text(), u"🗑 Reset progress"_s);
    EXPECT_EQ(reset->bg(), QColor(SettingsScreen::RESET_BG));
    Button* sound = button(Switch::SOUND);
    // Read after open(), so the first tap is measured against the balance including the gift, not
    // against 900.
    const qint64 coins = services->store.coins;  // the day's login gift came on top

    press(reset);
    EXPECT_EQ(reset->text(), u"❗ Delete everything, coins and poems too? — Yes, delete"_s);
    EXPECT_TRUE(reset->label()->text_fits());
    EXPECT_EQ(button(Switch::SOUND), sound);  // nothing else was rebuilt
    EXPECT_EQ(services->store.coins, coins);
    EXPECT_EQ(saved().coins, coins);

    press(screen()->reset_button());
    const Store& after = saved();
    EXPECT_EQ(after.coins, 0);
    EXPECT_TRUE(after.top_scores.isEmpty());
    EXPECT_TRUE(after.achievements.isEmpty());
    EXPECT_FALSE(after.sound_on);
    EXPECT_FALSE(after.music_on);
    EXPECT_FALSE(after.vibrate_on);
    // The rebuild shows the reset state: reminders on at 20, the classic colours.
    EXPECT_EQ(screen()->reset_button()->text(), u"🗑 Reset progress"_s);
    EXPECT_EQ(button(Switch::SOUND)->text(), u"Sound: Off"_s);
    EXPECT_EQ(button(Switch::REMINDERS)->text(), u"Reminders: On"_s);
    ASSERT_TRUE(screen()->hour_button());
    EXPECT_EQ(screen()->hour_button()->text(), u"Remind me at: 20:۰۰"_s);
    // A heading takes its colour from the active theme, so the classic accent here shows that
    // sunset was dropped and the column drawn anew.
    Label* about = test::find_label(current(), u"About"_s);
    ASSERT_TRUE(about);
    EXPECT_EQ(about->color(), UI::THEMES()[u"classic"_s].accent_text);
}

TEST_F(SettingsTest, TheResetPlaysTheGameOverSound) {
    if (!audio->available()) GTEST_SKIP() << "no loopback sound device";
    open();
    press(screen()->reset_button());
    // The first tap only asks, so it must stay silent; the sound belongs to the tap that deletes.
    EXPECT_EQ(sounding(u"gameover"_s), 0);
    press(screen()->reset_button());
    EXPECT_EQ(sounding(u"gameover"_s), 1);
}

TEST_F(SettingsTest, AnythingThatRebuildsBetweenTheTwoTapsMakesTheNextTapAFirstTapAgain) {
    const struct {
        const char* name;
        // Run after open(), so each step finds its button on the screen as it is then.
        std::function<void()> between;
    } cases[] = {
        {"a switch", [this] { press(button(Switch::VIBRATION)); }},
        {"the hour", [this] { press(screen()->hour_button()); }},
        {"a new window size", [this] { resize(QSize(540, 960)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Arranged anew for each case, because the case before ended with a reset that left no
        // coins in the save.
        arrange().store.coins = 900;
        open();
        const qint64 coins = services->store.coins;
        press(screen()->reset_button());
        ASSERT_TRUE(screen()->reset_armed());
        c.between();
        EXPECT_EQ(screen()->reset_button()->text(), u"🗑 Reset progress"_s);

        press(screen()->reset_button());
        // The mark is one UTF-16 unit and the space another, so two units are enough to recognise
        // the question without its full text.
        EXPECT_EQ(screen()->reset_button()->text().left(2), u"❗ "_s);
        EXPECT_EQ(saved().coins, coins);
        press(screen()->reset_button());
        EXPECT_EQ(saved().coins, 0);
        close();
    }
}

TEST_F(SettingsTest, TheFirstTapRightAfterASwitchStillOnlyAsks) {
    arrange().store.coins = 900;
    open();
    const qint64 coins = services->store.coins;
    // The press rebuilds the screen, and that must neither arm the reset nor count as its first
    // tap.
    press(button(Switch::MUSIC));
    press(screen()->reset_button());
    EXPECT_TRUE(screen()->reset_armed());
    EXPECT_EQ(screen()->reset_button()->text().left(2), u"❗ "_s);
    EXPECT_EQ(saved().coins, coins);
}

TEST_F(SettingsTest, TheInfoColumnHoldsItsThreeSectionsAndScrollsWhenTheyDoNotFit) {
    arrange(u"fa"_s);
    window_size = QSize(360, 640);
    open();
    ScrollList* info = screen()->info_list();
    ASSERT_TRUE(info);
    const I18n& i18n = services->i18n;
    const QColor muted(UI::MUTED);
    // Each key names the heading, and the key with "_text" added names the body, as "about" and
    // "about_text".
    for (const char16_t* key : {u"about", u"privacy", u"credits"}) {
        const QString k = QString::fromUtf16(key);
        SCOPED_TRACE(k.toStdString());
        Label* heading = test::find_label(info, i18n.t(key));
        Label* text = test::find_label(info, i18n.t(k + u"_text"_s));
        ASSERT_TRUE(heading);
        ASSERT_TRUE(text);
        EXPECT_EQ(heading->color(), services->ui.theme().accent_text);
        EXPECT_EQ(text->color(), muted);
        EXPECT_TRUE(text->wrap());
        EXPECT_TRUE(text->text_fits());
        // The mask drops the vertical flags but keeps AlignAbsolute, which stops Qt from mirroring
        // right to left in a right-to-left layout.
        EXPECT_EQ(text->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
        EXPECT_EQ(heading->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
    }
    // The Persian texts run far beyond the small window's column: a drag scrolls it.
    ASSERT_GT(info->max_offset(), 0);
    const QRectF box = scene_box(info);
    // Drags upwards over 0.6 of the column's height, from 0.3 below its centre to 0.3 above, so
    // both ends lie inside it: 120 pixels in a column 200 high.
    test::mouse_drag(view(), box.center() + QPointF(0, box.height() * 0.3),
                     box.center() - QPointF(0, box.height() * 0.3));
    EXPECT_GT(info->offset(), 0);

    // Its own rebuilds keep the column where the player left it.
    const qreal offset = info->offset();
    // This press rebuilds the screen, so the list is fetched again below instead of read through
    // info.
    press(button(Switch::MUSIC));
    EXPECT_EQ(screen()->info_list()->offset(), offset);
}

TEST_F(SettingsTest, TheLayoutFitsEverySupportedWindowInBothLanguages) {
    const QSize sizes[] = {{360, 640}, {540, 960}, {720, 1280}, {1080, 1920}, {1440, 2560}};
    for (const QString& locale : {u"fa"_s, u"en"_s}) {
        for (const QSize size : sizes) for (const bool with_scheduler : {true, false}) {
            SCOPED_TRACE((locale + u" %1x%2"_s.arg(size.width()).arg(size.height())).toStdString() +
                         (with_scheduler ? "" : " without a scheduler"));
            arrange(locale);
            scheduler.present = with_scheduler;
            window_size = size;
            open();
            // The longest text the reset button shows.
            press(screen()->reset_button());

            const QRectF window(QPointF(0, 0), QSizeF(size));
            Label* title = test::find_label(current(), services->i18n.t(u"settings").prepend(u"⚙ "_s));
            ASSERT_TRUE(title);
            EXPECT_TRUE(title->text_fits());
            // Listed from top to bottom as they stand on the screen; the loop below relies on this
            // order.
            std::vector<Widget*> column = {title};
            for (Switch s : {Switch::SOUND, Switch::MUSIC, Switch::VIBRATION, Switch::REMINDERS})
                column.push_back(button(s));
            column.push_back(screen()->hour_button());
            if (with_scheduler)
                column.push_back(screen()->fix_button());
            else
                column.push_back(screen()->unavailable_note());
            column.push_back(screen()->reset_button());
            column.push_back(screen()->info_list());
            column.push_back(screen()->back_button());
            // The lower edge of the widget before. Each one must start at or below it, which rules
            // out overlaps and a changed order; touching edges are allowed.
            qreal bottom = 0;
            for (Widget* w : column) {
                ASSERT_TRUE(w);
                const QRectF r = scene_box(w);
                EXPECT_TRUE(window.contains(r)) << w->objectName().toStdString();
                EXPECT_GE(r.top(), bottom) << w->objectName().toStdString();
                bottom = r.bottom();
                if (auto* b = dynamic_cast<Button*>(w)) {
                    EXPECT_TRUE(b->label()->text_fits()) << b->text().toStdString();
                    EXPECT_GE(r.height(), 44);
                }
                // Catches the widgets that are plain labels: the title and, without a scheduler,
                // the note in place of the fix button.
                if (auto* l = dynamic_cast<Label*>(w)) EXPECT_TRUE(l->text_fits()) << l->text().toStdString();
            }
            // The scrolling column must stay usable, even in the smallest window with all the
            // buttons above it.
            EXPECT_GT(scene_box(screen()->info_list()).height(), 100);
            // The back button sits at the bottom of the window.
            EXPECT_GT(scene_box(screen()->back_button()).bottom(), size.height() * 0.9);
            close();
        }
    }
}

}  // namespace
}  // namespace tilvana
