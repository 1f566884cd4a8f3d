/*
 * Takes an audio file through two jobs: one hears it and yields cues, the next replaces those cues
 * with translated ones. open() starts the first, whose success leads into runTranslation();
 * translate() starts the second again from the cues already held. m_step tells which is under way
 * and is reset on failure, on cancelling and when the translation is finished. The jobs work on
 * copies, and their results reach the fields through the callbacks.
 */
#include "AudioFileJob.h"

#include <QFileInfo>

#include "core/Language.h"
#include "core/OutputName.h"

namespace quillmore {

AudioFileJob::AudioFileJob(AppModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_packsSeen(model.packsInstalled())
{
    // A pack that arrived may make the translation work now.
    connect(&m_model, &AppModel::packsChanged, this, [this] {
        // packsChanged also reports progress and failures, so only a different count means that a
        // pack arrived. The count is noted even when there is nothing to translate, so the same
        // arrival is not acted on later.
        if (m_model.packsInstalled() != m_packsSeen) {
            m_packsSeen = m_model.packsInstalled();
            if (!m_cues.empty() && !running()) {
                translate();
            }
        }
    });
}

AudioFileJob::~AudioFileJob() = default;

// Gathers the model's choices into one value before a job starts, so the job itself has no need to
// read the model.
AudioFileTranslator AudioFileJob::translator()
{
    AudioFileTranslator t;
    t.engine = m_model.engine();
    t.spoken = m_model.spoken();
    t.target = m_model.target();
    t.modelFolder = m_modelFolder;
    t.modelSize = m_modelSize.value_or(m_model.speechModel());
    return t;
}

void AudioFileJob::open(const QString& path)
{
    // Cancelled before the fields are reset, so the earlier file's job cannot report into the new
    // one's state.
    m_jobs.cancel();
    m_file = QFileInfo(path).completeBaseName().toStdString();
    m_path = path.toStdString();
    m_cues.clear();
    m_error = nullptr;
    m_step = Step{Step::Kind::listening, 0};
    AudioFileTranslator heard = translator();
    m_jobs.start(
        "open|" + m_path.string(),
        [this, heard, path = m_path](const JobRunner::Context& job) mutable {
            // The hook needs the job's own context, which exists only once the job runs. That is
            // why it is set here, on the lambda's copy, and why the lambda is mutable.
            heard.progress = [this, &job](Step step) {
                job.post([this, step] {
                    m_step = step;
                    emit changed();
                });
            };
            return heard.transcribe(path, job.stop);
        },
        [this](std::vector<Cue> cues) {
            // The heard cues show at once; their translation follows.
            m_cues = std::move(cues);
            // Not translate(), which returns at once when there are no cues: a file in which
            // nothing was heard would then stay at the listening step.
            runTranslation();
        },
        [this](std::exception_ptr failure) {
            m_error = std::move(failure);
            m_step.reset();
            emit changed();
        });
    emit changed();
}

void AudioFileJob::translate()
{
    if (m_cues.empty()) {
        return;
    }
    m_jobs.cancel();
    m_error = nullptr;
    runTranslation();
}

void AudioFileJob::runTranslation()
{
    m_step = Step{Step::Kind::translating, 0};
    // Built afresh, so a target or mode changed while the file was being heard applies to its
    // translation.
    AudioFileTranslator translating = translator();
    m_jobs.start(
        "translate|" + m_path.string(),
        [translating, cues = m_cues](const JobRunner::Context& job) {
            return translating.translate(cues, job.stop);
        },
        [this](std::vector<Cue> cues) {
            m_cues = std::move(cues);
            m_step.reset();
            emit changed();
        },
        [this](std::exception_ptr failure) {
            m_error = std::move(failure);
            m_step.reset();
            emit changed();
        });
    emit changed();
}

void AudioFileJob::cancel()
{
    m_jobs.cancel();
    m_step.reset();
    if (m_cues.empty()) {
        m_file.reset();
    }
    emit changed();
}

void AudioFileJob::done()
{
    m_jobs.cancel();
    m_file.reset();
    m_cues.clear();
    m_step.reset();
    m_error = nullptr;
    emit changed();
}

bool AudioFileJob::translated() const
{
    // One cue without a translation is enough for false, and so is an empty list, although no cue
    // in it lacks one.
    for (const Cue& cue : m_cues) {
        if (!cue.translation) {
            return false;
        }
    }
    return !m_cues.empty();
}

std::string AudioFileJob::subtitles() const
{
    return subRip(m_cues);
}

std::string AudioFileJob::webVttSubtitles() const
{
    return webVtt(m_cues);
}

std::string AudioFileJob::bothLanguages() const
{
    std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
    for (const Cue& cue : m_cues) {
        // A cue without a translation is passed on as nullopt, not as empty text, so transcript()
        // can tell the two apart.
        pairs.emplace_back(cue.text, cue.translation);
    }
    return transcript(pairs);
}

QString AudioFileJob::suggestedName() const
{
    return QString::fromStdString(
        translatedStem(m_file.value_or("Conversation"), Language::name(m_model.target())));
}

} // namespace quillmore
