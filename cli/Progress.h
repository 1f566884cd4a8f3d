#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace quillmore::cli {

// A bar on standard error that redraws itself in place, with a word for the step under way.
inline void drawProgressBar(std::ostream& err, double fraction, const std::string& step = {})
{
    const long width = 30;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const long filled = std::lround(fraction * double(width));
    err << "\r[" << std::string(std::size_t(filled), '#')
        << std::string(std::size_t(width - filled), ' ') << "] " << std::lround(fraction * 100)
        << "%" << (step.empty() ? "" : " " + step) << "   " << std::flush;
}

} // namespace quillmore::cli
