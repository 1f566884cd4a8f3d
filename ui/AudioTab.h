#pragma once

#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quillmore {

class AppModel;
class AudioFileJob;
class EmptyTab;
class ErrorBanner;
class LiveSession;

// Speech into text in your language: an audio or video file becomes translated subtitles, shown
// cue by cue with their times, to copy or save as SubRip or as text in both languages.
class AudioTab : public QWidget {
    Q_OBJECT

public:
    // `live` may be null: then only files are offered.
    AudioTab(AppModel& model, LiveSession* live, QWidget* parent = nullptr);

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
    QListWidget* conversation() const { return m_lines; }
    QPushButton* liveButton() const { return m_liveButton; }
    QPushButton* stopButton() const { return m_stop; }

    // Opens a file as the open panel or a drop would.
    void openFile(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The parts of the tab, each built once by the constructor.
    QHBoxLayout* makeLanguageRow();
    EmptyTab* makeStartView();
    QWidget* makeFileView();
    QWidget* makeConversationView();
    void refresh();
    void choose();
    void saveAs(const std::string& text, const QString& extension);

    AppModel& m_model;
    LiveSession* m_live;
    AudioFileJob* m_job;
    QListWidget* m_lines;
    QLabel* m_liveStatus;
    QProgressBar* m_liveProgress;
    QPushButton* m_liveButton = nullptr;
    QPushButton* m_stop;
    QPushButton* m_copyConversation;
    QPushButton* m_saveConversation;
    QPushButton* m_listenAgain;
    QPushButton* m_doneConversation;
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
