/*
 * Runs live listening with three kinds of background job: one captures and hears speech, one
 * translates finished lines in batches, one guesses at the line still being spoken. Their results
 * come back through job.post or the end callbacks on the runner's thread, where the lines, phase
 * and error are changed. start() begins with stop(), and a run that ends or fails goes through
 * stop() too.
 */
#include "LiveSession.h"

#include <condition_variable>
#include <mutex>

#include <QMetaObject>

#include "audio/LiveListener.h"
#include "audio/SpeechModels.h"
#include "audio/SpeechReader.h"
#include "audio/Subtitles.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"

namespace quillmore {

LiveSession::Parts LiveSession::systemParts()
{
    Parts parts;
    parts.capture = [](Source source) {
        return std::make_unique<PulseCapture>(source == Source::system
                                                  ? PulseCapture::Source::system
                                                  : PulseCapture::Source::microphone);
    };
    parts.prepare = [](const std::string& spoken, SpeechModelSize size,
                       const std::function<void(double)>& progress,
                       std::stop_token stop) -> Hearing {
        const SpeechModels models(SpeechModels::defaultFolder());
        models.install(size, progress, stop);
        // The returned function shares ownership of the reader, which keeps it alive after prepare
        // has returned.
        auto reader = std::make_shared<SpeechReader>(models.load(size), spoken);
        return [reader](AudioFeed& feed, const std::function<void(const Heard&)>& heard,
                        std::stop_token listening) {
            LiveListener(*reader, LiveListener::Results::withProvisional)
                .run(feed, heard, listening);
        };
    };
    return parts;
}

LiveSession::LiveSession(AppModel& model, Parts parts,
                         const std::shared_ptr<SpeechSynthesizer>& synthesizer, QObject* parent)
    : QObject(parent), m_model(model), m_parts(std::move(parts))
{
    if (synthesizer) {
        m_voice = std::make_unique<Voice>(synthesizer, [this](std::function<void()> f) {
            QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
        });
        // Our own speech must not be heard again, through the microphone or through the
        // output's monitor, which records every stream played there, ours too (the sound
        // server has no way to leave one stream out of a monitor). So while we speak the feed
        // drops what arrives, whatever the source; sound the computer plays meanwhile is
        // missed. The last of our speech reaches the capture a little after the player has
        // drained it (the monitor's and the capture's buffers), so the feed opens again only
        // after a short hold.
        m_unmute.setSingleShot(true);
        m_unmute.setTimerType(Qt::PreciseTimer);
        m_unmute.setInterval(kEchoHold);
        connect(&m_unmute, &QTimer::timeout, this, [this] {
            // The session may have stopped during the hold, and then there is no feed to open.
            if (m_feed) {
                m_feed->setMuted(false);
            }
        });
        m_voice->speaking = [this](bool speaking) {
            if (speaking) {
                // Speech that begins during the hold must cancel it, or the timer would open the
                // feed in the middle of the new sentence.
                m_unmute.stop();
                if (m_feed) {
                    m_feed->setMuted(true);
                }
            } else {
                m_unmute.start();
            }
        };
    }
}

LiveSession::~LiveSession()
{
    m_run.cancel();
}

void LiveSession::start(Source source)
{
    // Ends any earlier session first. stop() leaves m_error alone, so it is cleared here.
    stop();
    m_source = source;
    m_error = nullptr;
    m_lines.clear();
    m_partial = blankLine();
    m_guessed.clear();
    m_phase = Phase::preparing;
    m_fraction.reset();
    if (source == Source::system && !m_subtitles) {
        m_subtitles = true;
        emit subtitlesShown(true);
    }
    // The settings are read here and copied into the job, so the worker does not touch the model,
    // and later changes wait for the next start.
    const std::string spoken = m_model.spoken();
    const SpeechModelSize size = m_model.speechModel(); // as Settings says now
    // The job and m_feed share the feed: stop() can let go of it while the worker is still using
    // it.
    auto feed = std::make_shared<AudioFeed>();
    m_feed = feed;
    m_run.start(
        "live",
        [this, spoken, size, feed, source, parts = m_parts](const JobRunner::Context& job) {
            // Closes the feed on any stop request, even one made before this line, since a
            // stop_callback then runs at once.
            std::stop_callback ending(job.stop, [feed] { feed->finish(); });
            const Hearing hearing = parts.prepare(
                spoken, size,
                [this, &job](double f) {
                    job.post([this, f] {
                        if (m_phase == Phase::preparing) {
                            m_fraction = f;
                            emit changed();
                        }
                    });
                },
                job.stop);
            // prepare may have returned early because of the stop; the capture is then not opened,
            // and Cancelled ends the job without a report.
            if (job.stop.stop_requested()) {
                throw Cancelled();
            }
            const std::unique_ptr<AudioCapture> capture = parts.capture(source);
            // The callback borrows `job`, which outlives the capture because the capture is a
            // local of this function.
            capture->start(*feed, [this, &job](std::exception_ptr error) {
                job.post([this, error] { failed(error); });
            });
            // Posted before hearing starts, so the phase is already `listening` when the first
            // heard text arrives.
            job.post([this] {
                m_phase = Phase::listening;
                emit changed();
            });
            hearing(
                *feed,
                [this, &job](const Heard& heard) { job.post([this, heard] { add(heard); }); },
                job.stop);
            capture->stop();
        },
        [this] { stop(); }, [this](std::exception_ptr error) { failed(error); });
    emit changed();
}

void LiveSession::failed(std::exception_ptr error)
{
    if (m_phase == Phase::off) {
        return;
    }
    // Set before stop(), which emits changed(), so whoever answers that signal already sees the
    // error.
    m_error = std::move(error);
    stop();
    emit wantsAttention();
}

void LiveSession::stop()
{
    // m_translating is not cancelled: lines already finished still get their translation after the
    // stop, though it is not spoken.
    m_run.cancel();
    m_guessing.cancel();
    if (m_feed) {
        m_feed->finish();
        m_feed.reset();
    }
    if (m_voice) {
        m_voice->stop();
    }
    m_phase = Phase::off;
    m_fraction.reset();
    if (m_subtitles) {
        m_subtitles = false;
        emit subtitlesShown(false);
    }
    emit changed();
}

void LiveSession::toggleSubtitles()
{
    if (m_phase != Phase::off) {
        stop();
    } else {
        start(Source::system);
    }
}

void LiveSession::clearConversation()
{
    // A batch still under way looks up its lines by id, finds none of these and changes nothing
    // here.
    m_lines.clear();
    m_partial = blankLine();
    emit changed();
}

void LiveSession::add(const Heard& heard)
{
    const std::string text = unicode::trimmed(heard.text);
    if (!heard.isFinal) {
        // Only the text is replaced, so the last guess stays on show until a newer one arrives.
        m_partial.text = text;
        guessPartial();
        emit changed();
        return;
    }
    m_partial = blankLine();
    // Forgotten with the line, so that the same words at the start of the next one are guessed
    // again.
    m_guessed.clear();
    if (text.empty()) {
        emit changed();
        return;
    }
    m_lines.push_back({m_nextId++, text, std::nullopt});
    if (m_lines.size() > kMaxLines) {
        m_lines.erase(m_lines.begin(), m_lines.end() - std::ptrdiff_t(kMaxLines));
    }
    // Starting now would cancel the running batch; when that one succeeds, it calls
    // translatePending() itself and picks this line up.
    if (!m_translating.running()) {
        translatePending();
    }
    emit changed();
}

void LiveSession::translatePending()
{
    // The newest pending lines first: when the engine falls behind, fresh speech is shown.
    std::vector<const Line*> pending;
    for (const Line& line : m_lines) {
        if (!line.translation) {
            pending.push_back(&line);
        }
    }
    if (pending.empty()) {
        return;
    }
    const std::size_t from = pending.size() > kBatch ? pending.size() - kBatch : 0;
    // Ids, not pointers, go with the job, because m_lines can be trimmed or cleared while the
    // engine works.
    std::vector<uint64_t> ids;
    TranslationRequest request;
    for (std::size_t i = from; i < pending.size(); ++i) {
        ids.push_back(pending[i]->id);
        request.items.push_back(pending[i]->text);
    }
    request.source = m_model.spoken();
    request.target = m_model.target();
    request.kind = TextKind::speech;
    m_translating.start(
        "batch",
        [request, engine = m_model.engine()](const JobRunner::Context& job) {
            return engine->translate(request, job.stop);
        },
        [this, ids](TranslationResult result) {
            // Translations pair with ids by position, and the shorter list sets the end. A line
            // dropped meanwhile matches no id and is skipped.
            for (std::size_t i = 0; i < ids.size() && i < result.translations.size(); ++i) {
                for (Line& line : m_lines) {
                    if (line.id == ids[i]) {
                        line.translation = result.translations[i];
                        if (m_voice && m_model.speakAloud() && m_phase != Phase::off) {
                            m_voice->say(result.translations[i], m_model.target());
                        }
                    }
                }
            }
            m_error = nullptr;
            emit changed();
            translatePending(); // older lines still waiting follow
        },
        [this](std::exception_ptr error) {
            m_error = std::move(error); // the lines are sent again with the next one
            emit changed();
        });
}

void LiveSession::guessPartial()
{
    // One guess runs at a time. Its end callbacks call this again, so text that arrived meanwhile
    // is not lost; after a cancel they do not run, and the chain ends.
    if (m_guessing.running() || m_phase == Phase::off || m_model.mode() != EngineMode::free) {
        return;
    }
    const std::string text = m_partial.text;
    if (text.empty() || text == m_guessed) {
        return; // nothing new since the last guess
    }
    // Noted before the job starts, so a guess that fails is not repeated for the same text.
    m_guessed = text;
    const uint64_t id = m_partial.id;
    TranslationRequest request;
    request.items = {text};
    request.source = m_model.spoken();
    request.target = m_model.target();
    request.kind = TextKind::speech;
    m_guessing.start(
        "guess",
        [this, request, id, engine = m_model.engine()](const JobRunner::Context& job) {
            std::optional<std::string> translation;
            try {
                TranslationResult result = engine->translate(request, job.stop);
                if (!result.translations.empty()) {
                    translation = std::move(result.translations.front());
                }
            } catch (...) {
                // A provisional translation that fails is simply not shown.
            }
            // The catch above swallows a cancellation too, so the stop has to be checked again
            // here.
            if (job.stop.stop_requested()) {
                throw Cancelled();
            }
            if (translation) {
                // Posted rather than returned as the job's result, so it shows at once and not
                // only after the wait below.
                job.post([this, id, translation = *translation] {
                    // The line may have been finished while the engine worked; its guess must not
                    // land on the next one.
                    if (m_partial.id == id) {
                        m_partial.translation = translation;
                        emit changed();
                    }
                });
            }
            // The next guess waits, so a fast talker does not flood the engine.
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            // The predicate is never true, so this sleeps for kGuessInterval but wakes at once on
            // a stop request. A plain sleep would hold up the join when the runner is destroyed.
            never.wait_for(lock, job.stop, kGuessInterval, [] { return false; });
            if (job.stop.stop_requested()) {
                throw Cancelled();
            }
        },
        [this] { guessPartial(); }, // the partial line may have grown meanwhile
        [this](const std::exception_ptr&) { guessPartial(); });
}

std::string LiveSession::transcriptText() const
{
    std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
    // Lines still waiting for a translation go in without one; the unfinished line is left out.
    for (const Line& line : m_lines) {
        pairs.emplace_back(line.text, line.translation);
    }
    return transcript(pairs);
}

} // namespace quillmore
