#pragma once
// Where a start spends its time: with TILVANA_START_MARKS set, each mark prints one line on
// standard error, the milliseconds since the process began and what had just been done. Unset,
// a mark is one branch on a flag read once.

namespace tilvana {

void start_mark(const char* what);

}  // namespace tilvana
