#pragma once
// How much of a stretch of memory this process holds: the pages of it in the page tables.
// Linux only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tilvana {

inline std::size_t page_size() { return std::size_t(sysconf(_SC_PAGESIZE)); }

// How many of the `pages` pages from the one `data` lies in are in this process's page tables;
// -1 when /proc/self/pagemap cannot be read.
inline int present_pages(const void* data, int pages) {
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<std::uint64_t> entries(static_cast<std::size_t>(pages));
    const auto offset = off_t(std::uintptr_t(data) / page_size() * sizeof(std::uint64_t));
    const auto bytes = ssize_t(entries.size() * sizeof(std::uint64_t));
    const bool read = pread(fd, entries.data(), std::size_t(bytes), offset) == bytes;
    close(fd);
    if (!read) return -1;
    int n = 0;
    for (std::uint64_t e : entries) n += (e >> 63) & 1;
    return n;
}

// Reads a byte of every page, so that every page is present.
inline void touch(const char* data, std::size_t size) {
    const volatile char* bytes = data;
    for (std::size_t i = 0; i < size; i += 512) (void)bytes[i];
}

}  // namespace tilvana
