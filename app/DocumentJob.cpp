/*
 * Keeps one chosen document and translates it on a worker, holding the progress, note, result and
 * error for display. open reads the file on the calling thread and hands over to start, which can
 * also be called alone to translate the same file again. The worker has its own copies of the file
 * and the translator settings, and its reports come back as closures posted to the GUI thread. A
 * new settings key stops the job and drops the result but keeps the file.
 */
#include "DocumentJob.h"

#include <filesystem>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>

#include "app/Logging.h"
#include "core/AtomicFile.h"
#include "core/InputFile.h"
#include "core/Language.h"
#include "core/OutputName.h"
#include "core/QuillmoreError.h"
#include "documents/DocumentTranslator.h"

namespace quillmore {

DocumentJob::DocumentJob(AppModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_key(model.settingsKey())
{
    connect(&m_model, &AppModel::settingsChanged, this, [this] {
        // The signal also comes for settings that don't affect the translation; the result is
        // dropped only when the key differs.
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

DocumentJob::~DocumentJob() = default;

// Emits nothing itself, so each caller changes the rest of its state first and then sends
// `changed`.
void DocumentJob::stopJob()
{
    m_running = false;
    m_jobs.cancel();
}

void DocumentJob::open(const QString& path)
{
    stopJob();
    m_result.reset();
    m_note.clear();
    m_error = nullptr;
    const QFileInfo info(path);
    // Only the last suffix counts: "notes.v2.TXT" gives the extension "txt" here and the name
    // "notes.v2" below, so the two parts still make up the whole name.
    const std::string ext = info.suffix().toLower().toStdString();
    std::vector<uint8_t> bytes;
    try {
        // Only a regular file, and no more than its kind's translator takes: a pipe or a device
        // would keep the window waiting, and a huge file would fill the memory first.
        bytes = readInputFile(std::filesystem::path(QFile::encodeName(path).toStdString()),
                              DocumentTranslator::maxFileSize(ext));
    } catch (const std::exception&) { // a sentence, or out of memory
        m_error = std::current_exception();
        logAppFailure("the document could not be read", m_error);
        emit changed();
        return;
    }
    // Replaced only after the read has succeeded, so start can still translate the earlier file
    // when this one fails.
    m_file = File{info.completeBaseName().toStdString(), ext, std::move(bytes)};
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
    m_note.clear();
    m_running = true;
    m_key = m_model.settingsKey();

    DocumentTranslator translator;
    translator.engine = m_model.engine();
    translator.source = m_model.source();
    translator.target = m_model.target();
    m_jobs.start(
        m_key + "|" + m_file->name + "." + m_file->ext,
        [this, translator, file = *m_file](const JobRunner::Context& job) mutable {
            // Progress reaches the tab only while this job is current; `this` is touched on the
            // GUI thread alone.
            translator.progress = [this, &job](double fraction) {
                job.post([this, fraction] {
                    m_progress = fraction;
                    emit changed();
                });
            };
            translator.note = [this, &job](const std::string& note) {
                job.post([this, note = QString::fromStdString(note)] {
                    m_note = note;
                    emit changed();
                });
            };
            return translator.translate(file.data, file.ext, job.stop);
        },
        [this](std::vector<uint8_t> bytes) {
            m_running = false;
            m_result = std::move(bytes);
            emit changed();
        },
        [this](std::exception_ptr failure) {
            m_running = false;
            m_error = std::move(failure);
            emit changed();
        });
    emit changed();
}

void DocumentJob::cancel()
{
    stopJob();
    emit changed();
}

// Writes on the calling thread and keeps m_result either way, so the user can try another path
// after a failure. Only a QuillmoreError becomes m_error; other exceptions go on to the caller.
bool DocumentJob::save(const QString& path)
{
    if (!m_result) {
        return false;
    }
    try {
        saveFile(std::filesystem::path(QFile::encodeName(path).toStdString()), *m_result);
        return true;
    } catch (const QuillmoreError&) {
        m_error = std::current_exception();
        logAppFailure("the translation could not be saved", m_error);
        emit changed();
        return false;
    }
}

QString DocumentJob::suggestedName() const
{
    if (!m_file) {
        return {};
    }
    // The language is the model's current target. With French chosen, "report" and "txt" give
    // "report (French).txt".
    return QString::fromStdString(translatedStem(m_file->name, Language::name(m_model.target())) +
                                  "." + m_file->ext);
}

} // namespace quillmore
