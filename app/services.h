#pragma once
// The game's services, created once at start-up and living as long as the app. The members are
// declared in start-up order, so C++ builds them in that order and tears them down in reverse:
//
//   1. I18n, then Store, which loads save.cfg and sets the interface language while loading; the
//      mission engine's saved state is a field of the store, so it is loaded with the rest.
//   2. The others, each reading what it needs from the loaded store: Fal reads the poem catalogue;
//      Economy (which the missions' swap spends through) before Missions; Online settles its
//      server address and device id and leaves its probe and first upload to the end of the frame;
//      Notify creates its channel, asks for permission and plans when a scheduler is present;
//      Music starts its two loops when music is on; Sfx loads its sounds and its pool of players;
//      StoreBrand before Share, which ends every share text with its name.
//
// What the device offers (clock, notification scheduler, clipboard, share sheet, vibration,
// audio output) comes in as a Devices bundle, so tests build the whole set on a temporary data
// directory with a fixed clock and recording fakes.

#include <QString>

#include <memory>

#include "platform/audio_device.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/notification_scheduler.h"
#include "platform/share_sheet.h"
#include "platform/vibration.h"
#include "services/mascot_lines.h"
#include "services/economy.h"
#include "services/fal.h"
#include "i18n/i18n.h"
#include "services/missions.h"
#include "audio/music.h"
#include "services/notify.h"
#include "services/online.h"
#include "audio/sfx.h"
#include "services/share.h"
#include "store/store.h"
#include "ui/kit.h"

namespace tilvana {

struct Devices {
    const Clock& clock;
    NotificationScheduler& scheduler;
    Clipboard& clipboard;
    ShareSheet& share_sheet;
    Vibration& vibration;
    AudioDevice& audio;
};

// This machine's own facilities: the system clock, Qt's clipboard, the default sound output, the
// vibration (feedbackd on a Linux phone), the reminders (systemd user timers on Linux), and the
// share sheet a desktop does not have. Runs that are not the player's own (a screenshot, the
// unattended run, a benchmark) leave the player's reminders alone: with `reminders` false the
// scheduler says what this system offers but writes nothing. With `audio` Opening::when_asked
// the sound output waits for audio.open() (the game opens it after its first frame).
class DesktopDevices {
public:
    explicit DesktopDevices(bool reminders = true,
                            AudioDevice::Opening audio_opening = AudioDevice::Opening::now);
    DesktopDevices(const DesktopDevices&) = delete;
    DesktopDevices& operator=(const DesktopDevices&) = delete;

    Devices devices() {
        return {clock, *scheduler, clipboard, share_sheet, vibration, audio};
    }

    SystemClock clock;
    std::unique_ptr<NotificationScheduler> scheduler;
    SystemClipboard clipboard;
    SystemShareSheet share_sheet;
    SystemVibration vibration;
    AudioDevice audio;
};

struct ServicesOptions {
    QString catalogue_path = Fal::CATALOGUE_PATH;
    QString sound_base = QStringLiteral(":/assets/sfx");
    OnlineOptions online;
    // The kit's clock and the seed of its random looks; a screenshot holds them still.
    KitMotion motion;
};

class Services {
public:
    Services(const QString& data_dir, Devices devices, ServicesOptions options = {});
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    const QString data_dir;
    Devices devices;

    I18n i18n;
    Store store;
    Fal fal;
    Economy economy;
    Missions missions;
    Online online;
    Notify notify;
    Music music;
    Sfx sfx;
    UI ui;
    MascotLines mascot;
    StoreBrand store_brand;
    Share share;
};

}  // namespace tilvana
