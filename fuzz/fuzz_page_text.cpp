// The cache form of a page's text, as the disk cache reads it back: a
// damaged or foreign entry is refused, and what is taken is written out
// again to the same bytes' meaning.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/page_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string in(reinterpret_cast<const char *>(data), size);
    const std::optional<text::PageText> page = text::parse(in);
    if (!page)
        return 0;
    (void)page->plainText();
    (void)page->textIn(text::Box{0, 0, page->width / 2, page->height / 2});
    const std::optional<text::PageText> again = text::parse(text::serialize(*page));
    if (!again || !(*again == *page))
        std::abort();
    return 0;
}
