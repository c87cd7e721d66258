// Arbitrary bytes as a save file: reading must never crash, hang or read out of bounds, and a
// text the reader accepts must write out and read back to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "store/save_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tilvana;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const SaveText text = read_save_text(bytes);
    if (!text.ok()) return 0;
    const QByteArray written = write_save_text(text.fields, u"game", text.other_sections);
    const SaveText again = read_save_text(written);
    if (!again.ok() || !(SaveValue(again.fields) == SaveValue(text.fields))) std::abort();
    if (again.other_sections != text.other_sections) std::abort();
    if (write_save_text(again.fields, u"game", again.other_sections) != written) std::abort();
    return 0;
}
