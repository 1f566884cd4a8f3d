#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "app/AppModel.h"
#include "app/JobRunner.h"
#include "audio/AudioCapture.h"
#include "audio/Heard.h"
#include "audio/Voice.h"

namespace quillmore {

// Live listening: subtitles of what the computer plays, or the microphone. A run captures the
// sound, hears it sentence by sentence and keeps the conversation as lines (at most 500); the
// finished lines are translated in batches of the newest 20 still waiting, and may be read
// aloud, with the sound muted meanwhile so the program does not hear itself. The sentence
// still being spoken is the partial line, with a provisional translation (at most one request
// every 0.4 s) when the free engine is in use. Lives on the GUI thread; the capture and the
// recogniser run on worker threads.
class LiveSession : public QObject {
    Q_OBJECT

public:
    enum class Phase { off, preparing, listening };
    enum class Source { system, microphone };
    struct Line {
        uint64_t id = 0;
        std::string text;
        std::optional<std::string> translation;
        friend bool operator==(const Line&, const Line&) = default;
    };

    // How a run hears a feed, once prepared: results go to `heard` until the feed ends or stop.
    using Hearing = std::function<void(
        AudioFeed& feed, const std::function<void(const Heard&)>& heard, std::stop_token stop)>;
    // What a run takes from the machine; tests hand in their own.
    struct Parts {
        std::function<std::unique_ptr<AudioCapture>(Source)> capture;
        // Installs (reporting fractions) and loads the recogniser of `size` for a spoken
        // language.
        std::function<Hearing(const std::string& spoken, SpeechModelSize size,
                              const std::function<void(double)>& progress, std::stop_token stop)>
            prepare;
    };
    // The sound server's sources and the Whisper models in the user's data folder.
    static Parts systemParts();

    static constexpr std::size_t kMaxLines = 500;
    static constexpr std::size_t kBatch = 20;
    static constexpr std::chrono::milliseconds kGuessInterval{400};
    // How long the feed stays muted after our speech has played out.
    static constexpr std::chrono::milliseconds kEchoHold{300};

    LiveSession(AppModel& model, Parts parts,
                const std::shared_ptr<SpeechSynthesizer>& synthesizer = nullptr,
                QObject* parent = nullptr);
    ~LiveSession() override;

    void start(Source source);
    void stop();
    // Ctrl+Alt+S and the tray: stop when listening or getting ready, else live subtitles.
    void toggleSubtitles();
    // "Done": the finished conversation is put away.
    void clearConversation();

    // The model whose spoken language the session listens for.
    const AppModel& model() const { return m_model; }
    Phase phase() const { return m_phase; }
    // While the speech model downloads.
    std::optional<double> fraction() const { return m_fraction; }
    Source source() const { return m_source; }
    const std::vector<Line>& lines() const { return m_lines; }
    // The line still being spoken: empty text when nothing is pending. A final result replaces
    // it with a blank line of a new id, so a provisional translation for the old one is dropped.
    const Line& partial() const { return m_partial; }
    const std::exception_ptr& error() const { return m_error; }
    // The conversation as text in both languages.
    std::string transcriptText() const;

signals:
    void changed();
    // A failure while listening: the Audio tab should come forward.
    void wantsAttention();
    // The subtitle panel opens with a run from the computer's sound and closes at its end.
    void subtitlesShown(bool shown);

private:
    void add(const Heard& heard);
    void translatePending();
    void guessPartial();
    Line blankLine() { return {m_nextId++, {}, std::nullopt}; }
    void failed(std::exception_ptr error);

    AppModel& m_model;
    Parts m_parts;
    Phase m_phase = Phase::off;
    std::optional<double> m_fraction;
    Source m_source = Source::microphone;
    std::vector<Line> m_lines;
    uint64_t m_nextId = 1;
    Line m_partial = blankLine();
    std::string m_guessed; // the partial text last sent for a provisional translation
    std::exception_ptr m_error;
    bool m_subtitles = false;
    std::unique_ptr<Voice> m_voice;
    std::shared_ptr<AudioFeed> m_feed; // the run's, for muting while speaking
    QTimer m_unmute;                   // opens the feed again after our speech
    JobRunner m_translating;
    JobRunner m_guessing;
    JobRunner m_run; // last: stops before what it reports to goes
};

} // namespace quillmore
