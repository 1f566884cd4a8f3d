/*
 * Shows speech as written, translated text, taken either from an audio or video file through
 * AudioFileJob or from a LiveSession that may be absent. The constructor makes the widgets, and
 * three builders arrange them as the numbered pages of one stack. Buttons call the job or the
 * session, whose changed signals lead to refresh(), which sets the page, lists, status and button
 * visibility again from their current state. Files arrive by dialog or by drop and both ways end
 * in openFile(), while the Save actions of both views end in saveAs().
 */
#include "AudioTab.h"

#include <cmath>
#include <filesystem>
#include <span>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/AudioFileJob.h"
#include "app/LiveSession.h"
#include "core/AtomicFile.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "ui/Brand.h"
#include "ui/EmptyTab.h"
#include "ui/ErrorBanner.h"
#include "ui/FileChoice.h"
#include "ui/Translations.h"

namespace quillmore {
namespace {

// "1:05" for 65 seconds.
QString minutesAndSeconds(double seconds)
{
    // Rounds down before splitting, so 65.9 seconds still reads "1:05". Minutes are not split into
    // hours: 3725 seconds gives "62:05".
    const int whole = int(std::floor(seconds));
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

void fillLanguages(QComboBox* picker)
{
    for (const Language& language : Language::all()) {
        // The list shows the language's name but carries its code as item data. The handlers pass
        // that code to the model and refresh() looks it up, so both boxes need it.
        picker->addItem(languageName(language.code), QString::fromStdString(language.code));
    }
}

} // namespace

// The widgets that the builders and refresh() share are made in the initialiser list, since the
// body uses them at once. live may be null, and each use of m_live is either behind a check or
// connected only when it exists.
AudioTab::AudioTab(AppModel& model, LiveSession* live, QWidget* parent)
    : QWidget(parent), m_model(model), m_live(live), m_job(new AudioFileJob(model, this)),
      m_lines(new QListWidget(this)), m_liveStatus(new QLabel(this)),
      m_liveProgress(new QProgressBar(this)), m_stop(new QPushButton(tr("Stop"), this)),
      m_copyConversation(new QPushButton(tr("Copy"), this)),
      m_saveConversation(new QPushButton(tr("Save"), this)),
      m_listenAgain(new QPushButton(tr("Listen again"), this)),
      m_doneConversation(new QPushButton(tr("Done"), this)), m_spoken(new QComboBox(this)),
      m_target(new QComboBox(this)), m_content(new QStackedWidget(this)),
      m_cues(new QListWidget(this)), m_status(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)),
      m_openAnother(new QPushButton(tr("Open another"), this)),
      m_copy(new QPushButton(tr("Copy"), this)), m_save(new QToolButton(this)),
      m_translate(new QPushButton(tr("Translate"), this)),
      m_done(new QPushButton(tr("Done"), this)), m_error(new ErrorBanner(model, this))
{
    // Without this Qt delivers no drag or drop events to the two handlers at the end.
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addLayout(makeLanguageRow());
    // The order of these three calls fixes the page numbers that refresh() selects by: 0 for the
    // start, 1 for a file, 2 for a conversation.
    m_content->addWidget(makeStartView());
    m_content->addWidget(makeFileView());
    m_content->addWidget(makeConversationView());
    layout->addWidget(m_content, 1);
    layout->addWidget(m_error);

    connect(m_openAnother, &QPushButton::clicked, this, &AudioTab::choose);
    connect(m_cancel, &QPushButton::clicked, m_job, &AudioFileJob::cancel);
    connect(m_translate, &QPushButton::clicked, m_job, &AudioFileJob::translate);
    connect(m_done, &QPushButton::clicked, m_job, &AudioFileJob::done);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(m_job->bothLanguages()));
    });
    // activated fires only when the user picks an entry, not on setCurrentIndex(). That lets
    // refresh() move both boxes to the model's languages without writing them back to the model.
    connect(m_spoken, &QComboBox::activated, this, [this](int index) {
        m_model.setSpoken(m_spoken->itemData(index).toString().toStdString());
    });
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        m_model.setTarget(m_target->itemData(index).toString().toStdString());
    });
    connect(m_job, &AudioFileJob::changed, this, &AudioTab::refresh);
    connect(&m_model, &AppModel::settingsChanged, this, &AudioTab::refresh);
    // No signal has arrived yet, so this first call picks the page and hides the buttons that do
    // not apply.
    refresh();
}

// The spoken language and the one to write it in, side by side.
QHBoxLayout* AudioTab::makeLanguageRow()
{
    auto* languages = new QHBoxLayout;
    // The boxes have no visible label, just an arrow between them, so these names are what a
    // screen reader can announce.
    m_spoken->setAccessibleName(tr("Spoken language"));
    m_target->setAccessibleName(tr("To"));
    fillLanguages(m_spoken);
    fillLanguages(m_target);
    languages->addWidget(m_spoken, 1);
    languages->addWidget(new QLabel("\u2192", this));
    languages->addWidget(m_target, 1);
    return languages;
}

// Before anything is heard: what the tab does, and the ways to start.
EmptyTab* AudioTab::makeStartView()
{
    auto* empty = new EmptyTab(
        EyeScene::listening, tr("Translate speech"),
        tr("Tell us which language they're speaking. We'll listen and write it in yours."),
        m_content);
    // The live buttons exist only with a session. Without one the file button below takes the
    // brand style instead, so one start button stands out in either case.
    if (m_live) {
        m_liveButton = new QPushButton(tr("Live subtitles for this computer (Ctrl+Alt+S)"), empty);
        brand::makeBrandButton(m_liveButton);
        empty->actions()->addWidget(m_liveButton, 0, Qt::AlignHCenter);
        auto* microphone = new QPushButton(tr("Listen with the microphone"), empty);
        empty->actions()->addWidget(microphone, 0, Qt::AlignHCenter);
        connect(m_liveButton, &QPushButton::clicked, this,
                [this] { m_live->start(LiveSession::Source::system); });
        connect(microphone, &QPushButton::clicked, this,
                [this] { m_live->start(LiveSession::Source::microphone); });
    }
    auto* open = new QPushButton(tr("Open an audio or video file"), empty);
    if (!m_live) {
        brand::makeBrandButton(open);
    }
    empty->actions()->addWidget(open, 0, Qt::AlignHCenter);
    auto* speak = new QCheckBox(tr("Speak translations aloud"), empty);
    // Set before toggled is connected, so showing the stored setting does not write it back to the
    // model.
    speak->setChecked(m_model.speakAloud());
    connect(speak, &QCheckBox::toggled, this, [this](bool on) { m_model.setSpeakAloud(on); });
    empty->actions()->addWidget(speak, 0, Qt::AlignHCenter);
    connect(open, &QPushButton::clicked, this, &AudioTab::choose);
    return empty;
}

// An audio or video file: its cues, with the status and the actions under them.
QWidget* AudioTab::makeFileView()
{
    auto* fileView = new QWidget(m_content);
    auto* fileLayout = new QVBoxLayout(fileView);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(10);
    m_cues->setWordWrap(true);
    m_cues->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileLayout->addWidget(m_cues, 1);
    auto* statusRow = new QHBoxLayout;
    m_status->setFont(brand::font(brand::FontRole::caption));
    statusRow->addWidget(m_status);
    // A progress bar counts in whole numbers, so refresh() scales the fraction by 1000: 0.25
    // becomes 250.
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(260);
    m_progress->setTextVisible(false);
    statusRow->addWidget(m_progress);
    statusRow->addStretch();
    // Each action asks the job for its text when it is chosen, so the saved file holds the cues as
    // they are at that moment. The plain text gets a closing newline that the Copy button's text
    // does not.
    auto* saveMenu = new QMenu(m_save);
    saveMenu->addAction(tr("Subtitles (.srt)"), this,
                        [this] { saveAs(m_job->subtitles(), ".srt"); });
    saveMenu->addAction(tr("Subtitles (.vtt)"), this,
                        [this] { saveAs(m_job->webVttSubtitles(), ".vtt"); });
    saveMenu->addAction(tr("Text, both languages"), this,
                        [this] { saveAs(m_job->bothLanguages() + "\n", ".txt"); });
    m_save->setText(tr("Save"));
    m_save->setMenu(saveMenu);
    // A click opens the menu at once, as the button has no action of its own.
    m_save->setPopupMode(QToolButton::InstantPopup);
    brand::makeBrandMenuButton(m_save); // among the action buttons of the row
    brand::makeBrandButton(m_done);
    // The row keeps this order from left to right, and the stretch before it pushes the buttons to
    // the right edge. refresh() decides which of them show.
    for (QWidget* w : std::initializer_list<QWidget*>{m_cancel, m_openAnother, m_copy, m_save,
                                                      m_translate, m_done}) {
        statusRow->addWidget(w);
    }
    fileLayout->addLayout(statusRow);
    return fileView;
}

// The live conversation: what was heard and its translation, newest at the bottom.
QWidget* AudioTab::makeConversationView()
{
    auto* conversationView = new QWidget(m_content);
    auto* conversationLayout = new QVBoxLayout(conversationView);
    conversationLayout->setContentsMargins(0, 0, 0, 0);
    conversationLayout->setSpacing(10);
    m_lines->setWordWrap(true);
    conversationLayout->addWidget(m_lines, 1);
    auto* liveRow = new QHBoxLayout;
    m_liveStatus->setFont(brand::font(brand::FontRole::caption));
    liveRow->addWidget(m_liveStatus);
    m_liveProgress->setRange(0, 1000);
    m_liveProgress->setMaximumWidth(260);
    m_liveProgress->setTextVisible(false);
    liveRow->addWidget(m_liveProgress);
    liveRow->addStretch();
    brand::makeBrandButton(m_stop);
    brand::makeBrandButton(m_doneConversation);
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_stop, m_copyConversation, m_saveConversation, m_listenAgain, m_doneConversation}) {
        liveRow->addWidget(w);
    }
    conversationLayout->addLayout(liveRow);
    // Without a session the page is still built, which keeps the stack complete, but its buttons
    // stay unconnected and refresh() never selects it.
    if (m_live) {
        connect(m_stop, &QPushButton::clicked, m_live, &LiveSession::stop);
        // Starts again with the source the session reports, so the user need not choose between
        // computer and microphone once more.
        connect(m_listenAgain, &QPushButton::clicked, this,
                [this] { m_live->start(m_live->source()); });
        connect(m_doneConversation, &QPushButton::clicked, m_live, &LiveSession::clearConversation);
        connect(m_copyConversation, &QPushButton::clicked, this, [this] {
            QGuiApplication::clipboard()->setText(QString::fromStdString(m_live->transcriptText()));
        });
        connect(m_saveConversation, &QPushButton::clicked, this,
                [this] { saveAs(m_live->transcriptText() + "\n", ".txt"); });
        connect(m_live, &LiveSession::changed, this, &AudioTab::refresh);
    }
    return conversationView;
}

// Rebuilds what the tab shows from the model, the job and the session, whichever of them
// signalled. Both lists are emptied and filled again, so no list item may be kept from one call to
// the next.
void AudioTab::refresh()
{
    // findData() gives -1 for a code that is not in the list, which leaves the box without a
    // selection.
    m_spoken->setCurrentIndex(m_spoken->findData(QString::fromStdString(m_model.spoken())));
    m_target->setCurrentIndex(m_target->findData(QString::fromStdString(m_model.target())));
    // A stopped session still counts as a conversation while it has lines, so the text stays on
    // screen to be copied or saved.
    const bool liveOn = m_live && m_live->phase() != LiveSession::Phase::off;
    const bool conversation = m_live && (liveOn || !m_live->lines().empty());
    const bool running = m_job->running();
    // The languages are locked while a file is being worked on or a session is on.
    m_spoken->setEnabled(!running && !liveOn);
    m_target->setEnabled(!running && !liveOn);
    // A conversation goes before a file. With the session off, three lines heard and a file open,
    // page 2 shows; once the lines are gone it is page 1, and with no file either, page 0.
    m_content->setCurrentIndex(conversation ? 2 : m_job->file() ? 1 : 0);
    if (m_live) {
        m_lines->clear();
        for (const LiveSession::Line& line : m_live->lines()) {
            // The translation stands on top with the original under it. A line without a
            // translation shows its original text once.
            QString text = QString::fromStdString(line.translation.value_or(line.text));
            if (line.translation) {
                text += "\n" + QString::fromStdString(line.text);
            }
            m_lines->addItem(text);
        }
        // The sentence still being spoken, dimmed until it is final.
        const LiveSession::Line& partial = m_live->partial();
        if (!partial.text.empty()) {
            QString text = QString::fromStdString(partial.translation.value_or(partial.text));
            if (partial.translation) {
                text += "\n" + QString::fromStdString(partial.text);
            }
            // Giving the list as parent appends the item, so no addItem() call follows.
            auto* item = new QListWidgetItem(text, m_lines);
            // Starts from the palette's text colour so that the dimming suits light and dark
            // themes alike.
            QColor dim = m_lines->palette().color(QPalette::Text);
            dim.setAlphaF(0.6f);
            item->setForeground(dim);
        }
        // Refilling the list loses its scroll position, and the newest line is the last one.
        m_lines->scrollToBottom();
        const auto phase = m_live->phase();
        const auto fraction = m_live->fraction();
        // While preparing, a fraction means a download whose progress is known; without one the
        // text is the general "Getting ready" and the bar stays hidden.
        m_liveStatus->setText(
            phase == LiveSession::Phase::listening ? tr("Listening")
            : phase == LiveSession::Phase::preparing
                ? (fraction ? tr("Downloading speech model") : tr("Getting ready"))
                : "");
        m_liveProgress->setVisible(phase == LiveSession::Phase::preparing && fraction);
        m_liveProgress->setValue(int(fraction.value_or(0) * 1000));
        // Stop and the four other buttons exclude each other: one set shows while the session is
        // on, the other once it is off.
        m_stop->setVisible(liveOn);
        for (QWidget* w : std::initializer_list<QWidget*>{m_copyConversation, m_saveConversation,
                                                          m_listenAgain, m_doneConversation}) {
            w->setVisible(!liveOn);
        }
    }

    m_cues->clear();
    for (const Cue& cue : m_job->cues()) {
        // A cue that starts at 65 seconds reads "1:05", three spaces, then its translation, or its
        // own text when there is none.
        QString text = minutesAndSeconds(cue.start) + "   " +
                       QString::fromStdString(cue.translation.value_or(cue.text));
        if (cue.translation) {
            text += "\n" + QString::fromStdString(cue.text);
        }
        m_cues->addItem(text);
    }

    const auto& step = m_job->step();
    using Kind = AudioFileJob::Step::Kind;
    // The bar shows for downloading and transcribing; translating has the status text alone.
    m_progress->setVisible(step && step->kind != Kind::translating);
    if (step) {
        m_progress->setValue(int(step->fraction * 1000));
        m_status->setText(step->kind == Kind::downloading ? tr("Downloading speech model")
                          : step->kind == Kind::listening ? tr("Transcribing")
                                                          : tr("Translating"));
    } else {
        // Between steps the status names the open file, or is empty when there is none.
        m_status->setText(QString::fromStdString(m_job->file().value_or("")));
    }
    // Copy, Save and Translate need cues and a job at rest. A file that gave no cues leaves just
    // "Open another" and "Done".
    const bool hasCues = !m_job->cues().empty();
    m_cancel->setVisible(running);
    m_openAnother->setVisible(!running);
    m_copy->setVisible(!running && hasCues);
    m_save->setVisible(!running && hasCues);
    m_translate->setVisible(!running && hasCues);
    m_translate->setText(m_job->translated() ? tr("Translate again") : tr("Translate"));
    m_done->setVisible(!running);
    // The file's failure first, then the live session's.
    m_error->setError(m_job->error() ? m_job->error()
                      : m_live       ? m_live->error()
                                     : std::exception_ptr());
}

// Remembers the file's folder first, so the next open dialog starts there and saveAs() proposes it
// too.
void AudioTab::openFile(const QString& path)
{
    m_folder = QFileInfo(path).absolutePath();
    m_job->open(path);
}

void AudioTab::choose()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open an audio or video file"), m_folder,
        tr("Audio and video (*.mp3 *.m4a *.aac *.wav *.flac *.ogg *.oga *.opus *.mp4 *.m4v *.mov "
           "*.mkv *.webm *.avi);;All files (*)"));
    // The path is empty when the dialog was cancelled, and the current file then stays as it is.
    if (!path.isEmpty()) {
        openFile(path);
    }
}

// The caller builds the text before the dialog opens, so lines heard while it is open are not in
// the file. extension includes its dot: ".srt" gives the filter "*.srt". Conversations are saved
// through here too, with the job's suggested name.
void AudioTab::saveAs(const std::string& text, const QString& extension)
{
    const QString path =
        askSavePath(this, tr("Save"), proposedSavePath(m_folder, m_job->suggestedName(), extension),
                    "*" + extension);
    if (path.isEmpty()) {
        return;
    }
    try {
        // encodeName() turns the path into the bytes the file system expects. The span covers
        // exactly the text's bytes, without a terminating zero.
        saveFile(std::filesystem::path(QFile::encodeName(path).toStdString()),
                 std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } catch (const QuillmoreError&) {
        // The failure stays in the banner until the next refresh(), which sets the banner from the
        // job and the session again.
        m_error->setError(std::current_exception());
    }
}

// Qt sends dropEvent() only for a drag that was accepted on entering.
void AudioTab::dragEnterEvent(QDragEnterEvent* event)
{
    acceptUrlDrag(event);
}

void AudioTab::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedLocalFiles(event->mimeData());
    // A drag may carry links that are not local files. Returning here also keeps front() below
    // from being called on an empty list.
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Of several dropped files the first is opened and the others are passed over.
    openFile(paths.front());
    event->acceptProposedAction();
}

} // namespace quillmore
