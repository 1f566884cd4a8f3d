// Language detection on short interface strings that translators wrote: the translations in
// the system's gettext catalogues (read with msgunfmt), for each of the 44 languages and for
// some outside them:
//   build/bench/detection_on_catalogues [STRINGS-PER-LANGUAGE] [LOCALE-FOLDER]
// A string is short: 12 to 60 bytes, two words at least, and not a copy of its English message. For
// a listed language it counts as right when detection gives that language, wrong when another, and
// asked when nothing; for a language outside the list, right when it is named or nothing is said,
// wrong when it is passed off as a listed one.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/GettextCatalogue.h"
#include "core/Language.h"
#include "core/Unicode.h"

namespace {

using namespace quillmore;

const char* const kCatalogues[] = {
    "apt",       "dpkg",       "coreutils", "tar",        "grep",   "sed",
    "wget",      "bash",       "glib20",    "gtk30",      "xz",     "findutils",
    "diffutils", "shadow",     "adduser",   "make",       "libc",   "gettext-runtime",
    "systemd",   "psmisc",     "procps-ng", "gnupg2",     "man-db", "gawk",
    "m4",        "PackageKit", "avahi",     "pulseaudio",
};

std::vector<std::string> translations(const std::filesystem::path& mo)
{
    std::vector<std::string> out;
    const std::string text = catalogues::decompiled(mo.string());
    std::istringstream lines(text);
    std::string line;
    std::string source;
    while (std::getline(lines, line)) {
        if (line.starts_with("msgid ")) {
            source = unicode::trimmed(catalogues::unquoted(line));
        }
        if (line.starts_with("msgstr")) {
            std::string s = unicode::trimmed(catalogues::unquoted(line));
            // A translation that copies its English message (a name, a command's usage, a
            // message left untranslated) is not written in the catalogue's language.
            if (s == source) {
                continue;
            }
            if (s.size() >= 12 && s.size() <= 60 && s.find(' ') != std::string::npos &&
                unicode::containsLetter(s)) {
                out.push_back(std::move(s));
            }
        }
    }
    return out;
}

// The catalogue folder of a language code.
std::string localeFolder(const std::string& code)
{
    if (code == "zh-Hans") {
        return "zh_CN";
    }
    if (code == "zh-Hant") {
        return "zh_TW";
    }
    if (code == "pt") {
        return "pt_BR";
    }
    return code;
}

struct Count {
    int right = 0, wrong = 0, asked = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const std::size_t perLanguage = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const std::filesystem::path root = argc > 2 ? argv[2] : "/usr/share/locale";
    std::vector<std::string> listed;
    for (const auto code : Language::codes()) {
        listed.emplace_back(code);
    }
    std::vector<std::string> outside = {"ca", "gl", "eu", "et", "lt", "lv", "is",
                                        "sk", "sl", "hr", "sq", "eo", "cy", "ga"};
    Count listedTotal, outsideTotal;
    for (const std::vector<std::string>* group : {&listed, &outside}) {
        const bool isListed = group == &listed;
        for (const std::string& code : *group) {
            std::set<std::string> seen;
            std::vector<std::string> strings;
            for (const char* catalogue : kCatalogues) {
                const auto mo =
                    root / localeFolder(code) / "LC_MESSAGES" / (std::string(catalogue) + ".mo");
                if (!std::filesystem::exists(mo)) {
                    continue;
                }
                for (std::string& s : translations(mo)) {
                    if (seen.insert(s).second) {
                        strings.push_back(std::move(s));
                    }
                }
            }
            if (strings.empty()) {
                continue;
            }
            // An even spread over what was read, the same every run.
            const std::size_t step = std::max<std::size_t>(1, strings.size() / perLanguage);
            Count count;
            std::vector<std::string> misses;
            for (std::size_t i = 0; i < strings.size() && (i / step) < perLanguage; i += step) {
                const auto detection = Language::detect(strings[i]);
                if (!detection) {
                    ++count.asked;
                    continue;
                }
                const bool same = Language::baseCode(detection->code) == Language::baseCode(code);
                const bool passedOff =
                    std::find(listed.begin(), listed.end(), detection->code) != listed.end();
                if (isListed ? same : (same || !passedOff)) {
                    ++count.right;
                } else {
                    ++count.wrong;
                    if (misses.size() < 3) {
                        misses.push_back("\"" + strings[i] + "\" -> " + detection->code);
                    }
                }
            }
            const int total = count.right + count.wrong + count.asked;
            std::printf("%-8s %s %4d strings: %5.1f%% right, %5.1f%% wrong, %5.1f%% asked",
                        code.c_str(), isListed ? "listed " : "outside", total,
                        100.0 * count.right / total, 100.0 * count.wrong / total,
                        100.0 * count.asked / total);
            for (const std::string& miss : misses) {
                std::printf("  %s", miss.c_str());
            }
            std::printf("\n");
            Count& sum = isListed ? listedTotal : outsideTotal;
            sum.right += count.right;
            sum.wrong += count.wrong;
            sum.asked += count.asked;
        }
    }
    for (const auto& [name, c] :
         {std::pair{"listed", listedTotal}, std::pair{"outside", outsideTotal}}) {
        const int total = c.right + c.wrong + c.asked;
        std::printf("%s languages: %d strings, %.1f%% right, %.1f%% wrong, %.1f%% asked\n", name,
                    total, 100.0 * c.right / std::max(1, total),
                    100.0 * c.wrong / std::max(1, total), 100.0 * c.asked / std::max(1, total));
    }
    return 0;
}
