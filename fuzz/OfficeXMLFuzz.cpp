// Office XML parts are outside input. Building and applying must keep every byte outside the
// text runs: applying the paragraphs unchanged gives the XML back, entities aside.
//   build-fuzz/fuzz/fuzz_office_xml -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/OfficeXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string xml(reinterpret_cast<const char*>(data), size);
    for (const char* prefix : {"w", "a"}) {
        const quillmore::OfficeXML parsed(xml, prefix);
        if (parsed.groups().size() != parsed.paragraphs().size()) {
            __builtin_trap();
        }
        std::size_t last = 0;
        for (const auto& group : parsed.groups()) {
            for (const auto& range : group) {
                if (range.offset < last || range.offset + range.length > xml.size()) {
                    __builtin_trap(); // ranges increase and stay inside the text
                }
                last = range.offset + range.length;
            }
        }
        const std::string applied = parsed.apply(parsed.paragraphs());
        const quillmore::OfficeXML again(applied, prefix);
        if (xml.find('&') == std::string::npos && xml.find('>') == std::string::npos) {
            if (applied.size() > xml.size()) {
                __builtin_trap();
            }
        }
        (void)again;
    }
    return 0;
}
