#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/Heard.h"
#include "audio/SpeechModels.h"

namespace quillmore {

// Speech recognition with a Whisper model for one spoken language: whole recordings become final
// results, one per segment the model times. Works on 16 kHz mono samples.
class SpeechReader {
public:
    // `language` is a code of the language list; fails with QuillmoreError::api ("Speech
    // recognition isn't available for Japanese on this device.") when the model does not know it.
    SpeechReader(SpeechModels::Loaded model, const std::string& language);

    // The Whisper code of a language of the list ("zh-Hans" -> "zh", "nb" -> "no"), or nothing.
    static std::optional<std::string> whisperCode(const std::string& language,
                                                  const std::vector<std::string>& known);

    // Final results for a whole recording, in order, window after window of 30 seconds, over
    // the stretches where VoiceActivity finds sound (those less than kHeardTogether seconds
    // apart heard as one, each judged against the sound around it); the quiet between them is
    // never decoded. `progress` gets how far through the recording the reader has come (0 to 1).
    std::vector<Heard> recognize(const std::vector<float>& samples,
                                 const std::function<void(double)>& progress,
                                 std::stop_token stop) const;

    // The same over sound read as it is needed, so that at most a window and a few seconds
    // are held at once: `read` fills up to `count` samples and gives how many, fewer only at
    // the end. `estimatedSeconds` (0 when unknown) is what progress is reckoned against.
    using Source = std::function<std::size_t(float* out, std::size_t count)>;
    std::vector<Heard> recognize(const Source& read, double estimatedSeconds,
                                 const std::function<void(double)>& progress,
                                 std::stop_token stop) const;

    // The final results of one window of at most 30 seconds that starts `offset` seconds into
    // the input, and how many samples of it they account for (the rest is heard again with what
    // follows). Times never pass the window's end. As the reference decoder seeks: when the
    // last segment is closed by a timestamp, the whole window is accounted for; when segments
    // were closed before one that was broken off, the broken-off one is left out of `results`
    // (it is `unfinished`, for a caller that hears nothing again) and `consumed` ends where it
    // starts; a window of one segment is accounted for whole.
    //
    // A decode that loops, whose text compresses more than 2.4 times with zlib (the same words
    // over and over), or whose tokens average a log-probability below -1 (the model guessing)
    // is done again at temperatures 0.2, 0.4, ... 1.0, as the reference
    // decoder's long-form transcription does; when every try fails, the greedy one is kept with
    // its loop cut after the first copy. A decode the model gives a no-speech probability above
    // 0.6 is kept without a warmer try, and taken for silence (no tokens) when its average is
    // also below -1. `Effort::quick` tries once and only cuts (for provisional results, which
    // are heard again soon).
    //
    // Words made up over sound without speech give nothing: a segment of marks alone (".",
    // "...") is no result; when every segment of the window isDoubtful, none is; and when the
    // model's no-speech probability is above kNoSpeech, the doubtful ones go.
    enum class Effort { full, quick };
    // How a window shorter than 30 s is made whole (SpeechModel::Request::padFeatures).
    enum class Padding { sound, features };
    struct Window {
        std::vector<Heard> results;
        std::size_t consumed = 0;
        std::optional<Heard> unfinished;
    };
    Window recognizeWindow(const std::vector<float>& window, double offset, std::stop_token stop,
                           Effort effort = Effort::full, Padding padding = Padding::sound) const;

    // The token ids of one window after the fallback above.
    std::vector<int64_t> decodeWindow(const std::vector<float>& window, std::stop_token stop,
                                      Effort effort = Effort::full,
                                      Padding padding = Padding::sound) const;

    // How many times zlib shrinks `text`: above 2.4 it is mostly repetition.
    static double compressionRatio(const std::string& text);
    static constexpr double kMostCompressible = 2.4;
    static constexpr double kLeastSure = -1.0;
    static constexpr double kHeardTogether = 3.0;
    static constexpr double kNoSpeech = 0.6;

    // Whether the timed words of a segment look made up, as the reference decoder judges them
    // when it skips invented words over silence: `probabilities` holds each word's probability
    // (the mean of its tokens'). A word is suspect when less likely than kUnlikelyWord, shorter
    // than kShortestWord or longer than kLongestWord seconds; the segment is doubtful when its
    // first eight words score 3 or more, or about one each.
    static bool isDoubtful(const std::vector<Heard::Word>& words,
                           const std::vector<double>& probabilities);
    static constexpr double kUnlikelyWord = 0.15;
    static constexpr double kShortestWord = 0.133;
    static constexpr double kLongestWord = 2.0;

private:
    // decodeWindow's fallback, keeping the chosen decode's token times.
    SpeechModel::Scored decodeTimed(const std::vector<float>& window, std::stop_token stop,
                                    Effort effort, Padding padding) const;

    SpeechModels::Loaded m_model;
    std::string m_code;
};

// The languages of the list that the model can recognise, in the list's order.
std::vector<std::string> spokenLanguages(const SpeechModel& model);

} // namespace quillmore
