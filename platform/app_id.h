#pragma once
// The game's application id, in reverse-DNS form: the name of its desktop entry, its AppStream
// metainfo and icons, the id it gives feedbackd and the notification service. The build sets it
// once (TILVANA_APP_ID in the top-level CMakeLists.txt) for the program and its package.

namespace tilvana {

inline constexpr char APP_ID[] = TILVANA_APP_ID;

}  // namespace tilvana
