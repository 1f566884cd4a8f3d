#pragma once

#include <ostream>
#include <string>

namespace quillmore::cli {

// A bar on standard error that redraws itself in place, with a word for the step under way.
inline void drawProgressBar(std::ostream& err, double fraction, const std::string& step = {})
{
    const int width = 30;
    const int filled = static_cast<int>(fraction * width + 0.5);
    err << "\r[" << std::string(std::size_t(filled), '#')
        << std::string(std::size_t(width - filled), ' ') << "] "
        << static_cast<int>(fraction * 100 + 0.5) << "%" << (step.empty() ? "" : " " + step)
        << "   " << std::flush;
}

} // namespace quillmore::cli
