#pragma once
// Giving back memory that is only read once. A resource compiled into the program lies in a
// read-only mapping of the program file; once its bytes have been used (a sound decoded into
// its player's own buffer), the pages they were read into can go, and should anything read them
// again they come back from the file.

#include <QtGlobal>

namespace tilvana {

// Lets the whole pages within `size` bytes at `data` leave this process's resident memory when
// they lie in one read-only mapping of a file; anything else (the heap, a writable or private
// copy) is left as it is. The bytes read the same afterwards either way. Linux only; elsewhere
// nothing happens. True when the pages were let go.
bool release_file_pages(const void* data, qint64 size);

}  // namespace tilvana
