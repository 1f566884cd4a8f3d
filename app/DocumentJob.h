#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/AppModel.h"
#include "app/JobRunner.h"

namespace quillmore {

// The Document tab's state: the chosen file, the running translation with its progress, the
// result and the last failure. One job at a time; opening another file, cancelling, or any change
// of the model's settingsKey cancels the running one, and a cancelled job never writes a
// result or an error. Lives on the GUI thread.
class DocumentJob : public QObject {
    Q_OBJECT

public:
    struct File {
        std::string name; // without the extension
        std::string ext;  // lower case
        std::vector<uint8_t> data;
    };

    explicit DocumentJob(AppModel& model, QObject* parent = nullptr);
    ~DocumentJob() override;

    // Reads a file and starts translating it. A read failure becomes the error and keeps the
    // file chosen before.
    void open(const QString& path);
    // Translates the chosen file again (after a failure, a cancel or a settings change).
    void start();
    void cancel();
    // Writes the result through a temporary file renamed over `path` (core/AtomicFile.h); a
    // failure becomes the error.
    bool save(const QString& path);
    // "NAME (Language)" with the file's extension.
    QString suggestedName() const;

    const std::optional<File>& file() const { return m_file; }
    const std::optional<std::vector<uint8_t>>& result() const { return m_result; }
    double progress() const { return m_progress; }
    // What the finished translation tells about its result (empty: nothing).
    const QString& note() const { return m_note; }
    const std::exception_ptr& error() const { return m_error; }
    bool running() const { return m_running; }
    const JobRunner& jobs() const { return m_jobs; }

signals:
    void changed();

private:
    void stopJob();

    AppModel& m_model;
    std::optional<File> m_file;
    std::optional<std::vector<uint8_t>> m_result;
    double m_progress = 0;
    QString m_note;
    std::exception_ptr m_error;
    bool m_running = false;
    std::string m_key;
    JobRunner m_jobs;
};

} // namespace quillmore
