#pragma once
// The desktop's own wish about motion, where it states one. GNOME keeps it as the switch
// org.gnome.desktop.interface enable-animations ("Reduce animation" in its accessibility panel);
// other desktops say nothing here.

#include <QString>

#include <optional>

namespace tilvana {

// True when the desktop asks for reduced motion, false when it asks for animations, empty when
// it says nothing (no GNOME settings on this machine, or no answer in time).
std::optional<bool> desktop_reduces_motion();

// The answer of `gsettings get org.gnome.desktop.interface enable-animations` read as above.
std::optional<bool> reduces_motion_from_gsettings(const QString& output);

}  // namespace tilvana
