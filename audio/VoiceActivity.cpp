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

} // namespace

std::vector<VoiceActivity::Span> VoiceActivity::loud(const float* samples, std::size_t count,
                                                     double bridgedSeconds)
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
    const auto finish = [&] {
        if (!out.empty() && loudInSpan < shortest) {
            out.pop_back();
        }
        loudInSpan = 0;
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
    }
    finish();
    return out;
}

std::vector<VoiceActivity::Span> VoiceActivity::spans(const float* samples, std::size_t count)
{
    // Widened, and joined where the margins meet.
    const std::size_t margin = samplesOf(kMargin);
    std::vector<Span> widened;
    for (const Span& span : loud(samples, count)) {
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
