/*
 * Switches starting at login on and off by writing or deleting one desktop entry, and learns the
 * current state by reading that entry back. setEnabled() saves the text from entryText(), which
 * sends the program's path through execArgument() to make it fit an Exec line. enabled() reads
 * only the group headings and the two keys that can switch an entry off. No state is cached, so a
 * change made by the desktop shows at the next call.
 */
#include "Autostart.h"

#include <QCoreApplication>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/AtomicFile.h"
#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryName = "app.quillmore.Quillmore.desktop";

// Carriage returns are trimmed too, so a file with CRLF line ends compares like any other. Blank
// text gives an empty string.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

Autostart::Autostart(fs::path configHome, fs::path program)
    : m_configHome(std::move(configHome)), m_program(std::move(program))
{
}

fs::path Autostart::defaultConfigHome()
{
    // Relative values are to be ignored, as the base directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty value is not absolute either, so it falls through to the home directory like an
    // unset one.
    if (config && fs::path(config).is_absolute()) {
        return config;
    }
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "") / ".config";
}

fs::path Autostart::entryPath() const
{
    return m_configHome / "autostart" / kEntryName;
}

bool Autostart::enabled() const
{
    std::ifstream in(entryPath());
    if (!in) {
        return false;
    }
    bool inEntry = false;
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.starts_with('[')) {
            // Every heading sets this anew, so keys count only inside the main group and stop
            // counting when another group begins.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string::npos) {
            continue;
        }
        // Both sides are trimmed, so "Hidden = true" reads the same as "Hidden=true".
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return false;
        }
    }
    // An entry with neither key counts as on: its presence is the switch, and the keys can only
    // turn it off.
    return true;
}

void Autostart::setEnabled(bool on) const
{
    const fs::path entry = entryPath();
    std::error_code error;
    if (!on) {
        // remove() returns false without an error when there was no entry, so switching off twice
        // is not a failure. Only a false with an error set throws.
        if (!fs::remove(entry, error) && error) {
            throw QuillmoreError::api(QCoreApplication::translate(
                                          "quillmore::Autostart",
                                          "We couldn't stop Quillmore from starting at login: %1.")
                                          .arg(QString::fromStdString(error.message()))
                                          .toStdString());
        }
        return;
    }
    fs::create_directories(entry.parent_path(), error);
    // The error code decides, not the return value, which is also false when the directory already
    // exists.
    if (error) {
        throw QuillmoreError::api(
            QCoreApplication::translate("quillmore::Autostart",
                                        "We couldn't make Quillmore start at login: %1.")
                .arg(QString::fromStdString(error.message()))
                .toStdString());
    }
    const std::string text = entryText(m_program);
    try {
        saveFile(entry, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    } catch (const QuillmoreError& failure) {
        // saveFile says "We couldn't save NAME: REASON."; the reason is what matters here.
        std::string reason = failure.message();
        const auto colon = reason.find(": ");
        reason = colon == std::string::npos ? std::string("the file could not be written")
                                            : reason.substr(colon + 2);
        // The full stop goes because the new sentence brings its own: a message ending in ": disk
        // full." yields "disk full" for %1.
        if (!reason.empty() && reason.back() == '.') {
            reason.pop_back();
        }
        throw QuillmoreError::api(
            QCoreApplication::translate("quillmore::Autostart",
                                        "We couldn't make Quillmore start at login: %1.")
                .arg(QString::fromStdString(reason))
                .toStdString());
    }
}

// Only the path goes through execArgument(); the option is added after it, outside any quotes. For
// /opt/My App/quillmore the line reads Exec="/opt/My App/quillmore" --background.
std::string Autostart::entryText(const fs::path& program)
{
    std::ostringstream text;
    text << "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quillmore\n"
            "Comment=Translate text, documents, manga, speech and the screen\n"
            "Icon=app.quillmore.Quillmore\n"
            "Exec="
         << execArgument(program.string()) << " --background\n"
         << "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    return text.str();
}

// Three passes, whose order matters: quoting, then string escaping, then percent signs. Escaping
// has to follow quoting because it must double the backslashes that quoting adds. For a$b, quoting
// gives "a\$b" and escaping gives "a\\$b"; a single backslash inside an argument ends up as four.
std::string Autostart::execArgument(const std::string& argument)
{
    // Reserved characters make an argument quoted; inside quotes ", `, $ and \ take a
    // backslash. The whole value is then a string, where a backslash is written twice.
    const bool plain =
        !argument.empty() && argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos;
    std::string quoted;
    // An empty argument is not plain, so it becomes a pair of quotes; written bare, it would
    // vanish from the line.
    if (plain) {
        quoted = argument;
    } else {
        quoted = "\"";
        for (const char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                quoted += '\\';
            }
            quoted += c;
        }
        quoted += '"';
    }
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    // A field code is "%%" for a literal percent sign, inside quotes or not.
    std::string withPercents;
    // A percent sign alone does not call for quotes, so 50% comes out as 50%%.
    for (const char c : escaped) {
        withPercents += c;
        if (c == '%') {
            withPercents += '%';
        }
    }
    return withPercents;
}

} // namespace quillmore
