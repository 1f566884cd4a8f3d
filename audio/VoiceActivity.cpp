#include "VoiceActivity.h"

#include <algorithm>
#include <cmath>

#include "models/SpeechModel.h"

namespace quillmore {
namespace {

constexpr std::size_t kFrame = SpeechModel::kSampleRate / 50; // 20 ms

std::size_t samplesOf(double seconds)
{
    return std::size_t(seconds * SpeechModel::kSampleRate);
}

// Whether the 20 ms frame at `from` is voiced: over 40 ms around it, halved to 8 kHz, the
// sound repeats itself at some period of a voice's pitch (2.5 to 16 ms), its normalised
// autocorrelation reaching kVoiced. Vowels do; a bark, rain, hiss and chirps above a voice's
// pitch mostly do not.
bool voicedAt(const float* samples, std::size_t count, std::size_t from)
{
    constexpr std::size_t kHalved = 2 * kFrame / 2; // 40 ms at 8 kHz
    constexpr std::size_t kShortestPeriod = 20;     // 2.5 ms: 400 Hz
    constexpr std::size_t kLongestPeriod = 128;     // 16 ms: 62.5 Hz
    const std::size_t begin = from > kFrame / 2 ? from - kFrame / 2 : 0;
    if (begin + 2 * kHalved > count) {
        return false;
    }
    float x[kHalved];
    double mean = 0;
    for (std::size_t i = 0; i < kHalved; ++i) {
        x[i] = 0.5f * (samples[begin + 2 * i] + samples[begin + 2 * i + 1]);
        mean += x[i];
    }
    mean /= double(kHalved);
    for (float& v : x) {
        v -= float(mean);
    }
    for (std::size_t lag = kShortestPeriod; lag <= kLongestPeriod; ++lag) {
        double both = 0;
        double early = 0;
        double late = 0;
        for (std::size_t i = 0; i + lag < kHalved; ++i) {
            both += double(x[i]) * x[i + lag];
            early += double(x[i]) * x[i];
            late += double(x[i + lag]) * x[i + lag];
        }
        if (both > 0 &&
            both * both >= double(VoiceActivity::kVoiced) * VoiceActivity::kVoiced * early * late) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<VoiceActivity::Span> VoiceActivity::loud(const float* samples, std::size_t count,
                                                     double bridgedSeconds, bool ended)
{
    const std::size_t frames = (count + kFrame - 1) / kFrame;
    std::vector<float> levels(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t from = f * kFrame;
        const std::size_t to = std::min(count, from + kFrame);
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) {
            sum += double(samples[i]) * samples[i];
        }
        levels[f] = float(std::sqrt(sum / double(std::max<std::size_t>(to - from, 1))));
    }
    float floor = 0;
    if (!levels.empty()) {
        std::vector<float> sorted = levels;
        const auto tenth = sorted.begin() + std::ptrdiff_t(sorted.size() / 10);
        std::nth_element(sorted.begin(), tenth, sorted.end());
        floor = *tenth;
    }
    // A recording loud throughout (music, a noisy room) still has its loud parts heard.
    const float threshold = std::max(kQuietest, std::min(floor * 3, kLoudEnough));

    std::vector<Span> out;
    const std::size_t bridged = samplesOf(bridgedSeconds);
    const std::size_t shortest = samplesOf(kShortest);
    std::size_t loudInSpan = 0;
    std::vector<std::size_t> loudFrom; // the loud frames of the span under way
    const auto finish = [&] {
        if (out.empty()) {
            return;
        }
        // A span that may go on past what was given is kept until it is whole.
        const bool whole = ended || count > out.back().end + bridged;
        std::size_t voiced = 0;
        if (whole) {
            for (const std::size_t from : loudFrom) {
                voiced += voicedAt(samples, count, from) ? 1 : 0;
            }
        }
        if (loudInSpan < shortest ||
            (whole && double(voiced) < kLeastVoiced * double(loudFrom.size()))) {
            out.pop_back();
        }
        loudInSpan = 0;
        loudFrom.clear();
    };
    for (std::size_t f = 0; f < frames; ++f) {
        if (levels[f] <= threshold) {
            continue;
        }
        const std::size_t from = f * kFrame;
        const std::size_t to = std::min(count, from + kFrame);
        if (out.empty() || from > out.back().end + bridged) {
            finish();
            out.push_back({from, to});
        } else {
            out.back().end = to;
        }
        loudInSpan += to - from;
        loudFrom.push_back(from);
    }
    finish();
    return out;
}

std::vector<VoiceActivity::Span> VoiceActivity::spans(const float* samples, std::size_t count,
                                                      bool ended)
{
    // Widened, and joined where the margins meet.
    const std::size_t margin = samplesOf(kMargin);
    std::vector<Span> widened;
    for (const Span& span : loud(samples, count, kBridged, ended)) {
        Span w{span.begin > margin ? span.begin - margin : 0, std::min(count, span.end + margin)};
        if (!widened.empty() && w.begin <= widened.back().end) {
            widened.back().end = w.end;
        } else {
            widened.push_back(w);
        }
    }
    return widened;
}

} // namespace quillmore
