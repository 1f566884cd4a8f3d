/*
 * Walks one document through choosing, translating and saving on a stack of two pages. Clicks,
 * drops and the shortcut end in calls on the DocumentJob; its changed signal runs refresh, which
 * derives the page, buttons, note, banner and eye from the job alone. The one fact kept here is
 * the folder of the last opened file, from which both the open panel and the proposed save path
 * start.
 */
#include "DocumentTab.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/DocumentJob.h"
#include "documents/DocumentTranslator.h"
#include "ui/Brand.h"
#include "ui/EmptyTab.h"
#include "ui/ErrorBanner.h"
#include "ui/FileChoice.h"
#include "ui/EyeView.h"
#include "ui/LanguageBar.h"

namespace quillmore {

// The buttons and labels are created with the tab as parent, then the layouts move them into the
// second page, so switching pages hides or shows them as a group. Only the language bar, the stack
// and the error banner sit directly in the tab.
DocumentTab::DocumentTab(AppModel& model, QWidget* parent)
    : QWidget(parent), m_job(new DocumentJob(model, this)), m_content(new QStackedWidget(this)),
      m_fileName(new QLabel(this)), m_note(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)),
      m_translate(new QPushButton(tr("Translate"), this)),
      m_chooseAnother(new QPushButton(tr("Choose a different file"), this)),
      m_save(new QPushButton(tr("Save translation"), this)),
      m_translateAnother(new QPushButton(tr("Translate another"), this)),
      m_error(new ErrorBanner(model, this)), m_eye(new EyeView(EyeScene::loading, this))
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addWidget(new LanguageBar(model, this));
    layout->addStretch();

    auto* empty =
        new EmptyTab(EyeScene::loading, tr("Translate a document"),
                     tr("Word, PowerPoint, PDF, text, Markdown or subtitles. You'll get the "
                        "same kind of file back."),
                     m_content);
    auto* choose = new QPushButton(tr("Choose file"), empty);
    brand::makeBrandButton(choose);
    empty->actions()->addWidget(choose, 0, Qt::AlignHCenter);
    // This becomes index 0 of the stack and the page with the file index 1. refresh picks pages by
    // these numbers, so the order of the two addWidget calls matters.
    m_content->addWidget(empty);

    auto* chosen = new QWidget(m_content);
    auto* chosenLayout = new QVBoxLayout(chosen);
    chosenLayout->setSpacing(12);
    m_eye->setFixedSize(150, 150);
    chosenLayout->addWidget(m_eye, 0, Qt::AlignHCenter);
    m_fileName->setFont(brand::font(brand::FontRole::heading));
    m_fileName->setAlignment(Qt::AlignCenter);
    chosenLayout->addWidget(m_fileName);
    // Thousandths instead of percent let the bar move in finer steps; refresh multiplies the job's
    // progress by the same 1000.
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(280);
    m_progress->setTextVisible(false);
    chosenLayout->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    chosenLayout->addWidget(m_note);
    for (QPushButton* b : {m_translate, m_save}) {
        brand::makeBrandButton(b);
    }
    for (QPushButton* b : {m_chooseAnother, m_translateAnother}) {
        brand::makeStandardButton(b);
    }
    // One column holds all five buttons. refresh leaves one or two of them visible, so the hidden
    // ones take no room.
    for (QPushButton* b : {m_cancel, m_translate, m_chooseAnother, m_save, m_translateAnother}) {
        chosenLayout->addWidget(b, 0, Qt::AlignHCenter);
    }
    m_content->addWidget(chosen);
    layout->addWidget(m_content);
    layout->addStretch();
    layout->addWidget(m_error);

    connect(choose, &QPushButton::clicked, this, &DocumentTab::choose);
    // Ctrl+O chooses a file whenever the tab is showing and not busy.
    choose->setToolTip(tr("Choose a file (Ctrl+O)"));
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    // The shortcut answers only while the focus is in this tab or one of its children, so the same
    // keys elsewhere in the window don't become ambiguous.
    open->setContext(Qt::WidgetWithChildrenShortcut);
    connect(open, &QShortcut::activated, this, [this] {
        // refresh hides the two "another file" buttons during a run, but the shortcut stays
        // enabled and has to ask the job itself.
        if (!m_job->running()) {
            this->choose();
        }
    });
    connect(m_chooseAnother, &QPushButton::clicked, this, &DocumentTab::choose);
    connect(m_translateAnother, &QPushButton::clicked, this, &DocumentTab::choose);
    connect(m_translate, &QPushButton::clicked, m_job, &DocumentJob::start);
    connect(m_cancel, &QPushButton::clicked, m_job, &DocumentJob::cancel);
    connect(m_save, &QPushButton::clicked, this, &DocumentTab::save);
    connect(m_job, &DocumentJob::changed, this, &DocumentTab::refresh);
    // The job hasn't signalled anything yet, so the first state is drawn by hand; until then every
    // button would keep its default visibility.
    refresh();
}

// Sets every widget from the job's present state and doesn't follow single transitions, so it can
// run at any time and as often as the job signals.
void DocumentTab::refresh()
{
    const auto& file = m_job->file();
    m_content->setCurrentIndex(file ? 1 : 0);
    if (file) {
        m_fileName->setText(QString::fromStdString(file->name + "." + file->ext));
    }
    const bool running = m_job->running();
    const bool done = m_job->result().has_value();
    // The cast drops the fraction: a progress of 0.4567 sets the bar to 456.
    m_progress->setValue(static_cast<int>(m_job->progress() * 1000));
    m_progress->setVisible(running);
    m_note->setText(m_job->note());
    m_note->setVisible(done && !m_job->note().isEmpty());
    m_cancel->setVisible(running);
    // Before a run the person can translate or pick a different file, and after it save or
    // translate another. While running only Cancel is left, even if the job still holds a result.
    m_translate->setVisible(!running && !done);
    m_chooseAnother->setVisible(!running && !done);
    m_save->setVisible(!running && done);
    m_translateAnother->setVisible(!running && done);
    // With a file the eye above speaks for the error, so the banner shows none.
    m_error->setShowsEye(!file);
    m_error->setError(m_job->error());
    // A result outranks an error for the eye, while the banner is given the error either way. The
    // done scene plays once, and later refreshes don't restart it because setScene ignores an
    // unchanged scene.
    if (done) {
        m_eye->setScene(EyeScene::done, true);
    } else {
        m_eye->setScene(m_job->error() ? EyeScene::nomatch : EyeScene::loading);
    }
}

void DocumentTab::choose()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Choose a document"), m_folder, openFilter());
    // An empty path means the panel was cancelled; the job then keeps its current file and result.
    if (!path.isEmpty()) {
        open(path);
    }
}

void DocumentTab::open(const QString& path)
{
    // Remembered whatever the job makes of the file, so the next panel opens in the same place.
    m_folder = QFileInfo(path).absolutePath();
    m_job->open(path);
}

// Joins the extensions, which come without a dot, into one filter entry: "docx" and "pdf" would
// give "Documents (*.docx *.pdf)".
QString DocumentTab::openFilter()
{
    QStringList patterns;
    for (const std::string& ext : DocumentTranslator::supportedExtensions()) {
        patterns << "*." + QString::fromStdString(ext);
    }
    return tr("Documents (%1)").arg(patterns.join(' '));
}

QString DocumentTab::proposedSavePath() const
{
    // The name is split at its last dot, so "report.v2.docx" gives the base "report.v2" and the
    // suffix "docx"; the dot is put back in the call.
    const QFileInfo name(m_job->suggestedName());
    // The namespace is needed: unqualified, the name would find this member function, which takes
    // no arguments.
    return quillmore::proposedSavePath(m_folder, name.completeBaseName(), "." + name.suffix());
}

void DocumentTab::save()
{
    const auto& file = m_job->file();
    // Without a file there is no extension to build the filter from, so no panel opens.
    if (!file) {
        return;
    }
    const QString filter = QString::fromStdString("*." + file->ext);
    const QString path = askSavePath(this, tr("Save translation"), proposedSavePath(), filter);
    if (!path.isEmpty()) {
        m_job->save(path);
    }
}

void DocumentTab::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only to a widget that accepted the drag on entering.
    acceptUrlDrag(event);
}

void DocumentTab::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedLocalFiles(event->mimeData());
    // front() must not be called on an empty list, so a drop that yields no local file is refused
    // first.
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // The first file of a drop; its type is the translator's to judge.
    open(paths.front());
    event->acceptProposedAction();
}

} // namespace quillmore
