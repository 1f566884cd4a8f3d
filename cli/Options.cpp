/*
 * Turns command-line words into checked settings and an engine, and failures into text and an exit
 * status. A command calls parse with the options it knows and reads the result through has, value
 * and helpers such as targetOption. makeEngine combines that result with the environment and the
 * window's stored settings, the command line winning. UsageError is left for the caller to handle,
 * while other errors raised in work given to reportingFailures, cancellation aside, are logged and
 * printed by reportFailure.
 */
#include "Options.h"

#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "core/ErrorPresentation.h"
#include "core/Language.h"
#include "core/Log.h"
#include "core/QuillmoreError.h"
#include "engines/AIModel.h"
#include "engines/ClaudeEngine.h"
#include "engines/OnDeviceEngine.h"
#include "net/UrlPolicy.h"

namespace quillmore::cli {
namespace {

AIModel parseModel(const std::string& name)
{
    if (name == "opus") {
        return AIModel::opus;
    }
    if (name == "sonnet") {
        return AIModel::sonnet;
    }
    if (name == "haiku") {
        return AIModel::haiku;
    }
    throw UsageError{"unknown model '" + name + "' (use opus, sonnet or haiku)"};
}

// --to and --from take a code of the language list, or a regional form of one ("pt-BR").
void checkLanguageCode(const std::string& option, const std::string& code)
{
    // Both sides are cut to their base code, so "pt-BR" passes if the list holds "pt" or another
    // form of it.
    const std::string base = Language::baseCode(code);
    for (const Language& language : Language::all()) {
        if (Language::baseCode(language.code) == base) {
            return;
        }
    }
    throw UsageError{"'" + code + "' is not a language code for --" + option +
                     "; 'quillmore languages' lists them"};
}

// The sentence Claude's refusal of a key is told with, and the one for a key the user set in
// the environment, where Settings cannot fix it.
constexpr std::string_view kRejectedKey = "Claude didn't accept your key. Check it in Settings.";
constexpr const char* kRejectedVariableKey =
    "Claude didn't accept your key. Check the ANTHROPIC_API_KEY variable.";

// The Claude engine with a key from ANTHROPIC_API_KEY: a refused key points at the variable.
class KeyFromVariable final : public TranslationEngine {
public:
    explicit KeyFromVariable(std::shared_ptr<const TranslationEngine> engine)
        : m_engine(std::move(engine))
    {
    }

    TranslationResult translate(const TranslationRequest& request,
                                std::stop_token stop) const override
    {
        try {
            return m_engine->translate(request, stop);
        } catch (const QuillmoreError& error) {
            // The refusal is recognised by its exact wording, so kRejectedKey has to stay
            // identical to the sentence the engine throws; otherwise the message about Settings
            // passes through unchanged.
            if (error.errorCase() == QuillmoreError::Case::api && error.message() == kRejectedKey) {
                throw QuillmoreError::api(kRejectedVariableKey);
            }
            throw;
        }
    }

    bool recognizesSourceItself() const override { return m_engine->recognizesSourceItself(); }

private:
    std::shared_ptr<const TranslationEngine> m_engine;
};

} // namespace

std::string Parsed::value(const std::string& name, const std::string& fallback) const
{
    const auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

// Walks the words once, with i also stepping over a value taken from the next word. An option
// given twice keeps its last value. --help doesn't end the walk, so an unknown option beside it
// still throws, and callers test help before they check the positionals.
Parsed parse(const std::vector<std::string>& args, std::size_t first,
             const std::vector<std::string>& known)
{
    Parsed parsed;
    bool optionsEnded = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty word count as positional, as does everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        std::string name = arg == "-o" ? "--output" : arg;
        std::optional<std::string> value;
        // Only the first '=' splits, so "--output=a=b.png" gives the name "--output" and the value
        // "a=b.png".
        if (const auto equals = arg.find('='); equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        bool isKnown = false;
        for (const auto& k : known) {
            isKnown = isKnown || k == name;
        }
        if (!isKnown) {
            throw UsageError{"unknown option '" + name + "'"};
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                throw UsageError{"option '" + name + "' needs a value"};
            }
            // The next word is taken whatever it looks like, so "--output -x" stores "-x".
            value = args[++i];
        }
        // Dropping two characters relies on the names in known starting with "--".
        parsed.options[name.substr(2)] = *value;
    }
    // The codes are checked after the loop, on the values that won; an empty one is let through
    // for the command to deal with.
    for (const char* option : {"to", "from"}) {
        if (const auto found = parsed.options.find(option);
            found != parsed.options.end() && !found->second.empty()) {
            checkLanguageCode(option, found->second);
        }
    }
    return parsed;
}

std::string targetOption(const Parsed& parsed, const Environment& env)
{
    std::string target = parsed.value("to", env.stored.target.value_or(""));
    // An empty --to doesn't fall back to the stored target, since value sees the option as
    // present, so "--to=" throws here.
    if (target.empty()) {
        throw UsageError{"say which language to translate into with --to LANG"};
    }
    return target;
}

std::vector<std::string> withEngineOptions(std::vector<std::string> known)
{
    known.insert(known.end(), {"--engine", "--model", "--api-url"});
    return known;
}

std::shared_ptr<const TranslationEngine> makeEngine(const Parsed& parsed, const Environment& env)
{
    const std::string stored(storedMode(env.stored.mode));
    const std::string engine = parsed.value("engine", stored);
    if (engine == "free") {
        // Refused rather than ignored, also when free comes from the stored mode: with free
        // stored, "--model opus" alone ends here.
        if (parsed.has("model") || parsed.has("api-url")) {
            throw UsageError{
                "--model and --api-url choose how the AI engine works; add --engine ai"};
        }
        return std::make_shared<OnDeviceEngine>(env.packs);
    }
    if (engine != "ai") {
        throw UsageError{"unknown engine '" + engine + "' (use free or ai)"};
    }
    // A mistyped --model throws, but a stored identifier that isn't recognised falls back to opus.
    const AIModel model = parsed.has("model")
                              ? parseModel(parsed.value("model"))
                              : modelFromIdentifier(env.stored.aiModel).value_or(AIModel::opus);
    // --api-url, else ANTHROPIC_BASE_URL, else the address typed in the window's Settings.
    const auto [apiUrl, from] =
        parsed.has("api-url")  ? std::pair(parsed.value("api-url"), "--api-url")
        : !env.baseUrl.empty() ? std::pair(env.baseUrl, "ANTHROPIC_BASE_URL")
        : !env.stored.apiAddress.empty()
            ? std::pair(env.stored.apiAddress, "the API address in Settings")
            : std::pair(std::string(ClaudeEngine::kDefaultBaseUrl), "");
    // Checked before the stored key is asked for or an engine is given key and address together;
    // from tells the user which setting to correct.
    if (!isSecureOrLoopback(apiUrl)) {
        throw UsageError{std::string(from) +
                         " must be an https:// address (http:// only to this machine)"};
    }
    if (!env.apiKey.empty()) {
        return std::make_shared<KeyFromVariable>(
            std::make_shared<ClaudeEngine>(env.apiKey, model, env.http, apiUrl));
    }
    // The stored key is asked for only when the environment gives none; without a storedKey
    // function the engine is built with an empty key.
    SecretString key = env.storedKey ? env.storedKey() : SecretString();
    return std::make_shared<ClaudeEngine>(std::move(key), model, env.http, apiUrl);
}

void reportFailure(const std::exception_ptr& error, std::ostream& err)
{
    logFailure(logs::cli, "the command failed", error);
    // A pair the free engine has no pack for: name the pair and the ways on.
    try {
        // Rethrowing is how the type behind the pointer is found; an error that isn't a
        // QuillmoreError falls through the catch-all to the banner.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const QuillmoreError& own) {
        // Meant for a source that has a name but isn't offered: Language::name handing the code
        // back unchanged is taken as having no name for it. This test must come before the general
        // one below, which would match these errors too.
        if (own.errorCase() == QuillmoreError::Case::unsupportedPair &&
            !Language::isOffered(own.source()) && Language::name(own.source()) != own.source()) {
            err << "This looks like " << Language::name(own.source())
                << ", which free mode doesn't translate. Translate with --engine ai (your Claude "
                << "key in ANTHROPIC_API_KEY), or give the language with --from.\n";
            return;
        }
        if (own.errorCase() == QuillmoreError::Case::unsupportedPair) {
            err << "Free mode has no " << Language::name(own.source()) << " \u2192 "
                << Language::name(own.target()) << " pack yet. Translate with --engine ai (your "
                << "Claude key in ANTHROPIC_API_KEY), or see 'quillmore packs --to " << own.target()
                << "' for the languages free mode has.\n";
            return;
        }
    } catch (...) {
    }
    const auto banner = bannerState(error);
    if (!banner) {
        return;
    }
    if (banner->title) {
        err << *banner->title << '\n';
    }
    err << banner->body << '\n';
}

int reportingFailures(std::ostream& err, const std::function<int()>& work, bool progressLine)
{
    try {
        return work();
    } catch (const Cancelled&) {
        // Cancellation and usage errors go on to the caller; without these two clauses the
        // catch-all would turn them into status 1.
        throw;
    } catch (const UsageError&) {
        throw;
    } catch (...) {
        if (progressLine) {
            err << '\n';
        }
        reportFailure(std::current_exception(), err);
        return 1;
    }
}

} // namespace quillmore::cli
