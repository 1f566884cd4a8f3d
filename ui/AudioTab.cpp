#include "AudioTab.h"

#include <cmath>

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
#include <QSaveFile>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/AudioFileJob.h"
#include "core/Language.h"
#include "core/QuillmoreError.h"
#include "ui/Brand.h"
#include "ui/EmptyTab.h"
#include "ui/ErrorBanner.h"

namespace quillmore {
namespace {

// "1:05" for 65 seconds.
QString minutesAndSeconds(double seconds)
{
    const int whole = int(std::floor(seconds));
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

void fillLanguages(QComboBox* picker)
{
    for (const Language& language : Language::all()) {
        picker->addItem(QString::fromStdString(Language::name(language.code)),
                        QString::fromStdString(language.code));
    }
}

} // namespace

AudioTab::AudioTab(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_job(new AudioFileJob(model, this)),
      m_spoken(new QComboBox(this)), m_target(new QComboBox(this)),
      m_content(new QStackedWidget(this)), m_cues(new QListWidget(this)),
      m_status(new QLabel(this)), m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton("Cancel", this)),
      m_openAnother(new QPushButton("Open another", this)), m_copy(new QPushButton("Copy", this)),
      m_save(new QToolButton(this)), m_translate(new QPushButton("Translate", this)),
      m_done(new QPushButton("Done", this)), m_error(new ErrorBanner(model, this))
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* languages = new QHBoxLayout;
    m_spoken->setAccessibleName("Spoken language");
    m_target->setAccessibleName("To");
    fillLanguages(m_spoken);
    fillLanguages(m_target);
    languages->addWidget(m_spoken, 1);
    languages->addWidget(new QLabel("\u2192", this));
    languages->addWidget(m_target, 1);
    layout->addLayout(languages);

    auto* empty = new EmptyTab(
        EyeScene::listening, "Translate speech",
        "Tell us which language they're speaking. We'll listen and write it in yours.", m_content);
    auto* open = new QPushButton("Open an audio or video file", empty);
    brand::makeBrandButton(open);
    empty->actions()->addWidget(open, 0, Qt::AlignHCenter);
    m_content->addWidget(empty);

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
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(260);
    m_progress->setTextVisible(false);
    statusRow->addWidget(m_progress);
    statusRow->addStretch();
    auto* saveMenu = new QMenu(m_save);
    saveMenu->addAction("Subtitles (.srt)", this, [this] { saveAs(m_job->subtitles(), ".srt"); });
    saveMenu->addAction("Text, both languages", this,
                        [this] { saveAs(m_job->bothLanguages() + "\n", ".txt"); });
    m_save->setText("Save");
    m_save->setMenu(saveMenu);
    m_save->setPopupMode(QToolButton::InstantPopup);
    brand::makeBrandButton(m_done);
    for (QWidget* w : std::initializer_list<QWidget*>{m_cancel, m_openAnother, m_copy, m_save,
                                                      m_translate, m_done}) {
        statusRow->addWidget(w);
    }
    fileLayout->addLayout(statusRow);
    m_content->addWidget(fileView);
    layout->addWidget(m_content, 1);
    layout->addWidget(m_error);

    connect(open, &QPushButton::clicked, this, &AudioTab::choose);
    connect(m_openAnother, &QPushButton::clicked, this, &AudioTab::choose);
    connect(m_cancel, &QPushButton::clicked, m_job, &AudioFileJob::cancel);
    connect(m_translate, &QPushButton::clicked, m_job, &AudioFileJob::translate);
    connect(m_done, &QPushButton::clicked, m_job, &AudioFileJob::done);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(m_job->bothLanguages()));
    });
    connect(m_spoken, &QComboBox::activated, this, [this](int index) {
        m_model.setSpoken(m_spoken->itemData(index).toString().toStdString());
    });
    connect(m_target, &QComboBox::activated, this, [this](int index) {
        m_model.setTarget(m_target->itemData(index).toString().toStdString());
    });
    connect(m_job, &AudioFileJob::changed, this, &AudioTab::refresh);
    connect(&m_model, &AppModel::settingsChanged, this, &AudioTab::refresh);
    refresh();
}

void AudioTab::refresh()
{
    m_spoken->setCurrentIndex(m_spoken->findData(QString::fromStdString(m_model.spoken())));
    m_target->setCurrentIndex(m_target->findData(QString::fromStdString(m_model.target())));
    const bool running = m_job->running();
    m_spoken->setEnabled(!running);
    m_target->setEnabled(!running);
    m_content->setCurrentIndex(m_job->file() ? 1 : 0);

    m_cues->clear();
    for (const Cue& cue : m_job->cues()) {
        QString text = minutesAndSeconds(cue.start) + "   " +
                       QString::fromStdString(cue.translation.value_or(cue.text));
        if (cue.translation) {
            text += "\n" + QString::fromStdString(cue.text);
        }
        m_cues->addItem(text);
    }

    const auto& step = m_job->step();
    using Kind = AudioFileJob::Step::Kind;
    m_progress->setVisible(step && step->kind != Kind::translating);
    if (step) {
        m_progress->setValue(int(step->fraction * 1000));
        m_status->setText(step->kind == Kind::downloading ? "Downloading speech model"
                          : step->kind == Kind::listening ? "Transcribing"
                                                          : "Translating");
    } else {
        m_status->setText(QString::fromStdString(m_job->file().value_or("")));
    }
    const bool hasCues = !m_job->cues().empty();
    m_cancel->setVisible(running);
    m_openAnother->setVisible(!running);
    m_copy->setVisible(!running && hasCues);
    m_save->setVisible(!running && hasCues);
    m_translate->setVisible(!running && hasCues);
    m_translate->setText(m_job->translated() ? "Translate again" : "Translate");
    m_done->setVisible(!running);
    m_error->setError(m_job->error());
}

void AudioTab::openFile(const QString& path)
{
    m_folder = QFileInfo(path).absolutePath();
    m_job->open(path);
}

void AudioTab::choose()
{
    const QString path = QFileDialog::getOpenFileName(
        this, "Open an audio or video file", m_folder,
        "Audio and video (*.mp3 *.m4a *.aac *.wav *.flac *.ogg *.oga *.opus *.mp4 *.m4v *.mov "
        "*.mkv *.webm *.avi);;All files (*)");
    if (!path.isEmpty()) {
        openFile(path);
    }
}

void AudioTab::saveAs(const std::string& text, const QString& extension)
{
    const QString proposed =
        (m_folder.isEmpty() ? QString() : m_folder + "/") + m_job->suggestedName() + extension;
    const QString path = QFileDialog::getSaveFileName(this, "Save", proposed, "*" + extension);
    if (path.isEmpty()) {
        return;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) < 0 ||
        !out.commit()) {
        m_error->setError(std::make_exception_ptr(QuillmoreError::api(
            ("We couldn't save " + QFileInfo(path).fileName() + ": " + out.errorString() + ".")
                .toStdString())));
    }
}

void AudioTab::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty()) {
        event->acceptProposedAction();
    }
}

void AudioTab::dropEvent(QDropEvent* event)
{
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) {
        event->ignore();
        return;
    }
    openFile(urls.front().toLocalFile());
    event->acceptProposedAction();
}

} // namespace quillmore
