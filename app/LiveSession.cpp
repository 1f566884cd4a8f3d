#include "LiveSession.h"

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
        auto reader = std::make_shared<SpeechReader>(models.load(size), spoken);
        return [reader](AudioFeed& feed, const std::function<void(const Heard&)>& heard,
                        std::stop_token listening) {
            LiveListener(*reader).run(feed, heard, listening);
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
        // The microphone must not hear our own speech; the computer's sound leaves it out.
        m_voice->speaking = [this](bool speaking) {
            if (m_feed && m_source == Source::microphone) {
                m_feed->setMuted(speaking);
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
    stop();
    m_source = source;
    m_error = nullptr;
    m_lines.clear();
    m_phase = Phase::preparing;
    m_fraction.reset();
    if (source == Source::system && !m_subtitles) {
        m_subtitles = true;
        emit subtitlesShown(true);
    }
    const std::string spoken = m_model.spoken();
    const SpeechModelSize size = m_model.speechModel(); // as Settings says now
    auto feed = std::make_shared<AudioFeed>();
    m_feed = feed;
    m_run.start(
        "live",
        [this, spoken, size, feed, source, parts = m_parts](const JobRunner::Context& job) {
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
            if (job.stop.stop_requested()) {
                throw Cancelled();
            }
            const std::unique_ptr<AudioCapture> capture = parts.capture(source);
            capture->start(*feed, [this, &job](std::exception_ptr error) {
                job.post([this, error] { failed(error); });
            });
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
    m_error = std::move(error);
    stop();
    emit wantsAttention();
}

void LiveSession::stop()
{
    m_run.cancel();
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
    m_lines.clear();
    emit changed();
}

void LiveSession::add(const Heard& heard)
{
    const std::string text = unicode::trimmed(heard.text);
    if (!heard.isFinal || text.empty()) {
        return;
    }
    m_lines.push_back({m_nextId++, text, std::nullopt});
    if (m_lines.size() > kMaxLines) {
        m_lines.erase(m_lines.begin(), m_lines.end() - std::ptrdiff_t(kMaxLines));
    }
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

std::string LiveSession::transcriptText() const
{
    std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
    for (const Line& line : m_lines) {
        pairs.emplace_back(line.text, line.translation);
    }
    return transcript(pairs);
}

} // namespace quillmore
