// GNOME's answer about animations, read as a wish about motion: "false" asks for less, "true"
// for the usual; anything else (no schema, an error, nothing) says nothing.

#include <gtest/gtest.h>

#include "platform/desktop_motion.h"

namespace tilvana {
namespace {

TEST(DesktopMotion, GsettingsAnswerIsReadAsAWishOrNone) {
    EXPECT_EQ(reduces_motion_from_gsettings(QStringLiteral("false\n")), std::optional<bool>(true));
    EXPECT_EQ(reduces_motion_from_gsettings(QStringLiteral("true\n")), std::optional<bool>(false));
    for (const char* silent : {"", "No such schema \"org.gnome.desktop.interface\"\n", "'true'", "1"})
        EXPECT_FALSE(reduces_motion_from_gsettings(QString::fromLatin1(silent)).has_value()) << silent;
}

}  // namespace
}  // namespace tilvana
