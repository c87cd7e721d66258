#include "app/services.h"

namespace tilvana {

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
