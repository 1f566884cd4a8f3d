#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace quillmore {

class AppModel;
class DocumentJob;
class ErrorBanner;
class EyeView;

// Choose or drop a file, watch it translate, save the same kind of file in the new language.
class DocumentTab : public QWidget {
    Q_OBJECT

public:
    DocumentTab(AppModel& model, QWidget* parent = nullptr);

    DocumentJob* job() const { return m_job; }
    QLabel* fileName() const { return m_fileName; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* translateButton() const { return m_translate; }
    QPushButton* saveButton() const { return m_save; }
    ErrorBanner* errorBanner() const { return m_error; }
    EyeView* eye() const { return m_eye; }

    // Opens `path` and starts translating it, as choosing it in the open panel does.
    void open(const QString& path);

    // The open panel's filter: every document kind the translator offers.
    static QString openFilter();
    // The path the save panel proposes: the suggested name beside the chosen file.
    QString proposedSavePath() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void choose();
    void save();

    DocumentJob* m_job;
    QString m_folder;
    QStackedWidget* m_content;
    QLabel* m_fileName;
    QLabel* m_note; // what the finished translation tells about its result
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_translate;
    QPushButton* m_chooseAnother;
    QPushButton* m_save;
    QPushButton* m_translateAnother;
    ErrorBanner* m_error;
    EyeView* m_eye;
};

} // namespace quillmore
