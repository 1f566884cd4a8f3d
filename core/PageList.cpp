#include "PageList.h"

namespace quillmore {

std::string groupedNumber(std::size_t count)
{
    std::string digits = std::to_string(count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

std::string pageList(const std::vector<std::string>& labels, std::size_t shown)
{
    if (shown == 0) {
        shown = 1;
    }
    // A list one longer than `shown` names every page: "and 1 more" says no less.
    const std::size_t named = labels.size() <= shown + 1 ? labels.size() : shown;
    std::string out;
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) {
            out += i + 1 == named && named == labels.size() ? " and " : ", ";
        }
        out += labels[i];
    }
    if (named < labels.size()) {
        out += " and " + groupedNumber(labels.size() - named) + " more";
    }
    return out;
}

std::string pageList(const std::vector<std::size_t>& pages, std::size_t shown)
{
    std::vector<std::string> labels;
    labels.reserve(pages.size());
    for (const std::size_t page : pages) {
        labels.push_back(groupedNumber(page));
    }
    return pageList(labels, shown);
}

} // namespace quillmore
