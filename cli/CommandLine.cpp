/*
 * Turns an argument list into one command's run and an exit status. `run` answers help and version
 * itself, looks the first argument up in the table of local commands, then tries the commands
 * module, and only after that decides between an unknown option, a file to open and an unknown
 * word. The handlers here share a shape: parse from index 1, past the command name, print usage
 * and return 0 on help, then write results to env.out and remarks to env.err. Wrong usage travels
 * as a UsageError and becomes status 2 in `run`, so the handlers let it pass.
 */
#include "CommandLine.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <sstream>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "cli/CommandModule.h"
#include "cli/Options.h"
#include "cli/PacksCommand.h"

namespace quillmore::cli {
namespace {

constexpr const char* kUsage =
    "usage: quillmore <command> [options]\n"
    "       quillmore             (no arguments) opens the Quillmore window\n"
    "       quillmore FILE...     opens documents, pictures, folders and comic archives there\n"
    "\n"
    "commands:\n"
    "  text       translate text given as an argument or on standard input\n"
    "  translate  translate a document, or the text in a picture\n"
    "  ocr        print the text blocks of a picture\n"
    "  detect     tell the language of a text\n"
    "  languages  list the languages that can be picked\n"
    "  packs      list or download the free engine's language packs\n"
    "  screen     translate the text in an area of the screen\n"
    "  subtitles  turn the speech of an audio or video file into translated subtitles\n"
    "  listen     translate live speech from the computer's sound or the microphone\n"
    "\n"
    "  --help     this text; 'quillmore <command> --help' gives the options of a command\n"
    "  --version  the version of Quillmore\n"
    "\n"
    "For example: quillmore text --from en --to es \"Good morning\"\n";

constexpr const char* kTextUsage =
    "usage: quillmore text [--from LANG] --to LANG [--engine free|ai] [--model opus|sonnet|haiku]\n"
    "                      [--api-url URL] [TEXT]\n"
    "\n"
    "Translates TEXT, or standard input when TEXT is absent, line by line. The translation goes\n"
    "to standard output; the note on tone and culture, when there is one, to standard error\n"
    "after \"Meaning: \".\n"
    "\n"
    "  --from LANG     the language of the text (default: detected)\n"
    "  --to LANG       the language to translate into, as a code such as de or zh-Hans\n"
    "  --engine free   on this computer with a language pack (the default; see 'quillmore packs')\n"
    "  --engine ai     Claude, with your key in ANTHROPIC_API_KEY\n"
    "  --model NAME    the Claude model: opus (default), sonnet or haiku\n"
    "  --api-url URL   the Claude API address (default: https://api.anthropic.com)\n";

constexpr const char* kDetectUsage =
    "usage: quillmore detect [TEXT]\n"
    "\n"
    "Prints the language code of TEXT (or standard input) and the confidence, as \"ja 1.00\".\n";

constexpr const char* kLanguagesUsage =
    "usage: quillmore languages\n"
    "\n"
    "Prints every language that can be picked: the code, a tab, the English name.\n";

// An argument wins over standard input, even an empty one: `text ""` returns an empty string
// without waiting for input. Standard input is read to its end byte by byte, so spaces and the
// final newline stay in the text.
std::string textArgument(const Parsed& parsed, std::istream& in)
{
    if (parsed.positional.size() > 1) {
        throw UsageError{"give the text as one argument (quote it), or on standard input"};
    }
    if (!parsed.positional.empty()) {
        return parsed.positional.front();
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines ended by LF, CR LF or a CR alone.
std::vector<std::string> splitLines(const std::string& text)
{
    // Starting with one empty line keeps lines.back() valid from the first character, and makes an
    // empty text one empty item. A final line end leaves an empty last line: "a\r\nb\n" gives "a",
    // "b" and "".
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Steps over the LF of a CR LF pair, so that the pair ends one line instead of two.
            // The bounds check covers a CR that is the last character.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

int textCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    const Parsed parsed = parse(args, 1, withEngineOptions({"--from", "--to"}));
    if (parsed.help) {
        env.out << kTextUsage;
        return 0;
    }
    const auto& options = parsed.options;
    // Settled before textArgument runs, so if the target is refused, nothing has been read from
    // standard input yet.
    const std::string target = targetOption(parsed, env);
    TranslationRequest request;
    request.items = splitLines(textArgument(parsed, env.in));
    request.target = target;
    // An empty --from counts as none: the request's source stays unset.
    if (options.contains("from") && !options.at("from").empty()) {
        request.source = options.at("from");
    }
    request.kind = TextKind::plain;

    // Built outside reportingFailures, so whatever it throws goes straight to the catch clauses in
    // `run`.
    const auto engine = makeEngine(parsed, env);
    return reportingFailures(env.err, [&] {
        const TranslationResult result = engine->translate(request, stop);
        std::string joined;
        // Lines are joined with a plain LF whatever ended them in the input, so "a\r\nb" comes out
        // with an LF between its two translations.
        for (std::size_t i = 0; i < result.translations.size(); ++i) {
            joined += (i > 0 ? "\n" : "") + result.translations[i];
        }
        // Adds a final newline only where there is none. Input "a\n" was split into "a" and ""; if
        // the empty item comes back empty, the joined text already ends in a newline and gets no
        // second one.
        if (joined.empty() || joined.back() != '\n') {
            joined += '\n';
        }
        env.out << joined;
        if (result.meaning) {
            env.err << "Meaning: " << *result.meaning << '\n';
        }
        return 0;
    });
}

int detectCommand(const std::vector<std::string>& args, Environment& env)
{
    const Parsed parsed = parse(args, 1, {});
    if (parsed.help) {
        env.out << kDetectUsage;
        return 0;
    }
    const auto detection = Language::detect(textArgument(parsed, env.in));
    if (!detection) {
        // Nothing is thrown here; the error is wrapped only so that it can go to reportFailure,
        // and the status is returned by hand.
        reportFailure(std::make_exception_ptr(QuillmoreError::unknownLanguage()), env.err);
        return 1;
    }
    char confidence[16];
    std::snprintf(confidence, sizeof confidence, "%.2f", detection->confidence);
    env.out << detection->code << ' ' << confidence << '\n';
    return 0;
}

int languagesCommand(const std::vector<std::string>& args, Environment& env)
{
    const Parsed parsed = parse(args, 1, {});
    if (parsed.help) {
        env.out << kLanguagesUsage;
        return 0;
    }
    if (!parsed.positional.empty()) {
        throw UsageError{"'languages' takes no arguments"};
    }
    for (const auto& language : Language::all()) {
        env.out << language.code << '\t' << Language::name(language.code) << '\n';
    }
    return 0;
}

using Command = int (*)(const std::vector<std::string>&, Environment&, std::stop_token);

// The commands this program runs itself; the rest are in the commands module.
const std::map<std::string, Command>& commandTable()
{
    // Built on the first call and kept for the whole run. `detect` and `languages` take no stop
    // token, so captureless lambdas, which convert to plain function pointers, fit them to the
    // Command signature by dropping it.
    static const std::map<std::string, Command> commands = {
        {"text", textCommand},
        {"detect", [](const std::vector<std::string>& a, Environment& e,
                      std::stop_token) { return detectCommand(a, e); }},
        {"languages", [](const std::vector<std::string>& a, Environment& e,
                         std::stop_token) { return languagesCommand(a, e); }},
        {"packs", packsCommand},
    };
    return commands;
}

} // namespace

bool opensWindow(const std::vector<std::string>& args)
{
    if (args.empty()) {
        return true;
    }
    const std::string& first = args.front();
    // Command names are ruled out before the disk is looked at, so a folder called "text" in the
    // current directory does not shadow the command; "./text" still reaches it.
    if (first.empty() || first.starts_with('-') || first == "help" ||
        commandTable().contains(first) || isModuleCommand(first)) {
        return false;
    }
    // With an error code, a path that cannot be examined counts as not there instead of throwing.
    std::error_code error;
    return first.starts_with("file:") || std::filesystem::exists(first, error);
}

int run(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    // Reached without arguments, the usage goes to env.err with status 2, whereas asking for it
    // with --help prints it to env.out with status 0. The check must also come before
    // args.front().
    if (args.empty()) {
        env.err << kUsage;
        return 2;
    }
    const std::string& command = args.front();
    // Hints name the command's own help only once the command is one we know.
    bool known = false;
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            env.out << kUsage;
            return 0;
        }
        if (command == "--version" || command == "-V") {
            env.out << "quillmore " << QUILLMORE_VERSION << '\n';
            return 0;
        }
        const auto& commands = commandTable();
        const auto found = commands.find(command);
        if (found != commands.end()) {
            known = true;
            return found->second(args, env, stop);
        }
        if (isModuleCommand(command)) {
            known = true;
            // Wrapped here because opening the module can itself fail with a QuillmoreError,
            // before any command code has run.
            return reportingFailures(env.err, [&] { return runModuleCommand(args, env, stop); });
        }
        if (command.starts_with("-")) {
            throw UsageError{"unknown option '" + command + "'"};
        }
        // By now the word is neither a command nor an option, so this holds just for a file: URL
        // or a path that exists.
        if (opensWindow(args)) {
            // The window opens files; here it could not be started.
            env.err << "quillmore: We couldn't start the Quillmore window (quillmore-window "
                       "beside this program) to open "
                    << command << ". To translate it here: quillmore translate --to LANG "
                    << command << "\n";
            return 1;
        }
        // A dot or slash suggests a path that is not there: "letter.pdf" gets the hint about
        // translating a file, while "trnslate" falls through to the unknown command.
        if (command.find('.') != std::string::npos || command.find('/') != std::string::npos) {
            throw UsageError{"'" + command + "' is not a command; to translate a file: quillmore " +
                             "translate --to LANG " + command};
        }
        throw UsageError{"unknown command '" + command + "'"};
    } catch (const UsageError& error) {
        // The hint follows `known`: two texts given to `text` point to 'quillmore text --help', a
        // misspelt command to 'quillmore --help'.
        env.err << "quillmore: " << error.message << " (see 'quillmore "
                << (known ? command + " --help" : std::string("--help")) << "')\n";
        return 2;
    } catch (const Cancelled&) {
        // 130 is the shell's convention for a program ended by Ctrl+C, 128 plus signal 2. Nothing
        // is printed.
        return 130;
    } catch (const std::bad_alloc&) {
        // Catches memory running out in steps outside reportingFailures, such as reading a huge
        // text from standard input.
        reportFailure(std::current_exception(), env.err);
        return 1;
    }
}

} // namespace quillmore::cli
