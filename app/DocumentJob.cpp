#include "DocumentJob.h"

#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>

#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "documents/DocumentTranslator.h"

namespace quillmore {

DocumentJob::DocumentJob(AppModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_key(model.settingsKey())
{
    connect(&m_model, &AppModel::settingsChanged, this, [this] {
        if (m_model.settingsKey() == m_key) {
            return;
        }
        m_key = m_model.settingsKey();
        stopJob();
        m_result.reset();
        m_error = nullptr;
        emit changed();
    });
}

DocumentJob::~DocumentJob()
{
    m_job = {};
    m_cancelled.clear();
}

void DocumentJob::stopJob()
{
    ++m_generation;
    m_running = false;
    if (m_job.joinable()) {
        m_job.request_stop();
        m_cancelled.push_back(std::move(m_job));
    }
}

void DocumentJob::open(const QString& path)
{
    stopJob();
    m_result.reset();
    m_error = nullptr;
    QFile input(path);
    const QFileInfo info(path);
    if (!input.open(QIODevice::ReadOnly)) {
        m_error = std::make_exception_ptr(std::runtime_error(
            ("We couldn't open " + info.fileName() + ": " + input.errorString() + ".")
                .toStdString()));
        emit changed();
        return;
    }
    const QByteArray bytes = input.readAll();
    m_file = File{info.completeBaseName().toStdString(), info.suffix().toLower().toStdString(),
                  std::vector<uint8_t>(bytes.begin(), bytes.end())};
    start();
}

void DocumentJob::start()
{
    if (!m_file) {
        return;
    }
    stopJob();
    m_error = nullptr;
    m_progress = 0;
    m_running = true;
    m_key = m_model.settingsKey();
    const int generation = m_generation;
    QPointer<DocumentJob> self(this);

    DocumentTranslator translator;
    translator.engine = m_model.engine();
    translator.source = m_model.source();
    translator.target = m_model.target();
    translator.progress = [self](double fraction) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, fraction] {
                if (self) {
                    self->m_progress = fraction; // a late value is simply stored
                    emit self->changed();
                }
            },
            Qt::QueuedConnection);
    };
    m_job = std::jthread([self, generation, translator, file = *m_file](std::stop_token stop) {
        std::optional<std::vector<uint8_t>> bytes;
        std::exception_ptr failure;
        try {
            bytes = translator.translate(file.data, file.ext, stop);
        } catch (const Cancelled&) {
            return;
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, bytes = std::move(bytes), failure] {
                if (!self || self->m_generation != generation) {
                    return; // cancelled: the outcome is dropped
                }
                self->m_running = false;
                if (bytes) {
                    self->m_result = std::move(bytes);
                } else {
                    self->m_error = failure;
                }
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
    emit changed();
}

void DocumentJob::cancel()
{
    stopJob();
    emit changed();
}

bool DocumentJob::save(const QString& path)
{
    if (!m_result) {
        return false;
    }
    QSaveFile output(path);
    const bool saved = output.open(QIODevice::WriteOnly) &&
                       output.write(reinterpret_cast<const char*>(m_result->data()),
                                    qint64(m_result->size())) == qint64(m_result->size()) &&
                       output.commit();
    if (!saved) {
        m_error = std::make_exception_ptr(std::runtime_error(
            ("We couldn't save " + QFileInfo(path).fileName() + ": " + output.errorString() + ".")
                .toStdString()));
        emit changed();
    }
    return saved;
}

QString DocumentJob::suggestedName() const
{
    if (!m_file) {
        return {};
    }
    return QString::fromStdString(m_file->name + " (" + Language::name(m_model.target()) + ")." +
                                  m_file->ext);
}

} // namespace quillmore
