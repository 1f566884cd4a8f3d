#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/AppModel.h"
#include "app/JobRunner.h"
#include "audio/AudioFileTranslator.h"

namespace quillmore {

// The Audio tab's file: its subtitles as they are heard and translated, the step under way and
// the last failure. Opening a file cancels what runs; a cancelled job reports nothing. The cues
// heard stay when their translation fails, and are translated again when a language pack
// arrives. Lives on the GUI thread.
class AudioFileJob : public QObject {
    Q_OBJECT

public:
    using Step = AudioFileTranslator::Step;

    explicit AudioFileJob(AppModel& model, QObject* parent = nullptr);
    ~AudioFileJob() override;

    // Hears the file, then translates what was heard.
    void open(const QString& path);
    // Translates the cues again (after a failure, or into another language).
    void translate();
    // Stops the running job; with no cues yet the file is put away.
    void cancel();
    // Puts the file and its cues away.
    void done();

    const std::optional<std::string>& file() const { return m_file; } // name without extension
    const std::vector<Cue>& cues() const { return m_cues; }
    const std::optional<Step>& step() const { return m_step; }
    const std::exception_ptr& error() const { return m_error; }
    bool running() const { return m_jobs.running(); }
    // Every cue has its translation.
    bool translated() const;

    // What "Save" offers: SubRip or WebVTT subtitles, or the text in both languages.
    std::string subtitles() const;
    std::string webVttSubtitles() const;
    std::string bothLanguages() const;
    // "NAME (Language)" without an extension.
    QString suggestedName() const;

    // Where speech models are kept (tests point it at their own folder).
    void setModelFolder(std::filesystem::path folder) { m_modelFolder = std::move(folder); }
    // The model's choice unless a test chooses.
    void setModelSize(SpeechModelSize size) { m_modelSize = size; }

signals:
    void changed();

private:
    AudioFileTranslator translator();
    void runTranslation();

    AppModel& m_model;
    std::optional<std::string> m_file;
    std::filesystem::path m_path;
    std::vector<Cue> m_cues;
    std::optional<Step> m_step;
    std::exception_ptr m_error;
    std::filesystem::path m_modelFolder = SpeechModels::defaultFolder();
    std::optional<SpeechModelSize> m_modelSize;
    int m_packsSeen = 0;
    JobRunner m_jobs;
};

} // namespace quillmore
