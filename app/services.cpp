/*
 * Builds the desktop's devices, with a scheduler chosen at compile time, and then the services
 * that work on them. Devices holds only references, so the DesktopDevices behind it must outlive
 * the Services.
 */
#include "app/services.h"

#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
#include "platform/systemd_timer_scheduler.h"
#endif

namespace tilvana {

DesktopDevices::DesktopDevices(bool reminders, AudioDevice::Opening audio_opening)
    : audio({}, audio_opening) {
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    SystemdTimerScheduler::Setup setup = SystemdTimerScheduler::this_system();
    // Not the player's run: what the settings say stays true, but nothing is written.
    if (!reminders) setup.unit_dir.clear();
    // The clock is declared before the scheduler, so it is destroyed after it.
    scheduler = std::make_unique<SystemdTimerScheduler>(std::move(setup), clock);
#else
    (void)reminders;
    scheduler = std::make_unique<DesktopNotificationScheduler>();
#endif
}

// Members are built in the header's order, not this list's: i18n, absent here, is ready before
// store takes it. Moving options.online leaves the fields read after it untouched.
Services::Services(const QString& data_dir_, Devices devices_, ServicesOptions options)
    : data_dir(data_dir_),
      devices(devices_),
      store(data_dir, i18n, devices.clock),
      fal(store, devices.clock, options.catalogue_path),
      economy(store, fal),
      missions(store, i18n, devices.clock, economy),
      online(store, devices.clock, data_dir, std::move(options.online)),
      notify(store, i18n, devices.clock, devices.scheduler),
      music(store, devices.audio, options.sound_base),
      sfx(store, devices.audio, devices.vibration, options.sound_base),
      ui(store, i18n, QStringLiteral(":/assets"), std::move(options.motion)),
      mascot(store, i18n, online, devices.clock),
      store_brand(i18n),
      share(i18n, devices.clock, store_brand, devices.clipboard, devices.share_sheet) {
    ui.set_picture_cache(data_dir + QStringLiteral("/cache"));
}

}  // namespace tilvana
