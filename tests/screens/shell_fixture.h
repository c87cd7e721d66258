#pragma once
// The whole game as it runs, on a temporary data directory: every service built the way the game
// builds them (a fixed clock, recording fakes for the device, the loopback sound device, a score
// server address that refuses at once), the shell on the real screen table, and its window shown
// offscreen at a chosen size. Screens are driven through tests/support/ui_driver.h.

#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <ostream>

#include "app/services.h"
#include "online/online_fixture.h"
#include "online/recording_network.h"
#include "screens/screen_table.h"
#include "app/shell.h"
#include "support/fake_devices.h"
#include "support/ui_driver.h"

namespace tilvana {

// Screens by name in failure messages.
inline void PrintTo(ScreenId id, std::ostream* os) { *os << screen_name(id).toStdString(); }

}  // namespace tilvana

namespace tilvana::test {

// The save file's ids of all the achievements: the field of a player who has unlocked them all.
inline QStringList every_achievement_id() {
    QStringList ids;
    for (const Achievement which : ACHIEVEMENTS) ids.append(achievement_id(which));
    return ids;
}

class ShellFixture : public ::testing::Test, protected FakeDevices {
protected:
    QTemporaryDir dir;
    // Every request the client makes goes through it, so a test can wait for the answers.
    RecordingNetwork network;

    // What the next launch uses; a test may change them first.
    ServicesOptions options;
    ScreenTable table = screen_table();
    QSize window_size{720, 1280};
    // The view's scale: one window pixel per layout pixel, so that the sizes a test names are
    // the layout's; nullopt follows the window as the game does.
    std::optional<qreal> scale = 1.0;

    std::unique_ptr<Services> services;
    std::unique_ptr<Shell> shell;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(use_refusing_server(dir.path()));
        options.online.timeout = std::chrono::milliseconds(2000);
        options.online.network = &network;
    }

    void TearDown() override { close(); }

    // The services alone (save.cfg loads), so a test can arrange the store before the shell.
    Services& make_services() {
        if (!services) {
            services = std::make_unique<Services>(dir.path(), devices(), options);
        }
        return *services;
    }

    // The shell on the services (made when missing) with its window shown at window_size;
    // started (gift, menu) unless told otherwise.
    Shell& launch(bool start = true, bool autoplay = false) {
        make_services();
        shell = std::make_unique<Shell>(*services, table);
        shell->set_fixed_scale(scale);
        shell->view()->resize(window_size);
        shell->view()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shell->view()));
        if (start) shell->start(autoplay);
        settle();
        return *shell;
    }

    // Lets the frame end (pending writes land), then takes everything down.
    void close() {
        if (shell || services) settle();
        shell.reset();
        services.reset();
        settle();
    }

    // A second start of the app on the same data directory and clock.
    Shell& restart() {
        close();
        return launch();
    }

    void show(ScreenId id, const GameArgs& game = {}) {
        shell->show_screen(id, game);
        settle();
    }

    // Lets the event loop run until every request the client made has been answered (or has
    // failed) and its answer handled.
    void settle_network() {
        EXPECT_TRUE(wait_until([this] { return network.running == 0; }));
        settle();
    }

    void resize(QSize size) {
        window_size = size;
        shell->view()->resize(size);
        settle();
    }

    QGraphicsView* view() const { return shell->view(); }
    Screen* current() const { return shell->current(); }
    template <class T>
    T* current_as() const { return dynamic_cast<T*>(shell->current()); }

    // What save.cfg holds now, read by a store of its own.
    const Store& saved() {
        _saved.reset();
        _saved_i18n = std::make_unique<I18n>();
        _saved = std::make_unique<Store>(dir.path(), *_saved_i18n, clock);
        return *_saved;
    }

private:
    std::unique_ptr<I18n> _saved_i18n;
    std::unique_ptr<Store> _saved;
};

}  // namespace tilvana::test
