#include "LiveListener.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stop_token>
#include <thread>

#include "audio/VoiceActivity.h"
#include "core/QuillmoreError.h"
#include "models/SpeechModel.h"

namespace quillmore {
namespace {

constexpr std::size_t kRate = SpeechModel::kSampleRate;
constexpr std::size_t kFrame = kRate / 50;                // 20 ms
constexpr std::size_t kPause = 30;                        // 0.6 s of quiet frames
constexpr std::size_t kPreRoll = 15;                      // 0.3 s kept before speech
constexpr std::size_t kLongest = std::size_t{28} * kRate; // within one window
// A provisional result once half a second has been spoken, then after every 0.75 s more of
// speech; when recognition is slower than that, after each one (the feed hands over all that
// came meanwhile). None once the speaker has been quiet for 0.2 s: a pause may be ending the
// sentence, and its final result should not wait behind a guess.
constexpr std::size_t kFirstGuess = SpeechModel::kSampleRate / 2;
constexpr std::size_t kGuessEvery = SpeechModel::kSampleRate * 3 / 4;
constexpr std::size_t kQuietForGuess = 10 * kFrame;

} // namespace

std::vector<LiveListener::Utterance> LiveListener::utterances(const std::vector<float>& samples,
                                                              bool& pending)
{
    // The loud stretches as a file's are found, a pause of 0.6 s apart: 29 quiet frames join
    // two, the 30th ends one.
    const std::size_t count = samples.size();
    const auto parts =
        VoiceActivity::loud(samples.data(), count, double(kPause - 1) * kFrame / kRate);
    std::vector<Utterance> out;
    pending = false;
    for (const VoiceActivity::Span& part : parts) {
        std::size_t begin = part.begin > kPreRoll * kFrame ? part.begin - kPreRoll * kFrame : 0;
        // Unbroken speech is heard every 28 seconds, within one window.
        while (part.end - begin > kLongest) {
            out.push_back({begin, begin + kLongest, begin + kLongest});
            begin += kLongest;
        }
        const std::size_t end = part.end + kPause * kFrame;
        if (end > count) {
            out.push_back({begin, count, part.end});
            pending = true;
        } else {
            out.push_back({begin, end, part.end});
        }
    }
    return out;
}

void LiveListener::run(AudioFeed& feed, const std::function<void(const Heard&)>& heard,
                       std::stop_token stop) const
{
    std::vector<float> sound;    // what has not been heard yet
    std::size_t soundStart = 0;  // its first sample, counted from the start of listening
    std::size_t guessedUpTo = 0; // where the last provisional result ended, counted the same way
    bool guessed = false;        // the utterance under way has a provisional result out
    const auto offsetOf = [&](std::size_t begin) {
        return double(soundStart + begin) / SpeechModel::kSampleRate;
    };
    const auto window = [&](const Utterance& u) {
        return std::vector<float>(sound.begin() + std::ptrdiff_t(u.begin),
                                  sound.begin() + std::ptrdiff_t(u.end));
    };
    const auto hear = [&](const Utterance& u) {
        // An utterance is heard once: a segment the model broke off is kept as it is.
        auto heardWindow = m_reader.recognizeWindow(window(u), offsetOf(u.begin), stop);
        std::vector<Heard> results = std::move(heardWindow.results);
        if (heardWindow.unfinished) {
            results.push_back(std::move(*heardWindow.unfinished));
        }
        for (const Heard& result : results) {
            heard(result);
        }
        if (results.empty() && guessed) {
            // Nothing came of it after all: the provisional line goes.
            heard({"", offsetOf(u.begin), offsetOf(u.end), true, {}});
        }
        guessed = false;
    };
    // The utterance so far as one provisional result, its segments as its pieces. While it is
    // decoded, what comes in is read on a thread of its own; once that shows the speaker has
    // stopped (or the sound ends), the guess is given up, so the sentence's final result does
    // not wait for a guess that would be replaced at once.
    const auto guess = [&](const Utterance& u) {
        std::stop_source giveUp;
        const std::stop_callback stopping(stop, [&] { giveUp.request_stop(); });
        // What has come so far, the guess's sound first; it replaces `sound` once the guess is
        // over (nothing else touches `sound` meanwhile).
        std::vector<float> heardSoFar = sound;
        std::jthread watching([&](std::stop_token done) {
            while (!done.stop_requested()) {
                std::optional<std::vector<float>> chunk = feed.next(done);
                if (!chunk) {
                    if (!done.stop_requested()) {
                        giveUp.request_stop(); // the sound has ended
                    }
                    return;
                }
                heardSoFar.insert(heardSoFar.end(), chunk->begin(), chunk->end());
                bool stillSpoken = false;
                const auto found = utterances(heardSoFar, stillSpoken);
                if (!stillSpoken || found.back().end - found.back().spoken >= kQuietForGuess) {
                    giveUp.request_stop();
                    return;
                }
            }
        });
        std::vector<Heard> results;
        bool gaveUp = false;
        try {
            auto attempt = m_reader.recognizeWindow(
                window(u), offsetOf(u.begin), giveUp.get_token(), SpeechReader::Effort::quick);
            results = std::move(attempt.results);
            if (attempt.unfinished) {
                results.push_back(std::move(*attempt.unfinished));
            }
        } catch (const Cancelled&) {
            if (stop.stop_requested()) {
                throw;
            }
            gaveUp = true;
        }
        watching.request_stop();
        watching.join();
        sound = std::move(heardSoFar);
        guessedUpTo = soundStart + u.spoken;
        if (results.empty() || gaveUp) {
            return;
        }
        Heard partial{"", results.front().start, results.back().end, false, {}};
        for (const Heard& piece : results) {
            partial.text += piece.text;
            partial.words.push_back({piece.text, piece.start, piece.end});
        }
        guessed = true;
        heard(partial);
    };
    for (;;) {
        std::optional<std::vector<float>> chunk = feed.next(stop);
        if (stop.stop_requested()) {
            return;
        }
        const bool ended = !chunk;
        if (chunk) {
            sound.insert(sound.end(), chunk->begin(), chunk->end());
        }
        bool pending = false;
        const auto found = utterances(sound, pending);
        std::size_t heardUpTo = 0;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (i + 1 == found.size() && pending && !ended) {
                // Still being spoken: a provisional line now and then.
                const Utterance& u = found[i];
                if (m_results == Results::withProvisional && u.spoken - u.begin >= kFirstGuess &&
                    u.end - u.spoken < kQuietForGuess &&
                    soundStart + u.spoken >= guessedUpTo + kGuessEvery) {
                    guess(u);
                }
                break;
            }
            hear(found[i]);
            heardUpTo = found[i].end;
        }
        if (stop.stop_requested()) {
            return;
        }
        if (found.empty() || (!pending && !ended)) {
            // Keep a little quiet for the pre-roll of what comes next.
            heardUpTo = std::max(heardUpTo, sound.size() > kPreRoll * kFrame
                                                ? sound.size() - kPreRoll * kFrame
                                                : std::size_t(0));
        }
        if (heardUpTo > 0) {
            sound.erase(sound.begin(), sound.begin() + std::ptrdiff_t(heardUpTo));
            soundStart += heardUpTo;
        }
        if (ended) {
            return;
        }
    }
}

} // namespace quillmore
