#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/AppModel.h"
#include "app/JobRunner.h"
#include "graphics/Bitmap.h"
#include "images/TextRecognizer.h"

namespace quillmore {

// The Manga tab's state and operations: the open pages in reading order, the page on screen and
// its translation, the read-ahead of the next page, export of the translated pages, and a whole
// book translated in the background. Lives on the GUI thread; files are read, pages decoded,
// translated and encoded, and books packed on worker threads. Only the picture on screen is
// held decoded; translated pages are kept as JPEG bytes (quality 0.9).
//
// The page task runs under the key "page id|showOriginal|settingsKey": turning the page,
// toggling the original or changing the settings cancels it and starts it again, and a late
// result of a cancelled task is dropped. Results are stored on pages by id, so a result for a
// page that was closed meanwhile goes nowhere.
class ComicReader : public QObject {
    Q_OBJECT

public:
    struct Page {
        std::string id; // a fresh UUID per page
        // The picture file's bytes, read on demand on a worker thread; may throw.
        std::function<std::vector<uint8_t>()> load;
        std::shared_ptr<const std::vector<uint8_t>> translated; // JPEG, absent until translated
        std::optional<std::string> meaning;
        std::string text; // the copyable translation (letterText), empty until translated
        std::exception_ptr error;
    };

    // `recognizer` reads the text of every page (shared by all jobs, so thread-safe).
    ComicReader(AppModel& model, std::shared_ptr<const TextRecognizer> recognizer,
                QObject* parent = nullptr);
    ~ComicReader() override;

    // Opens folders, pictures, and any other file as a comic archive (images/ComicPages.h), in
    // the given order, off the GUI thread. The first failure (a folder without pictures among
    // them) drops what this call gathered and becomes the error; the open pages stay. No paths:
    // "There are no pictures in there. Try a CBZ, or a folder of images."
    void open(const QStringList& paths);
    // Pictures chosen in the photo picker: unreadable or empty ones are skipped; none readable:
    // "We couldn't open those photos. Try picking them again."
    void openPhotos(const QStringList& paths);
    // Pictures handed over as bytes (from another part of the program); an empty list does
    // nothing.
    void takeIncoming(std::vector<std::vector<uint8_t>> pictures);
    // Replaces every page and shows the first.
    void setPages(std::vector<Page> pages);
    void closeAll();
    // Drops every page's translation, meaning, text and error (the settings changed).
    void forgetTranslations();

    // Moves by `step` pages when that stays within the pages; false when it does not.
    bool move(int step);
    void setIndex(int index);
    void setShowOriginal(bool showOriginal);
    // Page-turning direction: AppModel's rightToLeft setting, set through the model; `changed`
    // follows when it changes, here or elsewhere.
    void setRightToLeft(bool rightToLeft);

    // Packs every translated page, "%04d.jpg" by position with the gaps kept, into a CBZ, or
    // gives the one page's JPEG when the book has one page; `exportReady` follows. Does
    // nothing while no page is translated.
    void exportPages();
    // Writes the export bytes to `path` through a temporary file, then drops them. A failure
    // becomes the error.
    void saveExport(const QString& path);
    void dropExport();

    // Translates every untranslated page in order in the background, with progress; a change of
    // settings, pages or closeAll stops it. Failures are stored on their pages.
    void translateAll();
    void stopTranslatingAll();

    const std::vector<Page>& pages() const { return m_pages; }
    int index() const { return m_index; }
    const Page* current() const;
    std::shared_ptr<const Bitmap> shown() const { return m_shown; }
    bool busy() const { return m_busy; }
    bool opening() const { return m_opening; }
    bool showOriginal() const { return m_showOriginal; }
    const std::exception_ptr& error() const { return m_error; }
    bool rightToLeft() const;
    bool hasTranslatedPage() const;
    const std::optional<std::vector<uint8_t>>& exportBytes() const { return m_export; }
    bool exportIsJpeg() const { return m_exportIsJpeg; }
    bool exporting() const { return m_exporting; }
    // Present while a whole book is being translated: the share of pages done.
    const std::optional<double>& bookProgress() const { return m_bookProgress; }
    // The error the banner shows: the tab's own, else the current page's.
    std::exception_ptr shownError() const;
    // The page task's key (empty while none runs), for tests.
    const JobRunner& pageJobs() const { return m_pageJobs; }

signals:
    void changed();
    void exportReady();

private:
    struct Shared;
    using Gathered = std::vector<Page>;

    std::string taskKey() const;
    void runPageTask(bool force = false);
    void storeTranslation(const std::string& id, std::shared_ptr<const std::vector<uint8_t>> jpeg,
                          std::optional<std::string> meaning, std::string text);
    void storeFailure(const std::string& id, std::exception_ptr error);
    void openWith(std::function<Gathered(std::stop_token)> gather, const std::string& noneSentence);
    Page* find(const std::string& id);

    AppModel& m_model;
    std::shared_ptr<const TextRecognizer> m_recognizer;
    std::shared_ptr<Shared> m_shared;
    std::vector<Page> m_pages;
    int m_index = 0;
    std::shared_ptr<const Bitmap> m_shown;
    std::string m_shownFor; // the id of the page `m_shown` belongs to
    bool m_busy = false;
    bool m_opening = false;
    bool m_showOriginal = false;
    std::exception_ptr m_error;
    bool m_rightToLeft; // the direction `changed` last told of
    std::optional<std::vector<uint8_t>> m_export;
    bool m_exportIsJpeg = false;
    bool m_exporting = false;
    std::optional<double> m_bookProgress;
    std::string m_settingsKey;
    std::string m_taskKey;
    // Last, so their jobs stop before the state they report to goes.
    JobRunner m_openJobs;
    JobRunner m_exportJobs;
    JobRunner m_bookJobs;
    JobRunner m_pageJobs;
};

} // namespace quillmore
