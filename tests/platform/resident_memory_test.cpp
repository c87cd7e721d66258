#include "platform/resident_memory.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#if defined(__linux__)
#include "support/resident_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tilvana {
namespace {

#if defined(__linux__)

constexpr int PAGES = 16;

// Sixteen pages of bytes that differ from page to page and from a file's zeros.
QByteArray pattern() {
    QByteArray bytes(qsizetype(PAGES * page_size()), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(1 + (i * 7 + i / 4096) % 251);
    return bytes;
}

class Mapping {
public:
    Mapping(void* data, std::size_t size) : _data(data), _size(size) {}
    ~Mapping() {
        if (_data != MAP_FAILED) munmap(_data, _size);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    char* data() const { return _data == MAP_FAILED ? nullptr : static_cast<char*>(_data); }

private:
    void* _data;
    std::size_t _size;
};

// The pattern in a file of its own, for as long as the object lives.
struct PatternFile {
    explicit PatternFile(const QByteArray& bytes)
        : path(dir.filePath(QStringLiteral("pages.bin"))) {
        QFile f(path);
        written = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    QTemporaryDir dir;
    QString path;
    bool written = false;
};

struct Case {
    const char* what;
    // Maps (or allocates) the pattern's pages as the case has them; `written` is what they hold.
    std::function<std::shared_ptr<char>(int fd, const QByteArray& written)> make;
    bool let_go;
};

TEST(ReleaseFilePages, OnlyAFilesOwnReadOnlyPagesGoAndEveryByteReadsTheSame) {
    const QByteArray bytes = pattern();
    const PatternFile file(bytes);
    ASSERT_TRUE(file.written);
    const QString& path = file.path;
    const std::size_t size = std::size_t(bytes.size());
    QByteArray changed = bytes;
    changed[100] = char(0xee);
    changed[qsizetype(5 * page_size() + 9)] = char(0xdd);

    // Each maker returns a pointer whose deleter undoes the mapping or the allocation.
    const auto map = [size](int fd, int prot, int flags) -> std::shared_ptr<char> {
        auto* m = new Mapping(mmap(nullptr, size, prot, flags, fd, 0), size);
        return std::shared_ptr<char>(m->data(), [m](char*) { delete m; });
    };
    const std::vector<Case> cases = {
        {"the file's pages, read-only", [&](int fd, const QByteArray&) {
             return map(fd, PROT_READ, MAP_PRIVATE);
         }, true},
        {"the heap", [&](int, const QByteArray& written) {
             auto* heap = new char[size];
             std::memcpy(heap, written.constData(), size);
             return std::shared_ptr<char>(heap, std::default_delete<char[]>());
         }, false},
        {"a private copy being written", [&](int fd, const QByteArray& written) {
             std::shared_ptr<char> p = map(fd, PROT_READ | PROT_WRITE, MAP_PRIVATE);
             if (p) std::memcpy(p.get(), written.constData(), size);
             return p;
         }, false},
        {"a private copy written, then made read-only", [&](int fd, const QByteArray& written) {
             std::shared_ptr<char> p = map(fd, PROT_READ | PROT_WRITE, MAP_PRIVATE);
             if (p) {
                 std::memcpy(p.get(), written.constData(), size);
                 if (mprotect(p.get(), size, PROT_READ) != 0) return std::shared_ptr<char>();
             }
             return p;
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const QByteArray& expected = c.let_go ? bytes : changed;
        std::shared_ptr<char> data = c.make(fd, expected);
        close(fd);
        ASSERT_TRUE(data);
        touch(data.get(), size);
        ASSERT_EQ(present_pages(data.get(), PAGES), PAGES);

        EXPECT_EQ(release_file_pages(data.get(), qint64(size)), c.let_go);
        EXPECT_EQ(present_pages(data.get(), PAGES), c.let_go ? 0 : PAGES);
        EXPECT_EQ(QByteArray(data.get(), qsizetype(size)), expected);
    }
}

TEST(ReleaseFilePages, PagesOnlyPartlyCoveredStay) {
    const QByteArray bytes = pattern();
    const PatternFile file(bytes);
    ASSERT_TRUE(file.written);
    const QString& path = file.path;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const uchar* data = f.map(0, bytes.size());
    ASSERT_NE(data, nullptr);
    touch(reinterpret_cast<const char*>(data), std::size_t(bytes.size()));
    // From the middle of the first page to the middle of the fourth: the second and third go.
    const std::size_t page = page_size();
    EXPECT_TRUE(release_file_pages(data + page / 2, qint64(3 * page)));
    EXPECT_EQ(present_pages(data, 1), 1);
    EXPECT_EQ(present_pages(data + page, 2), 0);
    EXPECT_EQ(present_pages(data + 3 * page, 1), 1);
    // Less than a whole page: nothing to let go.
    EXPECT_FALSE(release_file_pages(data + 5 * page + 1, qint64(page)));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data), bytes.size()), bytes);
}


// Read through in pieces that end inside pages: each release lets go of what lies behind the
// reader and keeps the page it stopped in; nothing outside the stretch goes.
TEST(ReleaseFilePages, PagesReadThroughGoBehindTheReader) {
    const QByteArray bytes = pattern();
    const PatternFile file(bytes);
    ASSERT_TRUE(file.written);
    QFile f(file.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto* data = reinterpret_cast<const char*>(f.map(0, bytes.size()));
    ASSERT_NE(data, nullptr);
    const std::size_t page = page_size();
    touch(data, std::size_t(bytes.size()));
    // The stretch: from the middle of page 1 to the middle of page 14.
    const char* begin = data + page + page / 2;
    const char* end = data + 14 * page + page / 2;
    const PagesReadThrough pages(begin, end - begin);
    ASSERT_TRUE(pages.releasable());
    const struct {
        std::size_t to;  // bytes from `begin` read so far
        int first_present;
    } reads[] = {
        {page / 4, 1},      // still inside page 1: nothing goes
        {page, 2},          // into page 2: page 1 goes
        {5 * page + 7, 6},  // pages 2 to 5 go
        {std::size_t(end - begin), 14},
    };
    std::size_t from = 0;
    for (const auto& r : reads) {
        SCOPED_TRACE(r.to);
        pages.release_read(begin + from, begin + r.to);
        from = r.to;
        EXPECT_EQ(present_pages(data, 1), 1) << "page 0 lies outside";
        EXPECT_EQ(present_pages(data + page, r.first_present - 1), 0);
        EXPECT_EQ(present_pages(data + r.first_present * page, PAGES - r.first_present),
                  PAGES - r.first_present);
    }
    EXPECT_EQ(QByteArray(data, bytes.size()), bytes);

    const QByteArray heap = bytes;
    EXPECT_FALSE(PagesReadThrough(heap.constData(), heap.size()).releasable());
    EXPECT_FALSE(PagesReadThrough().release_read(heap.constData(), heap.constData() + heap.size()));
}

#else

TEST(ReleaseFilePages, KeepsEverythingWhereItCannotTell) {
    const QByteArray bytes(1 << 16, 'x');
    EXPECT_FALSE(release_file_pages(bytes.constData(), bytes.size()));
    EXPECT_EQ(bytes, QByteArray(1 << 16, 'x'));
}

#endif

}  // namespace
}  // namespace tilvana
