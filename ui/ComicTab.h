#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "images/TextRecognizer.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quillmore {

class AppModel;
class ComicReader;
class EmptyTab;
class ErrorBanner;
class ZoomableImage;

// The Manga tab: the welcome screen until pages are open, then one page at a time, zoomable,
// with the control row (turn left and right, the page counter, copy, the original, and the More
// menu), the meaning card and the error banner. Files and folders dropped anywhere on the tab
// open as pages. All state lives in the ComicReader.
class ComicTab : public QWidget {
    Q_OBJECT

public:
    // Asks for paths: (title, folder or proposed file, filter) -> chosen paths, empty when
    // cancelled. Tests put their own in place of the file dialogs.
    using OpenDialog = std::function<QStringList(const QString&, const QString&, const QString&)>;
    using SaveDialog = std::function<QString(const QString&, const QString&, const QString&)>;

    // Without a recognizer the pages are read bubble by bubble (BubbleRecognizer).
    explicit ComicTab(AppModel& model, std::shared_ptr<const TextRecognizer> recognizer = nullptr,
                      QWidget* parent = nullptr);

    ComicReader* reader() const { return m_reader; }
    ZoomableImage* pageView() const { return m_page; }
    QToolButton* leftButton() const { return m_left; }
    QToolButton* rightButton() const { return m_right; }
    QLabel* counter() const { return m_counter; }
    QToolButton* copyButton() const { return m_copy; }
    QPushButton* originalButton() const { return m_original; }
    QToolButton* moreButton() const { return m_more; }
    QAction* rightToLeftAction() const { return m_rightToLeft; }
    QAction* exportAction() const { return m_export; }
    QAction* translateAllAction() const { return m_translateAll; }
    QAction* closeAction() const { return m_close; }
    QWidget* workingCapsule() const { return m_working; }
    QWidget* meaningCard() const { return m_meaningCard; }
    QLabel* meaningLabel() const { return m_meaning; }
    ErrorBanner* errorBanner() const { return m_error; }
    QPushButton* openButton() const { return m_openFiles; }
    QPushButton* photosButton() const { return m_photos; }
    QProgressBar* bookProgress() const { return m_bookProgress; }

    void setOpenDialog(OpenDialog dialog) { m_openDialog = std::move(dialog); }
    void setSaveDialog(SaveDialog dialog) { m_saveDialog = std::move(dialog); }

    // The step of the Left and Right controls: towards the next page on the left when reading
    // right to left.
    int leftStep() const;
    int rightStep() const { return -leftStep(); }

    // Opens folders, pictures and comic archives as pages, as dropping them on the tab does.
    void open(const QStringList& paths);
    void openFiles();
    void openFolder();
    void choosePhotos();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The parts of the tab, each built once by the constructor.
    EmptyTab* makeWelcome();
    QWidget* makeReader();
    void makePageArea(QWidget* reading);
    QHBoxLayout* makeControls(QWidget* reading);
    void addPageKeys();
    void refresh();
    void saveExport();
    void placeWorking();

    ComicReader* m_reader;
    OpenDialog m_openDialog;
    SaveDialog m_saveDialog;
    QString m_folder;
    QStackedWidget* m_content;
    QPushButton* m_openFiles;
    QPushButton* m_photos;
    QWidget* m_opening;
    QWidget* m_pageArea;
    ZoomableImage* m_page;
    QWidget* m_working;
    QToolButton* m_left;
    QLabel* m_counter;
    QToolButton* m_right;
    QToolButton* m_copy;
    QPushButton* m_original;
    QToolButton* m_more;
    QMenu* m_menu;
    QAction* m_rightToLeft;
    QAction* m_openAction;
    QAction* m_openFolderAction;
    QAction* m_export;
    QAction* m_translateAll;
    QAction* m_close;
    QProgressBar* m_bookProgress;
    QWidget* m_meaningCard;
    QLabel* m_meaning;
    ErrorBanner* m_error;
};

} // namespace quillmore
