#pragma once

#include <array>
#include <cstdio>
#include <string>

// Reading the system's compiled gettext catalogues (.mo) for the benches that take their
// messages as real short texts in many languages.
namespace catalogues {

// The catalogue as msgunfmt writes it back (a .po text, one message string a line) in UTF-8,
// whatever charset it was written in (some are ISO-8859-8 or KOI8-R), or "" when it cannot be
// read.
inline std::string decompiled(const std::string& path)
{
    std::string quoted = "'";
    for (const char c : path) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quoted += "'";
    const std::string command =
        "msgunfmt --no-wrap " + quoted + " 2>/dev/null | msgconv --no-wrap -t UTF-8 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return {};
    }
    std::string text;
    std::array<char, 65536> buffer{};
    while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) {
        text.append(buffer.data(), n);
    }
    pclose(pipe);
    return text;
}

// The string between a .po line's first and last quote, its escapes read (\n and \t as spaces).
inline std::string unquoted(const std::string& line)
{
    const auto first = line.find('"');
    const auto last = line.rfind('"');
    if (first == std::string::npos || last <= first) {
        return {};
    }
    std::string out;
    for (std::size_t i = first + 1; i < last; ++i) {
        if (line[i] == '\\' && i + 1 < last) {
            const char c = line[++i];
            out += (c == 'n' || c == 't') ? ' ' : c;
        } else {
            out += line[i];
        }
    }
    return out;
}

} // namespace catalogues
