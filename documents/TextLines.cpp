#include "TextLines.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace quillmore::textdocuments {

std::vector<std::string> split(const std::string& text, std::string_view separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

std::vector<std::size_t> lineBreakOpportunities(const std::string& text)
{
    std::vector<std::size_t> opportunities;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return opportunities;
    }
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    breaks->setText(utext, status);
    for (int32_t at = breaks->following(0); U_SUCCESS(status) && at != icu::BreakIterator::DONE &&
                                            static_cast<std::size_t>(at) < text.size();
         at = breaks->next()) {
        opportunities.push_back(static_cast<std::size_t>(at));
    }
    utext_close(utext);
    return opportunities;
}

} // namespace quillmore::textdocuments
