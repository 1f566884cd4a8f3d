#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "app/AppModel.h"
#include "app/JobRunner.h"

namespace quillmore {

// The Text tab's live translation, as a job keyed by the input and the model's settingsKey: a
// change of either cancels the running job and starts a new one, which waits for typing to
// pause (0.35 s in free mode, 1.2 s in AI mode), then translates the input line by line off the
// GUI thread. A late answer of a cancelled job is dropped. Lives on the GUI thread.
class TextTranslator : public QObject {
    Q_OBJECT

public:
    explicit TextTranslator(AppModel& model, QObject* parent = nullptr);
    ~TextTranslator() override;

    void setInput(std::string input);
    // Skips the rest of the typing pause and translates at once.
    void translateNow();
    const std::string& input() const { return m_input; }
    const std::string& output() const { return m_output; }
    const std::optional<std::string>& meaning() const { return m_meaning; }
    const std::optional<std::string>& detected() const { return m_detected; }
    // The failure of the last run, shown in the error banner until a result or another failure
    // replaces it (not at each keystroke, so the banner does not flicker while typing).
    const std::exception_ptr& error() const { return m_error; }
    bool busy() const { return m_busy; }

    // The runner of the translation jobs (tests look at its threads).
    const JobRunner& jobs() const { return m_jobs; }

    // A translated line as the person expects it: runs of spaces the engine added where the
    // source had single ones become one space, and no space leads a line the source did not
    // start with one.
    static std::string tidySpaces(const std::string& source, const std::string& translation);

    // The typing pause before a run, by mode.
    static std::chrono::milliseconds pause(EngineMode mode);

signals:
    void changed();

private:
    void restart();
    void translate();

    AppModel& m_model;
    std::string m_input;
    std::string m_output;
    std::optional<std::string> m_meaning;
    std::optional<std::string> m_detected;
    std::exception_ptr m_error;
    bool m_busy = false;
    std::string m_key;
    QTimer m_wait;
    JobRunner m_jobs;
};

} // namespace quillmore
