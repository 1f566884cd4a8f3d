/*
 * Turns comics, photos or bytes already in memory into a list of pages, shows one at a time with
 * its translation, and can translate or export the whole list. Opened and incoming pictures end in
 * setPages, which resets the view and calls runPageTask to load, decode and translate the page on
 * screen and then the one after it. The page task and the whole-book job run side by side on
 * workers and share only the set of finished ids in Shared. They send results back as posted
 * closures, which look their page up by id before storing anything.
 */
#include "ComicReader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include <QFile>
#include <QUuid>

#include "app/Logging.h"
#include "archive/ZipArchive.h"
#include "core/AtomicFile.h"
#include "core/InputFile.h"
#include "core/QuillmoreError.h"
#include "graphics/PictureCodec.h"
#include "graphics/PictureHeader.h"
#include "images/ComicPages.h"
#include "images/ImageTranslator.h"

namespace quillmore {

// What the GUI thread and the workers both read: the pages translated under the current
// settings, so a background job skips a page that is already done.
struct ComicReader::Shared {
    std::mutex mutex;
    std::set<std::string> translated;

    // The answer can be out of date as soon as the lock is released. That costs at most a page
    // translated twice, since storing a result again just replaces the first one.
    bool has(const std::string& id)
    {
        std::lock_guard lock(mutex);
        return translated.count(id) > 0;
    }
    void add(const std::string& id)
    {
        std::lock_guard lock(mutex);
        translated.insert(id);
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        translated.clear();
    }
};

namespace {

constexpr double kJpegQuality = 0.9;
const char* const kUnreadablePicture = "We couldn't open this picture. Try a JPEG or PNG.";

std::string newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Photos are read whole; beyond this size a file is refused unread.
constexpr std::size_t kMaxPictureBytes = kMaxPictureFileSize;

// Only regular files are read: a pipe or a device would never end.
std::vector<uint8_t> readWhole(const QString& path, std::size_t maxSize)
{
    return readInputFile(std::filesystem::path(QFile::encodeName(path).toStdString()), maxSize);
}

// Each page gets a fresh id even when the same file is opened twice, so a result meant for one
// copy can't land on the other.
ComicReader::Page pageOf(std::function<std::vector<uint8_t>()> load)
{
    ComicReader::Page page;
    page.id = newId();
    page.load = std::move(load);
    return page;
}

ComicReader::Page bytesPage(std::vector<uint8_t> bytes)
{
    // std::function needs a copyable closure, and Page::load is copied into jobs. Holding the
    // bytes through a shared pointer makes those copies cheap; only a call to load copies the
    // picture itself.
    auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return pageOf([held] { return *held; });
}

// The book at `path` (images/ComicPages.h), each page read whole when it is needed.
std::vector<ComicReader::Page> bookPages(const QString& path, std::stop_token stop)
{
    std::vector<ComicReader::Page> pages;
    for (ComicPage& page :
         comicPages(std::filesystem::path(QFile::encodeName(path).toStdString()), stop)) {
        // The opening job's stop token is not kept in the page, because load is called long after
        // that job has ended.
        pages.push_back(pageOf([read = std::move(page.read)] { return read({}); }));
    }
    return pages;
}

// Turns a picture that can't be decoded into an exception, so callers have one failure path. The
// shared pointer lets the translator and the screen hold the same pixels without a copy.
std::shared_ptr<const Bitmap> decodeOrThrow(const std::vector<uint8_t>& bytes)
{
    auto bitmap = decodePicture(bytes, kMaxDecodedSide);
    if (!bitmap) {
        throw QuillmoreError::badFile(kUnreadablePicture);
    }
    return std::make_shared<const Bitmap>(std::move(*bitmap));
}

// One page translated: the JPEG of the painted page (absent when it cannot be encoded), the
// painted bitmap, its meaning and its copyable text.
struct Translated {
    std::shared_ptr<const std::vector<uint8_t>> jpeg;
    std::shared_ptr<const Bitmap> image;
    std::optional<std::string> meaning;
    std::string text;
};

Translated translatePage(const ImageTranslator& translator,
                         const std::shared_ptr<const Bitmap>& page, std::stop_token stop)
{
    auto result = translator.translate(page, TextKind::comic, stop);
    Translated out;
    // Encoding has to come before the image is moved out below. If it fails, jpeg stays null: the
    // painted page can still be shown, but it goes on counting as untranslated.
    if (auto jpeg = encodeJpeg(result.image, kJpegQuality)) {
        out.jpeg = std::make_shared<const std::vector<uint8_t>>(std::move(*jpeg));
    }
    out.image = std::make_shared<const Bitmap>(std::move(result.image));
    out.meaning = std::move(result.meaning);
    out.text = letterText(result.translations);
    return out;
}

} // namespace

ComicReader::ComicReader(AppModel& model, std::shared_ptr<const TextRecognizer> recognizer,
                         QObject* parent)
    : QObject(parent), m_model(model), m_recognizer(std::move(recognizer)),
      m_shared(std::make_shared<Shared>()), m_settingsKey(model.settingsKey())
{
    m_rightToLeft = m_model.rightToLeft();
    connect(&m_model, &AppModel::settingsChanged, this, [this] {
        // A new reading direction alone only needs a redraw, so it emits `changed` and leaves the
        // translations to the key comparison below.
        if (m_model.rightToLeft() != m_rightToLeft) {
            m_rightToLeft = m_model.rightToLeft();
            emit changed();
        }
        if (m_model.settingsKey() == m_settingsKey) {
            return;
        }
        m_settingsKey = m_model.settingsKey();
        // Translations must go before the page task restarts, because runPageTask copies
        // page->translated and would otherwise show the page in the old settings again.
        forgetTranslations();
        runPageTask();
    });
}

ComicReader::~ComicReader() = default;

// Null when there are no pages, since m_index is 0 then and fails the range check. The pointer
// goes stale once setPages or closeAll replaces the list, so don't keep it across those calls.
const ComicReader::Page* ComicReader::current() const
{
    if (m_index < 0 || m_index >= int(m_pages.size())) {
        return nullptr;
    }
    return &m_pages[std::size_t(m_index)];
}

// Null means the page was closed while its job was running; the store methods then drop the
// result.
ComicReader::Page* ComicReader::find(const std::string& id)
{
    for (Page& page : m_pages) {
        if (page.id == id) {
            return &page;
        }
    }
    return nullptr;
}

bool ComicReader::hasTranslatedPage() const
{
    return std::any_of(m_pages.begin(), m_pages.end(),
                       [](const Page& page) { return page.translated != nullptr; });
}

std::exception_ptr ComicReader::shownError() const
{
    // Only setPages and closeAll clear m_error, so until then a failed open, export or save hides
    // the errors of single pages.
    if (m_error) {
        return m_error;
    }
    const Page* page = current();
    return page ? page->error : nullptr;
}

void ComicReader::open(const QStringList& paths)
{
    openWith(
        [paths](std::stop_token stop) {
            Gathered gathered;
            for (const QString& path : paths) {
                std::vector<Page> pages = bookPages(path, stop);
                std::move(pages.begin(), pages.end(), std::back_inserter(gathered));
            }
            return gathered;
        },
        "There are no pictures in there. Try a CBZ, or a folder of images.");
}

void ComicReader::openPhotos(const QStringList& paths)
{
    openWith(
        [paths](std::stop_token) {
            Gathered gathered;
            for (const QString& path : paths) {
                try {
                    auto bytes = readWhole(path, kMaxPictureBytes);
                    if (!bytes.empty()) {
                        gathered.push_back(bytesPage(std::move(bytes)));
                    }
                } catch (const std::exception&) {
                    // an unreadable photo is skipped; the others still open
                    logAppFailure("a photo was skipped", std::current_exception());
                }
            }
            return gathered;
        },
        "We couldn't open those photos. Try picking them again.");
}

// Common path of open and openPhotos: gather runs on a worker, and its pages replace the open ones
// only when there is at least one. An empty result becomes an error with noneSentence and, like a
// failure, leaves the open pages alone.
void ComicReader::openWith(std::function<Gathered(std::stop_token)> gather,
                           const std::string& noneSentence)
{
    if (!gather) {
        return;
    }
    m_opening = true;
    m_openJobs.start(
        "open",
        [gather = std::move(gather)](const JobRunner::Context& job) { return gather(job.stop); },
        [this, noneSentence](Gathered gathered) {
            m_opening = false;
            if (gathered.empty()) {
                m_error = std::make_exception_ptr(QuillmoreError::badFile(noneSentence));
                emit changed();
                return;
            }
            setPages(std::move(gathered));
        },
        [this](std::exception_ptr failure) {
            m_opening = false;
            m_error = std::move(failure);
            emit changed();
        });
    emit changed();
}

void ComicReader::takeIncoming(std::vector<std::vector<uint8_t>> pictures)
{
    if (pictures.empty()) {
        return;
    }
    // The pictures stay in their encoded form here; each is decoded only when a job reaches its
    // page.
    std::vector<Page> pages;
    for (auto& bytes : pictures) {
        pages.push_back(bytesPage(std::move(bytes)));
    }
    setPages(std::move(pages));
}

void ComicReader::setPages(std::vector<Page> pages)
{
    // The book job works from a copy of the old list, so it is stopped before that list goes.
    m_bookJobs.cancel();
    m_bookProgress.reset();
    m_shared->clear();
    // Pages may arrive already translated. Their ids are entered before the list is moved away, so
    // that jobs skip them.
    for (const Page& page : pages) {
        if (page.translated) {
            m_shared->add(page.id);
        }
    }
    m_pages = std::move(pages);
    m_index = 0;
    m_shown.reset();
    m_shownFor.clear();
    m_error = nullptr;
    // Reset before runPageTask, which reads this flag both for its key and for what the job shows.
    m_showOriginal = false;
    runPageTask();
    emit changed();
}

void ComicReader::closeAll()
{
    // Cancelled first, so that files still being gathered can't bring pages back after the close.
    m_openJobs.cancel();
    m_opening = false;
    m_bookJobs.cancel();
    m_bookProgress.reset();
    m_shared->clear();
    m_pages.clear();
    m_index = 0;
    m_shown.reset();
    m_shownFor.clear();
    m_error = nullptr;
    // With no current page the key starts with an empty id, so it differs from the running task's
    // key. That makes runPageTask cancel the task and return without starting another.
    runPageTask();
    emit changed();
}

// Leaves the picture on screen as it is and doesn't restart the page task; the settings handler
// calls runPageTask right afterwards to replace it.
void ComicReader::forgetTranslations()
{
    m_bookJobs.cancel();
    m_bookProgress.reset();
    m_shared->clear();
    for (Page& page : m_pages) {
        page.translated.reset();
        page.meaning.reset();
        page.error = nullptr;
        page.text.clear();
    }
    emit changed();
}

bool ComicReader::move(int step)
{
    // With 5 pages and m_index 4, a step of 1 gives 5 and is refused, while -1 gives 3 and is
    // taken. With no pages every step is refused.
    const int next = m_index + step;
    if (next < 0 || next >= int(m_pages.size())) {
        return false;
    }
    setIndex(next);
    return true;
}

// The index is not checked against the page count; move does that. An index outside the list makes
// current() null, so the page task stops and no other starts.
void ComicReader::setIndex(int index)
{
    if (index == m_index) {
        return;
    }
    m_index = index;
    runPageTask();
    emit changed();
}

// Going back to the translation is cheap once the page has its JPEG: the new task decodes that
// instead of translating again.
void ComicReader::setShowOriginal(bool showOriginal)
{
    if (showOriginal == m_showOriginal) {
        return;
    }
    m_showOriginal = showOriginal;
    runPageTask();
    emit changed();
}

bool ComicReader::rightToLeft() const
{
    return m_model.rightToLeft();
}

void ComicReader::setRightToLeft(bool rightToLeft)
{
    m_model.setRightToLeft(rightToLeft); // `changed` follows from the model's signal
}

// Names all that decides what the page task produces. Page "ab" with the original hidden and
// settings key "K" gives "ab|false|K"; while that stays the same, runPageTask has nothing to do.
std::string ComicReader::taskKey() const
{
    const Page* page = current();
    return (page ? page->id : std::string()) + "|" + (m_showOriginal ? "true" : "false") + "|" +
           m_model.settingsKey();
}

// Restarts the work for the page on screen if the key has changed. `force` restarts it under the
// same key, which translateAll needs when it has stored a translation for a page whose own task is
// over.
void ComicReader::runPageTask(bool force)
{
    const std::string key = taskKey();
    if (key == m_taskKey && !force) {
        return;
    }
    m_taskKey = key;
    m_pageJobs.cancel();
    // The cancelled task can no longer report that it has finished, so its busy mark is cleared
    // here.
    m_busy = false;
    const Page* page = current();
    if (!page) {
        return;
    }

    // A copy rather than a pointer into m_pages, which the GUI thread may replace while the worker
    // is still running.
    struct Next {
        std::string id;
        std::function<std::vector<uint8_t>()> load;
    };
    std::optional<Next> next;
    if (m_index + 1 < int(m_pages.size())) {
        const Page& after = m_pages[std::size_t(m_index) + 1];
        if (!after.translated) {
            next = Next{after.id, after.load};
        }
    }
    // Engine and languages are fixed here, on the GUI thread, so one job never mixes two settings.
    const ImageTranslator translator{m_model.engine(), m_recognizer, m_model.source(),
                                     m_model.target()};
    const bool original = m_showOriginal;
    const std::string id = page->id;

    m_pageJobs.start(
        key,
        [this, id, load = page->load, translated = page->translated, original, next, translator,
         shared = m_shared](const JobRunner::Context& job) {
            // Everything that reaches `this` goes through job.post, on the GUI thread.
            auto show = [this, &job, id](const std::shared_ptr<const Bitmap>& bitmap, bool busy) {
                job.post([this, id, bitmap, busy] {
                    m_shown = bitmap;
                    m_shownFor = id;
                    m_busy = busy;
                    emit changed();
                });
            };
            // A translated page needs only its stored JPEG decoded. If that fails, a null picture
            // is shown and no error is raised.
            if (translated && !original) {
                auto decoded = decodePicture(*translated, kMaxDecodedSide);
                show(decoded ? std::make_shared<const Bitmap>(std::move(*decoded)) : nullptr,
                     false);
            } else {
                auto picture = decodeOrThrow(load());
                // The original view ends here, so no page is read ahead while it is on.
                if (original) {
                    show(picture, false);
                    return;
                }
                // Shows the untranslated picture at once, marked busy, so there is something to
                // look at during the translation.
                show(picture, true);
                Translated done = translatePage(translator, picture, job.stop);
                // The painted bitmap goes straight to the screen, which saves decoding the JPEG
                // just made. storeTranslation emits `changed` too, so listeners hear it once while
                // the old picture is still up and again after m_shown is set.
                job.post([this, id, done] {
                    storeTranslation(id, done.jpeg, done.meaning, done.text);
                    m_shown = done.image;
                    m_shownFor = id;
                    m_busy = false;
                    emit changed();
                });
            }

            // Read-ahead: the page after this one in list order, silently.
            if (!next || shared->has(next->id) || job.stop.stop_requested()) {
                return;
            }
            try {
                auto picture = decodeOrThrow(next->load());
                Translated done = translatePage(translator, picture, job.stop);
                job.post([this, nextId = next->id, jpeg = done.jpeg, meaning = done.meaning,
                          text = done.text] { storeTranslation(nextId, jpeg, meaning, text); });
            } catch (const Cancelled&) {
                throw;
            } catch (...) {
                // a page read ahead that fails shows nothing; it is tried again when reached
            }
        },
        [] {},
        [this, id](std::exception_ptr failure) {
            m_busy = false;
            // If the page opened but its translation failed, m_shownFor already equals id and the
            // original stays on screen. Otherwise m_shown still holds another page's picture,
            // which must not stand under this page's error.
            if (m_shownFor != id) {
                m_shown.reset(); // the page never opened: the page area stays empty
                m_shownFor.clear();
            }
            storeFailure(id, std::move(failure));
            emit changed();
        });
}

// A null jpeg still stores the meaning and text, but the page stays out of the shared set, so
// export leaves it out and translateAll tries it again.
void ComicReader::storeTranslation(const std::string& id,
                                   std::shared_ptr<const std::vector<uint8_t>> jpeg,
                                   std::optional<std::string> meaning, std::string text)
{
    Page* page = find(id);
    if (!page) {
        return;
    }
    page->translated = std::move(jpeg);
    page->meaning = std::move(meaning);
    page->text = std::move(text);
    page->error = nullptr;
    if (page->translated) {
        m_shared->add(id);
    }
    emit changed();
}

// Clears the translation as storeTranslation clears the error, so a page never holds both.
void ComicReader::storeFailure(const std::string& id, std::exception_ptr error)
{
    Page* page = find(id);
    if (!page) {
        return;
    }
    page->translated.reset();
    page->meaning.reset();
    page->text.clear();
    page->error = std::move(error);
    emit changed();
}

void ComicReader::exportPages()
{
    std::vector<std::pair<std::string, std::shared_ptr<const std::vector<uint8_t>>>> entries;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].translated) {
            char name[32];
            // Numbered by place in the book, not by count of translated pages: with pages 1 and 3
            // of 3 done, the names are 0001.jpg and 0003.jpg. Zero padding keeps name order equal
            // to page order up to 9999.
            std::snprintf(name, sizeof name, "%04zu.jpg", i + 1);
            entries.emplace_back(name, m_pages[i].translated);
        }
    }
    if (entries.empty()) {
        return;
    }
    // Looks at all pages, not only the translated ones: one finished page out of three is still
    // packed into an archive.
    if (m_pages.size() == 1) {
        m_export = *entries.front().second;
        m_exportIsJpeg = true;
        emit changed();
        emit exportReady();
        return;
    }
    m_exporting = true;
    m_exportJobs.start(
        "export",
        [entries](const JobRunner::Context& job) {
            std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
            for (const auto& [name, bytes] : entries) {
                if (job.stop.stop_requested()) {
                    throw Cancelled();
                }
                files.emplace_back(name, *bytes);
            }
            return ZipArchive::pack(files);
        },
        [this](std::vector<uint8_t> bytes) {
            m_exporting = false;
            m_export = std::move(bytes);
            m_exportIsJpeg = false;
            emit changed();
            emit exportReady();
        },
        [this](std::exception_ptr failure) {
            m_exporting = false;
            m_error = std::move(failure);
            emit changed();
        });
    emit changed();
}

void ComicReader::saveExport(const QString& path)
{
    if (!m_export) {
        return;
    }
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(*m_export));
    // A moved-from optional still counts as holding a value, so without this reset a second call
    // would pass the check above with the bytes already gone.
    m_export.reset();
    m_exporting = true;
    m_exportJobs.start(
        "save|" + path.toStdString(),
        [bytes, path](const JobRunner::Context& job) {
            saveFile(std::filesystem::path(QFile::encodeName(path).toStdString()), *bytes,
                     job.stop);
        },
        [this] {
            m_exporting = false;
            emit changed();
        },
        [this](std::exception_ptr failure) {
            // The bytes left m_export before the write began, so saving again after a failure
            // takes another exportPages.
            m_exporting = false;
            m_error = std::move(failure);
            emit changed();
        });
    emit changed();
}

void ComicReader::dropExport()
{
    if (m_export) {
        m_export.reset();
        emit changed();
    }
}

void ComicReader::translateAll()
{
    struct Todo {
        std::string id;
        std::function<std::vector<uint8_t>()> load;
    };
    // A snapshot of the work, taken on the GUI thread, since the worker must not read m_pages.
    std::vector<Todo> todo;
    for (const Page& page : m_pages) {
        if (!page.translated) {
            todo.push_back({page.id, page.load});
        }
    }
    if (todo.empty()) {
        return;
    }
    const ImageTranslator translator{m_model.engine(), m_recognizer, m_model.source(),
                                     m_model.target()};
    m_bookProgress = 0.0;
    m_bookJobs.start(
        "book|" + m_model.settingsKey(),
        [this, todo, translator, shared = m_shared](const JobRunner::Context& job) {
            for (std::size_t i = 0; i < todo.size(); ++i) {
                if (job.stop.stop_requested()) {
                    throw Cancelled();
                }
                const Todo& page = todo[i];
                // The page task may have finished this page since the snapshot; it is then skipped
                // but still counts towards the progress.
                if (!shared->has(page.id)) {
                    try {
                        Translated done =
                            translatePage(translator, decodeOrThrow(page.load()), job.stop);
                        job.post([this, id = page.id, jpeg = done.jpeg, meaning = done.meaning,
                                  text = done.text] {
                            storeTranslation(id, jpeg, meaning, text);
                            const Page* now = current();
                            // The page on screen done here while its own task is idle: show it.
                            if (now && now->id == id && !m_showOriginal && !m_busy) {
                                runPageTask(true);
                            }
                        });
                    } catch (const Cancelled&) {
                        throw;
                    } catch (...) {
                        // The exception is captured while it is being handled and stored on its
                        // page, so one bad page doesn't end the book.
                        job.post([this, id = page.id, failure = std::current_exception()] {
                            const Page* failed = find(id);
                            // The page task may have translated it meanwhile.
                            if (failed && !failed->translated) {
                                storeFailure(id, failure);
                            }
                        });
                    }
                }
                // The share is of the pages that needed work at the start: in a book of 10 with 6
                // already translated, the first page done gives 1/4, or 0.25.
                job.post([this, fraction = double(i + 1) / double(todo.size())] {
                    m_bookProgress = fraction;
                    emit changed();
                });
            }
        },
        [this] {
            m_bookProgress.reset();
            emit changed();
        },
        [this](std::exception_ptr failure) {
            m_bookProgress.reset();
            m_error = std::move(failure);
            emit changed();
        });
    emit changed();
}

// Pages stored before the stop keep their translations, so a later translateAll takes up only the
// rest.
void ComicReader::stopTranslatingAll()
{
    m_bookJobs.cancel();
    if (m_bookProgress) {
        m_bookProgress.reset();
        emit changed();
    }
}

} // namespace quillmore
