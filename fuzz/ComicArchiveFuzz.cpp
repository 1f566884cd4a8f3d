// Comic book archives are outside input: opening any bytes must give pages in a total order or a
// QuillmoreError, and every page must be extracted or refused, never read outside the buffer.
//   build-fuzz/fuzz/fuzz_comic_archive -max_total_time=60 fuzz/seeds/comic
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/QuillmoreError.h"
#include "images/ComicArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quillmore::naturalLess;
    try {
        const quillmore::ComicArchive book(std::vector<uint8_t>(data, data + size));
        const auto& pages = book.pages();
        if (pages.empty()) {
            __builtin_trap(); // an archive without pictures is refused
        }
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (!quillmore::isPageName(pages[i].name) ||
                naturalLess(pages[i].name, pages[i].name)) {
                __builtin_trap(); // only pictures, in a strict order
            }
            if (i > 0 && naturalLess(pages[i].name, pages[i - 1].name)) {
                __builtin_trap(); // in reading order
            }
            try {
                book.pageData(i);
            } catch (const quillmore::QuillmoreError&) {
            }
        }
    } catch (const quillmore::QuillmoreError&) {
    }
    return 0;
}
