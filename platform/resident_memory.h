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

// A stretch of a file's read-only mapping that is read front to back over and over (a long sound
// being streamed): checked once, as release_file_pages checks, and then let go of behind the
// reader, read by read, at the cost of one system call each.
class PagesReadThrough {
public:
    PagesReadThrough() = default;  // nothing to let go
    // The whole pages that hold [data, data + size), when they lie in one read-only mapping of a
    // file and none of them is a private copy.
    PagesReadThrough(const void* data, qint64 size);

    bool releasable() const { return _begin != 0; }
    // After a read of the bytes [from, to) of the stretch: lets go of the pages from the one
    // `from` lies in up to the one `to` lies in, which the next read goes on in and which stays.
    // True when pages were let go.
    bool release_read(const void* from, const void* to) const;

private:
    quintptr _begin = 0, _end = 0, _page = 0;
};

}  // namespace tilvana
