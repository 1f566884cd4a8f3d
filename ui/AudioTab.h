#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quillmore {

class AppModel;
class AudioFileJob;
class ErrorBanner;

// Speech into text in your language: an audio or video file becomes translated subtitles, shown
// cue by cue with their times, to copy or save as SubRip or as text in both languages.
class AudioTab : public QWidget {
    Q_OBJECT

public:
    explicit AudioTab(AppModel& model, QWidget* parent = nullptr);

    AudioFileJob* job() const { return m_job; }
    QComboBox* spokenPicker() const { return m_spoken; }
    QListWidget* cueList() const { return m_cues; }
    QLabel* status() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* translateButton() const { return m_translate; }
    QPushButton* copyButton() const { return m_copy; }
    QToolButton* saveButton() const { return m_save; }
    QPushButton* doneButton() const { return m_done; }
    ErrorBanner* errorBanner() const { return m_error; }

    // Opens a file as the open panel or a drop would.
    void openFile(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void choose();
    void saveAs(const std::string& text, const QString& extension);

    AppModel& m_model;
    AudioFileJob* m_job;
    QString m_folder;
    QComboBox* m_spoken;
    QComboBox* m_target;
    QStackedWidget* m_content;
    QListWidget* m_cues;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_openAnother;
    QPushButton* m_copy;
    QToolButton* m_save;
    QPushButton* m_translate;
    QPushButton* m_done;
    ErrorBanner* m_error;
    bool m_refreshing = false;
};

} // namespace quillmore
