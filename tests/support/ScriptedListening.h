#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/LiveSession.h"
#include "audio/AudioFeed.h"
#include "core/QuillmoreError.h"

namespace quillmore::testing {

// A capture that delivers nothing and can fail on demand.
class FakeCapture final : public AudioCapture {
public:
    void start(AudioFeed&, std::function<void(std::exception_ptr)> failed) override
    {
        std::lock_guard lock(*mutex);
        *failure = std::move(failed);
    }
    void stop() override {}
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::function<void(std::exception_ptr)>> failure =
        std::make_shared<std::function<void(std::exception_ptr)>>();
};

// Live listening without a sound server or a model: the test says what is heard, and may make
// the capture fail.
struct ScriptedListening {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<Heard> waiting;
    std::shared_ptr<std::mutex> captureMutex;
    std::shared_ptr<std::function<void(std::exception_ptr)>> captureFailure;
    AudioFeed* listened = nullptr; // the feed of the run that listens now

    void say(const std::string& text, bool isFinal = true)
    {
        std::lock_guard lock(mutex);
        waiting.push_back({text, 0, 1, isFinal, {}});
        changed.notify_all();
    }
    // Whether the listening run's feed drops what arrives; nothing when no run listens.
    std::optional<bool> muted()
    {
        std::lock_guard lock(mutex);
        return listened ? std::optional(listened->muted()) : std::nullopt;
    }
    // What is heard so far of a sentence still being spoken.
    void sayPartly(const std::string& text) { say(text, false); }
    LiveSession::Parts parts()
    {
        LiveSession::Parts parts;
        parts.capture = [this](LiveSession::Source) {
            auto capture = std::make_unique<FakeCapture>();
            captureMutex = capture->mutex;
            captureFailure = capture->failure;
            return capture;
        };
        parts.prepare = [this](const std::string&, SpeechModelSize,
                               const std::function<void(double)>& progress,
                               std::stop_token) -> LiveSession::Hearing {
            progress(0.5);
            return [this](AudioFeed& feed, const std::function<void(const Heard&)>& heard,
                          std::stop_token stop) {
                std::unique_lock lock(mutex);
                listened = &feed;
                while (!stop.stop_requested()) {
                    changed.wait(lock, stop, [this] { return !waiting.empty(); });
                    for (const Heard& h : waiting) {
                        heard(h);
                    }
                    waiting.clear();
                }
                listened = nullptr;
            };
        };
        return parts;
    }

    void failCapture()
    {
        std::lock_guard lock(*captureMutex);
        if (*captureFailure) {
            (*captureFailure)(std::make_exception_ptr(
                QuillmoreError::api("The sound server stopped sending sound. Try again.")));
        }
    }
};

} // namespace quillmore::testing
