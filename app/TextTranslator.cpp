#include "TextTranslator.h"

#include <QMetaObject>
#include <QPointer>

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
        if (m_model.settingsKey() != m_key) {
            restart();
        }
    });
    restart();
}

TextTranslator::~TextTranslator()
{
    m_job = {};
    m_cancelled.clear();
}

void TextTranslator::setInput(std::string input)
{
    if (input != m_input) {
        m_input = std::move(input);
        restart();
    }
}

void TextTranslator::restart()
{
    // A new key: the running job is cancelled and its answer will be dropped.
    ++m_generation;
    m_key = m_model.settingsKey();
    m_wait.stop();
    if (m_job.joinable()) {
        m_job.request_stop();
        m_cancelled.push_back(std::move(m_job));
    }
    m_error = nullptr;
    if (!unicode::containsLetter(m_input)) {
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

    const int generation = m_generation;
    QPointer<TextTranslator> self(this);
    m_job =
        std::jthread([self, generation, request, engine = m_model.engine()](std::stop_token stop) {
            std::optional<TranslationResult> result;
            std::exception_ptr failure;
            try {
                result = engine->translate(request, stop);
            } catch (const Cancelled&) {
                return;
            } catch (...) {
                failure = std::current_exception();
            }
            if (stop.stop_requested()) {
                return;
            }
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, result = std::move(result), failure] {
                    if (!self || self->m_generation != generation) {
                        return; // a newer job owns the tab now
                    }
                    if (result) {
                        std::string joined;
                        for (std::size_t i = 0; i < result->translations.size(); ++i) {
                            joined += (i > 0 ? "\n" : "") + result->translations[i];
                        }
                        self->m_output = std::move(joined);
                        self->m_meaning = result->meaning;
                    } else {
                        self->m_output.clear();
                        self->m_meaning.reset();
                        self->m_error = failure;
                    }
                    self->m_busy = false;
                    emit self->changed();
                },
                Qt::QueuedConnection);
        });
}

} // namespace quillmore
