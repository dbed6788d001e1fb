#pragma once
// Small helpers the fuzz targets share.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include <QString>

#include "imaging/image.h"

namespace fuzz {

// An anonymous in-memory file holding the input, reached by a path like any
// other file: for readers that only take a path. Nothing touches the disk.
inline std::string inputAsFile(const std::uint8_t *data, std::size_t size)
{
    static const int fd = memfd_create("lumeno-fuzz-input", 0);
    if (fd < 0)
        std::abort();
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

// The input cut at NUL bytes into up to `n` texts (UTF-8), the last taking
// the rest: lets one input choose a text and the settings it is read with.
template <std::size_t n> struct Fields {
    QString at[n];
};
template <std::size_t n> Fields<n> splitFields(const std::uint8_t *data, std::size_t size)
{
    Fields<n> f;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t nul = i + 1 < n ? rest.find('\0') : std::string_view::npos;
        const std::string_view part = rest.substr(0, nul);
        f.at[i] = QString::fromUtf8(part.data(), qsizetype(part.size()));
        if (nul == std::string_view::npos)
            break;
        rest.remove_prefix(nul + 1);
    }
    return f;
}

// Decoding a page of many megabytes takes the sanitized decoders a good part
// of a second and reaches no code a smaller page does not, so the decoder
// targets pass on a page of more decoded bytes than this only when the
// engine refuses its size before making a pixel (that refusal is code to
// reach). `depth`: the bits per pixel of the page the decoder would make.
constexpr std::int64_t kMaxFuzzedPageBytes = 1 << 20;
inline bool worthDecoding(std::int64_t w, std::int64_t h, int depth)
{
    if (w > 1'000'000 || h > 1'000'000)
        return true; // refused
    const std::int64_t bytes = (w * depth + 7) / 8 * h;
    return bytes <= kMaxFuzzedPageBytes || w * h > imaging::kMaxPagePixels || bytes > imaging::kMaxPageBytes;
}

// A finding: an input that breaks a rule the program promises its users.
[[noreturn]] inline void broken()
{
    __builtin_trap();
}

} // namespace fuzz
