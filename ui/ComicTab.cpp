/*
 * Builds the tab's widgets once, then keeps them in step with the ComicReader, which holds the
 * pages, the current index and the busy, export and error states. Clicks, menu actions, page keys
 * and drops become calls on the reader. Its changed signal leads to refresh(), which reads
 * everything back from the reader and sets the widgets to match. An export ends with exportReady,
 * after which saveExport() asks for a path and either passes it on or drops the result. Apart from
 * widgets, the tab itself keeps the reader, the folder where dialogs start and two replaceable
 * dialog functions.
 */
#include "ComicTab.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/ComicReader.h"
#include "images/ComicArchive.h"
#include "images/BubbleRecognizer.h"
#include "graphics/PictureCodec.h"
#include "ui/Brand.h"
#include "ui/EmptyTab.h"
#include "ui/ErrorBanner.h"
#include "ui/EyeView.h"
#include "ui/FileChoice.h"
#include "ui/LanguageBar.h"
#include "ui/MeaningCard.h"
#include "ui/ZoomableImage.h"

namespace quillmore {
namespace {

// Puts a star before each extension and joins them with spaces, the form Qt file filters expect:
// ".cbz" and ".png" become "*.cbz *.png". The entries must bring their own dot, as none is added
// here.
QString filterOf(const std::vector<std::string>& extensions)
{
    QStringList patterns;
    for (const std::string& extension : extensions) {
        patterns << "*" + QString::fromStdString(extension);
    }
    return patterns.join(' ');
}

QString pictureFilter()
{
    return filterOf(pictureExtensions());
}

QToolButton* iconButton(const QString& label, const QIcon& icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    return button;
}

QStringList dialogOpen(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, title, folder, filter);
}

} // namespace

// The recognizer is tested before it is moved from, so a null pointer falls through to the
// default. The widget pointers not set in this list hold no usable value until the make functions
// below have run, so nothing that reads them, refresh() and placeWorking() included, may be called
// earlier.
ComicTab::ComicTab(AppModel& model, std::shared_ptr<const TextRecognizer> recognizer,
                   QWidget* parent)
    : QWidget(parent),
      m_reader(new ComicReader(
          model, recognizer ? std::move(recognizer) : std::make_shared<BubbleRecognizer>(), this)),
      m_content(new QStackedWidget(this)), m_error(new ErrorBanner(model, this))
{
    setAcceptDrops(true);
    m_openDialog = [this](const QString& title, const QString& folder, const QString& filter) {
        return dialogOpen(this, title, folder, filter);
    };
    m_saveDialog = [this](const QString& title, const QString& proposed, const QString& filter) {
        return askSavePath(this, title, proposed, filter);
    };

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(new LanguageBar(model, this));

    // The order fixes the stack's indexes: welcome is 0 and the reader is 1, and refresh()
    // switches between them by number.
    m_content->addWidget(makeWelcome());
    m_content->addWidget(makeReader());
    layout->addWidget(m_content, 1);
    m_meaningCard = new QWidget(this);
    m_meaningCard->setObjectName("comicMeaningCard");
    m_meaning = new QLabel(m_meaningCard);
    makeMeaningCard(m_meaningCard, tr("What they mean"), m_meaning);
    layout->addWidget(m_meaningCard);
    m_error->setShowsEye(true);
    layout->addWidget(m_error);

    // These connections must follow makeWelcome() and makeReader(), which create the buttons and
    // actions used here.
    connect(m_openFiles, &QPushButton::clicked, this, &ComicTab::openFiles);
    connect(m_photos, &QPushButton::clicked, this, &ComicTab::choosePhotos);
    connect(m_openAction, &QAction::triggered, this, &ComicTab::openFiles);
    connect(m_openFolderAction, &QAction::triggered, this, &ComicTab::openFolder);
    connect(m_left, &QToolButton::clicked, this, [this] { m_reader->move(leftStep()); });
    connect(m_right, &QToolButton::clicked, this, [this] { m_reader->move(rightStep()); });
    connect(m_copy, &QToolButton::clicked, this, [this] {
        const auto* page = m_reader->current();
        if (page && !page->text.empty()) {
            QApplication::clipboard()->clear();
            QApplication::clipboard()->setText(QString::fromStdString(page->text));
        }
    });
    connect(m_original, &QPushButton::toggled, m_reader, &ComicReader::setShowOriginal);
    connect(m_rightToLeft, &QAction::toggled, m_reader, &ComicReader::setRightToLeft);
    connect(m_export, &QAction::triggered, m_reader, &ComicReader::exportPages);
    // One action both starts and stops the run. A present bookProgress() means a run is under way,
    // and refresh() picks the action's label by the same test.
    connect(m_translateAll, &QAction::triggered, this, [this] {
        if (m_reader->bookProgress()) {
            m_reader->stopTranslatingAll();
        } else {
            m_reader->translateAll();
        }
    });
    connect(m_close, &QAction::triggered, m_reader, &ComicReader::closeAll);
    connect(m_reader, &ComicReader::changed, this, &ComicTab::refresh);
    connect(m_reader, &ComicReader::exportReady, this, &ComicTab::saveExport);

    addPageKeys();
    // The reader's signal was connected only just now, so this first call gives the widgets their
    // starting state.
    refresh();
}

// Before a book is open: what the tab does and the ways to open one.
EmptyTab* ComicTab::makeWelcome()
{
    auto* empty = new EmptyTab(
        EyeScene::manga, tr("Read manga in your language"),
        tr("Open a CBZ, a folder or some pictures. We'll put your language in the speech bubbles."),
        m_content);
    m_openFiles = new QPushButton(tr("Open files"), empty);
    brand::makeBrandButton(m_openFiles);
    m_photos = new QPushButton(tr("Choose from Photos"), empty);
    auto* folderButton = new QPushButton(tr("Open a folder"), empty);
    folderButton->setFlat(true);
    // Stays in the layout for good; refresh() shows it only while the reader is opening something.
    m_opening = new Working(EyeScene::manga, tr("Opening"), empty);
    empty->actions()->addWidget(m_openFiles, 0, Qt::AlignHCenter);
    empty->actions()->addWidget(m_photos, 0, Qt::AlignHCenter);
    empty->actions()->addWidget(folderButton, 0, Qt::AlignHCenter);
    empty->actions()->addWidget(m_opening, 0, Qt::AlignHCenter);
    // No field keeps this button, so it is connected here and not in the constructor with the
    // others.
    connect(folderButton, &QPushButton::clicked, this, &ComicTab::openFolder);
    return empty;
}

// An open book: the page, the controls under it and the progress of a whole book.
QWidget* ComicTab::makeReader()
{
    auto* reading = new QWidget(m_content);
    auto* readingLayout = new QVBoxLayout(reading);
    readingLayout->setContentsMargins(0, 0, 0, 0);
    readingLayout->setSpacing(8);
    makePageArea(reading);
    readingLayout->addWidget(m_pageArea, 1);
    readingLayout->addLayout(makeControls(reading));
    m_bookProgress = new QProgressBar(reading);
    // QProgressBar counts in whole numbers, so the reader's fraction is shown in thousandths:
    // 0.375 becomes 375. The factor in refresh() must match this range.
    m_bookProgress->setRange(0, 1000);
    m_bookProgress->setTextVisible(false);
    m_bookProgress->setMaximumWidth(280);
    m_bookProgress->setMaximumHeight(6);
    readingLayout->addWidget(m_bookProgress, 0, Qt::AlignHCenter);
    return reading;
}

// The page with the "Translating" capsule over it.
void ComicTab::makePageArea(QWidget* reading)
{
    m_pageArea = new QWidget(reading);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_page = new ZoomableImage(m_pageArea);
    pageLayout->addWidget(m_page);
    // Deliberately not added to pageLayout, which would put it below the page instead of over it.
    // placeWorking() positions it by hand.
    m_working = new QWidget(m_pageArea);
    // The style sheet below is built with this same name, so change both together.
    m_working->setObjectName("workingCapsule");
    m_working->setAttribute(Qt::WA_StyledBackground, true);
    m_working->setStyleSheet(brand::capsuleSheet("workingCapsule", 21));
    auto* capsuleLayout = new QHBoxLayout(m_working);
    capsuleLayout->setContentsMargins(12, 4, 12, 4);
    capsuleLayout->addWidget(new Working(EyeScene::manga, tr("Translating"), m_working));
}

// Page turning, the counter, copy, original and the "More" menu, centred in a row.
QHBoxLayout* ComicTab::makeControls(QWidget* reading)
{
    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    controls->addStretch();
    m_left = iconButton(tr("Left"), brand::icon(brand::Glyph::left), reading);
    m_counter = new QLabel(reading);
    QFont digits("JetBrains Mono");
    // If the named font is not installed, the hint makes Qt look for another monospaced one.
    digits.setStyleHint(QFont::Monospace);
    digits.setPointSizeF(brand::font(brand::FontRole::body).pointSizeF());
    m_counter->setFont(digits);
    m_right = iconButton(tr("Right"), brand::icon(brand::Glyph::right), reading);
    m_copy = iconButton(tr("Copy the translation"), brand::icon(brand::Glyph::copy), reading);
    m_original = new QPushButton(tr("Original"), reading);
    brand::makeToggle(m_original);
    m_more = iconButton(tr("More"), brand::icon(brand::Glyph::more), reading);
    // The button has no action of its own; pressing it opens the menu at once.
    m_more->setPopupMode(QToolButton::InstantPopup);
    // QToolButton::setMenu() does not take ownership, so the parent given here is what deletes the
    // menu.
    m_menu = new QMenu(m_more);
    m_rightToLeft = m_menu->addAction(tr("Read right to left"));
    m_rightToLeft->setCheckable(true);
    m_openAction = m_menu->addAction(tr("Open files"));
    m_openFolderAction = m_menu->addAction(tr("Open a folder"));
    m_export = m_menu->addAction(tr("Export translated pages"));
    m_translateAll = m_menu->addAction(tr("Translate every page"));
    m_menu->addSeparator();
    m_close = m_menu->addAction(tr("Close"));
    m_more->setMenu(m_menu);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_left, m_counter, m_right, m_copy, m_original, m_more}) {
        controls->addWidget(w);
    }
    controls->addStretch();
    return controls;
}

// Each step is passed as a function, not a number, so the direction is worked out when the key is
// pressed. Switching the reading direction therefore needs no new shortcuts.
void ComicTab::addPageKeys()
{
    // Arrow keys follow the arrows on screen; Page Down is always the next page.
    const auto shortcut = [this](const QKeySequence& keys, auto step) {
        auto* s = new QShortcut(keys, this);
        // The keys work while the focus is on the tab or a widget inside it, and not elsewhere in
        // the window.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, [this, step] {
            if (!m_reader->pages().empty()) {
                m_reader->move(step());
            }
        });
    };
    shortcut(QKeySequence(Qt::Key_Left), [this] { return leftStep(); });
    shortcut(QKeySequence(Qt::Key_Right), [this] { return rightStep(); });
    shortcut(QKeySequence(Qt::Key_PageDown), [] { return 1; });
    shortcut(QKeySequence(Qt::Key_PageUp), [] { return -1; });
}

// With right to left on, Left at index 2 leads to index 3; with it off, to index 1. The buttons,
// the arrow keys and the enabling in refresh() share this one rule.
int ComicTab::leftStep() const
{
    return m_reader->rightToLeft() ? 1 : -1;
}

// Runs on every changed signal without being told what changed, so it sets everything again. It
// must not cause calls that change the reader, or the two would keep triggering each other.
void ComicTab::refresh()
{
    const auto& pages = m_reader->pages();
    const int count = int(pages.size());
    const int index = m_reader->index();
    m_content->setCurrentIndex(pages.empty() ? 0 : 1);
    m_opening->setVisible(m_reader->opening());
    m_openFiles->setEnabled(!m_reader->opening());
    m_photos->setEnabled(!m_reader->opening());

    // Many changes leave the picture as it was, so the view gets a new one only when it differs.
    if (m_page->image() != m_reader->shown()) {
        m_page->setImage(m_reader->shown());
    }
    m_working->setVisible(m_reader->busy());
    if (m_reader->busy()) {
        placeWorking();
    }
    // With 5 pages at index 4, a step of 1 gives 5 and is refused, while -1 gives 3 and is
    // allowed. With no pages neither step can pass, so both buttons are off.
    const auto inRange = [&](int step) { return index + step >= 0 && index + step < count; };
    m_left->setEnabled(inRange(leftStep()));
    m_right->setEnabled(inRange(rightStep()));
    // The index counts from zero, the reader's eye from one: index 0 of 12 pages shows "1 of 12".
    m_counter->setText(tr("%1 of %2").arg(index + 1).arg(count));
    const auto* page = m_reader->current();
    m_copy->setEnabled(page && !page->text.empty());
    {
        // setChecked() would emit toggled and send the value straight back to the reader as if the
        // user had clicked. The right-to-left action below is guarded for the same reason.
        const QSignalBlocker quiet(m_original);
        m_original->setChecked(m_reader->showOriginal());
    }
    {
        const QSignalBlocker quiet(m_rightToLeft);
        m_rightToLeft->setChecked(m_reader->rightToLeft());
    }
    m_export->setEnabled(m_reader->hasTranslatedPage() && !m_reader->exporting());
    m_translateAll->setText(m_reader->bookProgress() ? tr("Stop translating every page")
                                                     : tr("Translate every page"));
    m_translateAll->setEnabled(count > 0);
    m_bookProgress->setVisible(m_reader->bookProgress().has_value());
    // The fraction is cut, not rounded: 0.3337 shows as 333. Without a run the value is 0 and the
    // bar is hidden.
    m_bookProgress->setValue(int(m_reader->bookProgress().value_or(0) * 1000));

    // The checks run in this order so that the meaning is dereferenced below only when a page and
    // its meaning exist.
    const bool meaning = page && page->meaning && !m_reader->showOriginal();
    m_meaning->setText(meaning ? QString::fromStdString(*page->meaning) : QString());
    m_meaningCard->setVisible(meaning);
    m_error->setError(m_reader->shownError());
}

// Centres the capsule near the top of the page area: with an area 600 wide and a capsule 160 wide,
// x is 220. raise() keeps it above the page image, its sibling.
void ComicTab::placeWorking()
{
    m_working->adjustSize();
    const QSize size = m_working->sizeHint();
    m_working->setGeometry((m_pageArea->width() - size.width()) / 2, 8, size.width(),
                           size.height());
    m_working->raise();
}

void ComicTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout moves the capsule, so it has to be centred again whenever the tab changes size.
    placeWorking();
}

void ComicTab::openFiles()
{
    const QStringList paths =
        m_openDialog(tr("Open comics or pictures"), m_folder,
                     tr("Comics and pictures (%1);;All files (*)")
                         .arg(filterOf(comicBookExtensions()) + " " + pictureFilter()));
    if (!paths.isEmpty()) {
        open(paths);
    }
}

// Shared by the file dialog and drops. The folder of the first path becomes the start of the next
// dialog: "/comics/a/1.cbz" leaves "/comics/a".
void ComicTab::open(const QStringList& paths)
{
    if (paths.isEmpty()) {
        return;
    }
    m_folder = QFileInfo(paths.front()).absolutePath();
    m_reader->open(paths);
}

void ComicTab::openFolder()
{
    // Goes to QFileDialog directly, so a function set with setOpenDialog() has no effect here.
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Open a folder"), m_folder);
    if (!folder.isEmpty()) {
        // Remembers the parent, so the next dialog starts where the chosen folder's neighbours
        // are: "/comics/a" leaves "/comics".
        m_folder = QFileInfo(folder).absolutePath();
        m_reader->open({folder});
    }
}

// Starts in the system's pictures folder and leaves m_folder alone, so choosing photos does not
// change where comics are opened or exports are proposed.
void ComicTab::choosePhotos()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QStringList paths =
        m_openDialog(tr("Choose from Photos"), pictures, tr("Pictures (%1)").arg(pictureFilter()));
    if (!paths.isEmpty()) {
        m_reader->openPhotos(paths);
    }
}

void ComicTab::saveExport()
{
    if (!m_reader->exportBytes()) {
        return;
    }
    // One flag decides both the proposed extension and the filter, so the name offered always fits
    // the filter shown.
    const bool jpeg = m_reader->exportIsJpeg();
    const QString proposed = proposedSavePath(m_folder, "Translated", jpeg ? ".jpg" : ".cbz");
    const QString path =
        m_saveDialog(tr("Export translated pages"), proposed,
                     jpeg ? tr("JPEG picture (*.jpg *.jpeg)") : tr("Comic book archive (*.cbz)"));
    if (path.isEmpty()) {
        // Cancelling must be passed on too, since the reader cannot otherwise know that this
        // export is no longer wanted.
        m_reader->dropExport();
        return;
    }
    m_reader->saveExport(path);
}

// Qt delivers a drop only if the drag was accepted on entering, so this decides whether
// dropEvent() can follow.
void ComicTab::dragEnterEvent(QDragEnterEvent* event)
{
    acceptUrlDrag(event);
}

void ComicTab::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedLocalFiles(event->mimeData());
    // A drag may be let in and still yield no local paths; the drop is then ignored and the open
    // pages stay as they are.
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    open(paths);
    event->acceptProposedAction();
}

} // namespace quillmore
