#pragma once

#include <functional>
#include <stop_token>
#include <vector>

#include "audio/AudioFeed.h"
#include "audio/Heard.h"
#include "audio/SpeechReader.h"

namespace quillmore {

// Hears a live feed sentence by sentence: the sound is cut into utterances where the speaker
// pauses for 0.6 s (VoiceActivity, as in files), or every 28 seconds of unbroken speech, and
// each utterance is recognised as it ends (final results), with the reader's rules for windows
// that hold no speech or made-up words. While an utterance goes on, what it says so far comes as
// a provisional result (not final) now and then; a provisional result is always followed by a
// final one, empty when nothing came of it. Results carry times from the start of listening.
class LiveListener {
public:
    // Provisional results cost a recognition each; a listener without them gives finals sooner.
    enum class Results { finalOnly, withProvisional };
    explicit LiveListener(const SpeechReader& reader, Results results = Results::finalOnly)
        : m_reader(reader), m_results(results)
    {
    }

    // Reads `feed` until it finishes or `stop` fires, calling `heard` with each result.
    void run(AudioFeed& feed, const std::function<void(const Heard&)>& heard,
             std::stop_token stop) const;

    // Where the utterances of `samples` begin and end, as sample ranges; `pending` is true when
    // the last one has not ended yet (more sound may follow). `spoken` is where its last loud
    // frame ends: an utterance ends with the quiet that ended it.
    struct Utterance {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t spoken = 0;
    };
    static std::vector<Utterance> utterances(const std::vector<float>& samples, bool& pending);

private:
    const SpeechReader& m_reader;
    Results m_results;
};

} // namespace quillmore
