// Haptics through the real feedbackd on a private session bus: the game's buzz lengths become
// the theme events whose buzz is nearest, feedbackd takes them in the game's name as buzzes
// only, and where feedbackd is not on the bus, or leaves it, nothing is asked.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "phone_fixture.h"
#include "platform/feedback_vibration.h"

namespace tilvana {
namespace {

const QString FEEDBACKD = QStringLiteral("/usr/libexec/feedbackd");
const QString THEME = QStringLiteral("/usr/share/feedbackd/themes/default.json");
const QString APP = QStringLiteral("app.tilvana.Tilvana");

// The lengths the game asks for: a drop, a chain, broken stones, the default, the settings
// switch, a game's end.
TEST(Feedback, EachLengthBecomesTheEventWithTheNearestBuzz) {
    const std::pair<int, const char*> cases[] = {
        {1, "button-pressed"},  {20, "button-pressed"}, {25, "window-close"},
        {35, "window-close"},   {40, "window-close"},   {45, "window-close"},
        {62, "window-close"},   {63, "bell-terminal"},  {120, "bell-terminal"},
        {5000, "bell-terminal"},
    };
    for (const auto& [ms, event] : cases)
        EXPECT_EQ(FeedbackVibration::event_for(ms), QLatin1String(event)) << ms << " ms";
}

// The lengths the table gives its events are the ones the installed theme buzzes them for, at
// the quiet level the game asks at.
TEST(Feedback, TheEventsBuzzInTheInstalledThemeAsLongAsTheTableSays) {
    QFile file(THEME);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "feedbackd's theme: " << THEME.toStdString();
    const QJsonArray profiles = QJsonDocument::fromJson(file.readAll()).object().value(u"profiles").toArray();
    for (const FeedbackVibration::Event& e : FeedbackVibration::EVENTS) {
        SCOPED_TRACE(e.name);
        int found = 0;
        for (const QJsonValue& profile : profiles) {
            const QString level = profile.toObject().value(u"name").toString();
            for (const QJsonValue& f : profile.toObject().value(u"feedbacks").toArray()) {
                const QJsonObject feedback = f.toObject();
                if (feedback.value(u"event-name").toString() != QLatin1String(e.name)) continue;
                if (level == u"quiet" || level == u"silent") {
                    EXPECT_EQ(feedback.value(u"type").toString(), u"VibraRumble");
                    EXPECT_EQ(feedback.value(u"duration").toInt(), e.ms);
                    EXPECT_FALSE(feedback.contains(u"count")) << "one buzz, not several";
                    ++found;
                }
            }
        }
        EXPECT_EQ(found, 1);
    }
}

TEST(Feedback, FeedbackdTakesTheEventsInTheGamesName) {
    ASSERT_TRUE(test::on_private_bus()) << "run under dbus-run-session (ctest does)";
    {
        const FeedbackVibration none(test::bus(), APP);
        EXPECT_FALSE(none.available()) << "nothing on the bus answers for feedbackd";
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("G_MESSAGES_DEBUG"), QStringLiteral("all"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    test::BusService feedbackd(FEEDBACKD, {}, QString::fromLatin1(FeedbackVibration::SERVICE), env);
    ASSERT_TRUE(feedbackd.ready) << feedbackd.log().toStdString();

    FeedbackVibration haptics(test::bus(), APP);
    ASSERT_TRUE(haptics.available());
    QSignalSpy answered(&haptics, &FeedbackVibration::triggered);
    for (int ms : {20, 45, 120}) haptics.vibrate(ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 3; }, 30000));
    QStringList events;
    for (const QList<QVariant>& a : answered) {
        events << a.at(0).toString();
        EXPECT_GT(a.at(1).toUInt(), 0u);
    }
    EXPECT_EQ(events, (QStringList{u"button-pressed"_qs, u"window-close"_qs, u"bell-terminal"_qs}));
    // feedbackd's own account of what it was asked.
    for (const QString& event : events)
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return feedbackd.log().contains(QStringLiteral("Event '%1' for '%2'").arg(event, APP));
        }, 30000)) << event.toStdString() << "\n" << feedbackd.log().toStdString();
    // Only the buzz: at the full level feedbackd would play a sound of its theme for these.
    EXPECT_FALSE(feedbackd.log().contains(u"Sound event"_qs)) << feedbackd.log().toStdString();

    // Gone from the bus: the next requests fail quietly, and then none is made.
    feedbackd.stop();
    haptics.vibrate(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !haptics.available(); }, 30000));
    EXPECT_EQ(answered.size(), 3);
}

}  // namespace
}  // namespace tilvana
