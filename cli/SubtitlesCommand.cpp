/*
 * Turns one recording into a subtitle file: the options fill an AudioFileTranslator, which first
 * transcribes the input into cues and then translates them. Before that long work starts, the
 * places to be written are checked, so an unusable one is reported early. The subtitles are saved
 * first, then the optional transcript, and last the path of the subtitles is printed. When
 * progress is shown, the translator's steps are drawn as a bar on the error stream.
 */
#include "SubtitlesCommand.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "audio/AudioFileTranslator.h"
#include "audio/Subtitles.h"
#include "cli/Files.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"

namespace quillmore::cli {

// A const at namespace scope is private to its file by default; the extern declaration in the
// header, included above, is what lets other files use this text.
const char* const kSubtitlesUsage =
    "usage: quillmore subtitles [--spoken LANG] --to LANG [--engine free|ai] [--model M]\n"
    "                           [--speech-model tiny|base|small] [-o OUT.srt|OUT.vtt]\n"
    "                           [--transcript OUT.txt] FILE\n"
    "\n"
    "Listens to an audio or video file and writes its speech as translated SubRip subtitles,\n"
    "\"NAME (Language).srt\" beside FILE unless -o says otherwise; WebVTT when OUT ends\n"
    "in .vtt.\n"
    "\n"
    "  --spoken LANG        the language spoken in the file (--from means the same; default en)\n"
    "  --speech-model SIZE  the speech recognition model: tiny, base (the default, or the\n"
    "                       window's choice) or small; downloaded once on first use\n"
    "  --transcript FILE    also write the text and its translation, both languages\n";

namespace {

std::vector<uint8_t> bytesOf(const std::string& text)
{
    // The file writers take bytes rather than text; each char is converted to one uint8_t, with no
    // change of encoding.
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The subtitles in the format the output's extension names: WebVTT for .vtt, else SubRip.
std::string subtitlesFor(const std::filesystem::path& output, const std::vector<Cue>& cues)
{
    // Lower case makes "OUT.VTT" WebVTT as well; a name without an extension falls to SubRip.
    std::string extension = output.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".vtt" ? webVtt(cues) : subRip(cues);
}

} // namespace

std::string spokenOption(const Parsed& parsed)
{
    // The inner call supplies the default of the outer one, so --spoken wins over --from:
    // "--spoken ja --from de" gives ja, "--from de" alone gives de, and neither gives en.
    return parsed.value("spoken", parsed.value("from", "en"));
}

SpeechModelSize speechModelOption(const Parsed& parsed, const Environment& env)
{
    // The stored choice stands in only when the option is absent. A name that speechModelFromName
    // does not know gives no value and ends in the usage error.
    const auto size = speechModelFromName(parsed.value("speech-model", env.stored.speechModel));
    if (!size) {
        throw UsageError{"unknown speech model '" + parsed.value("speech-model") +
                         "' (use tiny, base or small)"};
    }
    return *size;
}

int subtitlesCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    const Parsed parsed = parse(args, 1,
                                withEngineOptions({"--spoken", "--from", "--to", "--speech-model",
                                                   "--output", "--transcript"}));
    if (parsed.help) {
        env.out << kSubtitlesUsage;
        return 0;
    }
    if (parsed.positional.size() != 1) {
        throw UsageError{"give one audio or video file"};
    }
    const std::filesystem::path input = parsed.positional.front();
    // These options are resolved outside reportingFailures, so a UsageError from them goes
    // straight to the caller of this command.
    const std::string spoken = spokenOption(parsed);
    const std::string target = targetOption(parsed, env);
    const SpeechModelSize size = speechModelOption(parsed, env);

    AudioFileTranslator translator;
    translator.engine = makeEngine(parsed, env);
    translator.spoken = spoken;
    translator.target = target;
    translator.modelSize = size;
    // An empty folder in the environment leaves the translator with its own default.
    if (!env.speechModels.empty()) {
        translator.modelFolder = env.speechModels;
    }
    // Keeps one redraw of the bar from mixing with another should steps be reported from several
    // threads. It lives outside the `if` because the callback holds it by reference and runs
    // during the work below.
    std::mutex drawing;
    if (env.progressTty) {
        translator.progress = [&](AudioFileTranslator::Step step) {
            std::lock_guard lock(drawing);
            switch (step.kind) {
            case AudioFileTranslator::Step::Kind::downloading:
                drawProgressBar(env.err, step.fraction, "downloading the speech model");
                break;
            case AudioFileTranslator::Step::Kind::listening:
                drawProgressBar(env.err, step.fraction, "listening");
                break;
            case AudioFileTranslator::Step::Kind::translating:
                // This step is drawn as a full bar, without reading step.fraction; only the word
                // beside it tells that work goes on.
                drawProgressBar(env.err, 1, "translating");
                break;
            }
        };
    }
    return reportingFailures(
        env.err,
        [&] {
            // A place we cannot write to is refused before the long listening.
            if (parsed.has("output")) {
                checkCanSave(parsed.value("output"));
            } else {
                // Uses the same input, language name and extension as the saveBesideInput call
                // below, so the check is about the place that will really be written. The two must
                // be changed together.
                checkCanSaveBesideInput(input, Language::name(target), ".srt");
            }
            if (parsed.has("transcript")) {
                checkCanSave(parsed.value("transcript"));
            }
            // The inner call runs first and its cues feed the translation. Both get the stop
            // token, so a stop request can reach either stage.
            const auto cues = translator.translate(translator.transcribe(input, stop), stop);
            if (env.progressTty) {
                // The bar returns to the start of its line and never ends it, so a line break is
                // needed before anything else is written there.
                env.err << '\n';
            }
            // Beside the file under a name not taken yet, unless -o names one.
            const std::filesystem::path output =
                parsed.has("output")
                    ? (writeFileAtomically(parsed.value("output"),
                                           bytesOf(subtitlesFor(parsed.value("output"), cues)),
                                           stop),
                       std::filesystem::path(parsed.value("output")))
                    : saveBesideInput(input, Language::name(target), ".srt", bytesOf(subRip(cues)),
                                      stop);
            // Written after the subtitles, so a failure here comes when they are already saved,
            // though their path has not been printed.
            if (parsed.has("transcript")) {
                std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
                // Each pair keeps the cue's order, and the translation is passed on as an optional
                // rather than replaced by text when there is none.
                for (const Cue& cue : cues) {
                    pairs.emplace_back(cue.text, cue.translation);
                }
                writeFileAtomically(parsed.value("transcript"), bytesOf(transcript(pairs) + "\n"),
                                    stop);
            }
            // With -o, the comma expression above writes the file and then yields its path;
            // otherwise saveBesideInput returns the path it used. Either way the printed path is
            // that of the saved subtitles.
            env.out << output.string() << '\n';
            return 0;
        },
        env.progressTty);
}

} // namespace quillmore::cli
