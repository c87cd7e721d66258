// The services as the game creates them: each finds what it needs from the ones built before it.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/services.h"
#include "support/fake_devices.h"

namespace tilvana {
namespace {

class ServicesTest : public ::testing::Test, protected test::FakeDevices {
protected:
    QTemporaryDir dir;

    void SetUp() override { ASSERT_TRUE(test::use_refusing_server(dir.path())); }

    std::unique_ptr<Services> start() { return std::make_unique<Services>(dir.path(), devices()); }
};

TEST_F(ServicesTest, AFreshStartMakesAndKeepsTheDeviceIdentity) {
    auto services = start();
    EXPECT_EQ(services->online.device_id.size(), Online::DEVICE_ID_LENGTH);
    EXPECT_EQ(services->online.base_url, QStringLiteral("http://127.0.0.1:9"));
    // The new id is written at once: a store opened on the same directory already has it.
    I18n i18n;
    Store reread(dir.path(), i18n, clock);
    EXPECT_EQ(reread.device_id, services->online.device_id);
}

TEST_F(ServicesTest, EveryServiceStartsFromTheSavedProgress) {
    QString device_id;
    QList<Mission> missions;
    {
        auto first = start();
        first->i18n.set_locale(QStringLiteral("en"));
        first->store.coins = 4321;
        first->store.music_on = true;
        first->missions.ensure_today();
        missions = first->missions.list_today();
        device_id = first->online.device_id;
        ASSERT_TRUE(first->store.save());
    }
    scheduler.clear();

    auto services = start();
    EXPECT_EQ(services->i18n.locale, QStringLiteral("en"));
    EXPECT_EQ(services->store.coins, 4321);
    EXPECT_EQ(services->missions.state.date, QStringLiteral("20260321"));
    EXPECT_EQ(services->missions.list_today(), missions);
    EXPECT_EQ(services->online.device_id, device_id);

    // The packaged catalogue, with every Hafez poem for the daily fal.
    EXPECT_EQ(services->fal.poems.size(), 154);
    EXPECT_EQ(services->fal.hafez_ids().size(), 81);
    EXPECT_FALSE(services->fal.daily_id(QStringLiteral("20260321")).isEmpty());

    // With a scheduler present the planner makes its channel in the saved language, then plans.
    const QStringList actions = scheduler.actions();
    const qsizetype channel = actions.indexOf(QStringLiteral("create_channel(daily_reminders, Reminders)"));
    ASSERT_GE(channel, 0) << actions.join(u' ').toStdString();
    ASSERT_FALSE(scheduler.scheduled.isEmpty());
    EXPECT_EQ(scheduler.scheduled.first().title, QStringLiteral("Your fal is waiting"));

    // The packaged sounds: every effect loaded, both music layers looping from the start.
    for (int i = 0; i < Sfx::NAME_COUNT; ++i)
        EXPECT_TRUE(services->sfx.loaded(Sound(i))) << Sfx::NAMES[i].toStdString();
    if (audio->available()) {
        EXPECT_TRUE(services->music.playing(Music::Layer::calm));
        EXPECT_TRUE(services->music.playing(Music::Layer::energy));
    }

    // Share ends with the store's name in the saved language.
    EXPECT_EQ(services->share.store_line(), QStringLiteral("Get \"Tilvana\" on the app store"));
}

}  // namespace
}  // namespace tilvana
