/*
 * Turns live sound into printed translations in one chain: a capture fills a feed, a listener
 * takes from it and hands over what it heard, and the engine translates each finished sentence.
 * Options and engine are settled first, so a usage error there ends the command before a model is
 * fetched or sound is taken. A run can end in two ways: finishing the feed lets the listener hear
 * out what it has, while the caller's stop cuts listening and translation short and surfaces as
 * Cancelled.
 */
#include "ListenCommand.h"

#include <chrono>
#include <thread>

#include "audio/AudioCapture.h"
#include "audio/LiveListener.h"
#include "audio/SpeechModels.h"
#include "audio/SpeechReader.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/SubtitlesCommand.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"

namespace quillmore::cli {
namespace {

const char* const kListenUsage =
    "usage: quillmore listen [--mic] [--spoken LANG] --to LANG [--engine free|ai] [--model M]\n"
    "                        [--speech-model tiny|base|small] [--seconds N]\n"
    "\n"
    "Listens to what the computer plays (or to the microphone with --mic) and prints the\n"
    "translation of each sentence as it ends; what was heard goes to standard error after\n"
    "\"Heard: \". Runs until Ctrl-C, or for N seconds.\n";

} // namespace

int listenCommand(const std::vector<std::string>& args, Environment& env, std::stop_token stop)
{
    Parsed parsed;
    {
        std::vector<std::string> rest;
        bool microphone = false;
        for (const std::string& a : args) {
            // --mic is taken out before parse because parse gives each option a value: as a known
            // option, "--mic --to en" would store "--to" as its value and leave "en" positional.
            // args[0] is copied along, so parse still starts at 1.
            if (a == "--mic") {
                microphone = true;
            } else {
                rest.push_back(a);
            }
        }
        parsed =
            parse(rest, 1,
                  withEngineOptions({"--spoken", "--from", "--to", "--speech-model", "--seconds"}));
        if (microphone) {
            parsed.options["mic"] = "yes";
        }
    }
    if (parsed.help) {
        env.out << kListenUsage;
        return 0;
    }
    if (!parsed.positional.empty()) {
        throw UsageError{"'listen' takes no file"};
    }
    const std::string spoken = spokenOption(parsed);
    const std::string target = targetOption(parsed, env);
    const SpeechModelSize size = speechModelOption(parsed, env);
    double seconds = 0;
    if (parsed.has("seconds")) {
        try {
            seconds = std::stod(parsed.value("seconds"));
        } catch (const std::exception&) {
            seconds = -1;
        }
        // Written as a negated comparison so that NaN, which std::stod reads from "nan", is
        // refused too; text that isn't a number arrives here as -1.
        if (!(seconds > 0)) {
            throw UsageError{"--seconds takes a number of seconds above 0"};
        }
    }
    const auto engine = makeEngine(parsed, env);

    return reportingFailures(env.err, [&] {
        const SpeechModels models(env.speechModels.empty() ? SpeechModels::defaultFolder()
                                                           : env.speechModels);
        bool drew = false;
        models.install(
            size,
            [&](double f) {
                if (env.progressTty) {
                    drawProgressBar(env.err, f, "downloading the speech model");
                    drew = true;
                }
            },
            stop);
        if (drew) {
            env.err << '\n';
        }
        const SpeechReader reader(models.load(size), spoken);
        AudioFeed feed;
        PulseCapture capture(parsed.has("mic") ? PulseCapture::Source::microphone
                                               : PulseCapture::Source::system);
        std::stop_source ending;
        // Relays the caller's stop to the token that the listener and translate watch; if stop was
        // already requested, the callback runs right here.
        std::stop_callback forward(stop, [&] { ending.request_stop(); });
        capture.start(feed, [&](std::exception_ptr) { feed.finish(); });
        // The clock: after N seconds no more sound is taken, and what was said is heard out.
        std::jthread timer;
        if (seconds > 0) {
            // The timer is declared after the feed, so its destructor cancels the wait and joins
            // before the feed is destroyed.
            timer = std::jthread([&feed, seconds](std::stop_token cancel) {
                std::mutex m;
                std::condition_variable_any wake;
                std::unique_lock lock(m);
                // The predicate stays false, so a spurious wakeup can't end the wait; only the
                // time running out or the cancel does.
                wake.wait_for(lock, cancel, std::chrono::duration<double>(seconds),
                              [] { return false; });
                feed.finish();
            });
        }
        LiveListener listener(reader);
        listener.run(
            feed,
            [&](const Heard& heard) {
                const std::string text = unicode::trimmed(heard.text);
                if (!heard.isFinal || text.empty()) {
                    return;
                }
                env.err << "Heard: " << text << '\n';
                TranslationRequest request{{text}, spoken, target, TextKind::speech};
                const auto result = engine->translate(request, ending.get_token());
                // std::endl flushes each sentence at once, which matters when the output is a
                // pipe; a result without translations prints an empty line.
                env.out << (result.translations.empty() ? "" : result.translations.front())
                        << std::endl;
            },
            ending.get_token());
        capture.stop();
        // The listener also returns when the feed is finished, so the caller's own token is what
        // tells a cancellation from a run that reached its N seconds.
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        return 0;
    });
}

} // namespace quillmore::cli
