#include "platform/resident_memory.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tilvana {

namespace {

#if defined(__linux__)
// Whether [begin, end) lies in one read-only mapping of a file. Dropped pages of such a mapping
// are read again from the file; dropped pages of memory that belongs to no file would come back
// as zeros.
bool in_read_only_file_mapping(std::uintptr_t begin, std::uintptr_t end) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    // "start-end perms offset dev inode path"
    for (QByteArray line = maps.readLine(); !line.isEmpty(); line = maps.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6) continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool from_ok = false, to_ok = false;
        const auto from = std::uintptr_t(range.value(0).toULongLong(&from_ok, 16));
        const auto to = std::uintptr_t(range.value(1).toULongLong(&to_ok, 16));
        if (!from_ok || !to_ok || begin < from || begin >= to) continue;
        return end <= to && fields[1].startsWith("r-") && fields[4] != "0";
    }
    return false;
}

// Whether no page of [begin, end) is a private copy: a page of a file mapping that was written
// before it became read-only (as the loader does with relocated data) is memory of its own, and
// dropping it would bring back the file's bytes. Each page's entry in /proc/self/pagemap says
// whether it is present, swapped out, and whether it is the file's own page.
bool no_private_copies(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t page) {
    constexpr quint64 PRESENT = quint64(1) << 63;
    constexpr quint64 SWAPPED = quint64(1) << 62;
    constexpr quint64 FILE_PAGE = quint64(1) << 61;
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool clean = true;
    QList<quint64> entries(512);
    for (std::uintptr_t at = begin; clean && at < end;) {
        const std::uintptr_t count = std::min<std::uintptr_t>((end - at) / page, 512);
        const auto bytes = ssize_t(count * sizeof(quint64));
        if (pread(fd, entries.data(), std::size_t(bytes), off_t(at / page * sizeof(quint64))) != bytes) {
            clean = false;
            break;
        }
        for (std::uintptr_t i = 0; clean && i < count; ++i) {
            const quint64 e = entries[qsizetype(i)];
            clean = !(e & SWAPPED) && (!(e & PRESENT) || (e & FILE_PAGE));
        }
        at += count * page;
    }
    close(fd);
    return clean;
}
#endif

}  // namespace

bool release_file_pages(const void* data, qint64 size) {
#if defined(__linux__)
    const long page_size = sysconf(_SC_PAGESIZE);
    if (!data || page_size <= 0 || size <= 0) return false;
    const auto page = std::uintptr_t(page_size);
    const auto begin = (std::uintptr_t(data) + page - 1) / page * page;
    const auto end = (std::uintptr_t(data) + std::uintptr_t(size)) / page * page;
    if (end <= begin || !in_read_only_file_mapping(begin, end) ||
        !no_private_copies(begin, end, page))
        return false;
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0;
#else
    (void)data;
    (void)size;
    return false;
#endif
}

PagesReadThrough::PagesReadThrough(const void* data, qint64 size) {
#if defined(__linux__)
    const long page_size = sysconf(_SC_PAGESIZE);
    if (!data || page_size <= 0 || size <= 0) return;
    const auto page = std::uintptr_t(page_size);
    const auto begin = std::uintptr_t(data) / page * page;
    const auto end = (std::uintptr_t(data) + std::uintptr_t(size) + page - 1) / page * page;
    if (!in_read_only_file_mapping(begin, end) || !no_private_copies(begin, end, page)) return;
    _begin = begin;
    _end = end;
    _page = page;
#else
    (void)data;
    (void)size;
#endif
}

bool PagesReadThrough::release_read(const void* from, const void* to) const {
#if defined(__linux__)
    if (!releasable()) return false;
    const auto begin = std::max<std::uintptr_t>(std::uintptr_t(from) / _page * _page, _begin);
    const auto end = std::min<std::uintptr_t>(std::uintptr_t(to) / _page * _page, _end);
    if (end <= begin) return false;
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0;
#else
    (void)from;
    (void)to;
    return false;
#endif
}

}  // namespace tilvana
