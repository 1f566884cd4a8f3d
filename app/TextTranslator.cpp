/*
 * Turns edits and settings changes into translation runs. Both lead to restart(), which stops the
 * timer and the running job, then either clears the results or arms m_wait. When the timer fires,
 * or translateNow() cuts it short, translate() hands a job to m_jobs, whose callbacks store the
 * outcome in the members the getters read. Each such step ends by emitting changed().
 */
#include "TextTranslator.h"

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "core/Unicode.h"

namespace quillmore {

std::chrono::milliseconds TextTranslator::pause(EngineMode mode)
{
    return mode == EngineMode::ai ? std::chrono::milliseconds(1200)
                                  : std::chrono::milliseconds(350);
}

TextTranslator::TextTranslator(AppModel& model, QObject* parent) : QObject(parent), m_model(model)
{
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &TextTranslator::translate);
    connect(&m_model, &AppModel::settingsChanged, this, [this] {
        // A settings change that leaves the key as it was must not cancel a run or start another
        // pause.
        if (m_model.settingsKey() != m_key) {
            restart();
        }
    });
    restart();
}

TextTranslator::~TextTranslator() = default;

void TextTranslator::setInput(std::string input)
{
    if (input != m_input) {
        m_input = std::move(input);
        restart();
    }
}

void TextTranslator::translateNow()
{
    // With no pause pending, because a run has already started or the input has no letters, this
    // does nothing.
    if (m_wait.isActive()) {
        m_wait.stop();
        translate();
    }
}

std::string TextTranslator::tidySpaces(const std::string& source, const std::string& translation)
{
    const bool sourceHasRuns = source.find("  ") != std::string::npos;
    const bool sourceLeads = !source.empty() && (source.front() == ' ' || source.front() == '\t');
    std::string out;
    out.reserve(translation.size());
    for (const char c : translation) {
        // One double space anywhere in the source keeps every run in the line. Otherwise, for
        // source "a b", " a  b" becomes "a b": the first space meets an empty `out`, the third
        // follows a space already kept.
        if (c == ' ' && !sourceHasRuns && !out.empty() && out.back() == ' ') {
            continue;
        }
        if (c == ' ' && !sourceLeads && out.empty()) {
            continue;
        }
        out += c;
    }
    return out;
}

void TextTranslator::restart()
{
    // A new key: the running job is cancelled and its answer will be dropped.
    m_key = m_model.settingsKey();
    m_wait.stop();
    m_jobs.cancel();
    // Input such as "" or "123" never reaches the engine; the results are cleared without a pause.
    if (!unicode::containsLetter(m_input)) {
        m_error = nullptr;
        m_output.clear();
        m_meaning.reset();
        m_detected.reset();
        m_busy = false;
        emit changed();
        return;
    }
    const auto detection = Language::detect(m_input);
    m_detected = detection ? std::optional<std::string>(detection->code) : std::nullopt;
    emit changed();
    m_wait.start(pause(m_model.mode()));
}

void TextTranslator::translate()
{
    m_busy = true;
    emit changed();

    TranslationRequest request;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = m_input.find('\n', start);
        // Empty lines stay as items so that line breaks survive the join: "a\n\nb" gives "a", ""
        // and "b".
        request.items.push_back(
            m_input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    request.source = m_model.source();
    request.target = m_model.target();
    request.kind = TextKind::plain;

    m_jobs.start(
        m_key + "|" + m_input,
        [request, engine = m_model.engine()](const JobRunner::Context& job) {
            // Works on its own copy of the request, so it reads no member from the job's thread.
            return engine->translate(request, job.stop);
        },
        [this, items = request.items](TranslationResult result) {
            std::string joined;
            for (std::size_t i = 0; i < result.translations.size(); ++i) {
                joined += (i > 0 ? "\n" : "") +
                          tidySpaces(i < items.size() ? items[i] : "", result.translations[i]);
            }
            m_error = nullptr;
            m_output = std::move(joined);
            m_meaning = std::move(result.meaning);
            m_busy = false;
            emit changed();
        },
        [this](std::exception_ptr failure) {
            m_output.clear();
            m_meaning.reset();
            m_error = std::move(failure);
            m_busy = false;
            emit changed();
        });
}

} // namespace quillmore
