// The Document tab, driven as a person would: open or drop a file, watch the progress, save.
#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/AppModel.h"
#include "app/DocumentJob.h"
#include "archive/ZipArchive.h"
#include "core/QuillmoreError.h"
#include "ui/DocumentTab.h"
#include "support/ModelHome.h"
#include "support/QtTestSupport.h"
#include "ui/ErrorBanner.h"
#include "ui/EyeView.h"

namespace quillmore {
namespace {

using testing::spinUntil;

// Every pair is installed; each call takes a while and honours cancellation.
class SlowPacks final : public PackProvider {
public:
    PackStatus status(const std::string&, const std::string&) const override
    {
        return PackStatus::installed;
    }
    std::vector<PackResponse> translate(const std::string&, const std::string& to,
                                        const std::vector<PackRequest>& requests,
                                        std::stop_token stop) const override
    {
        for (int i = 0; i < delayMs / 10; ++i) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ++calls;
        std::vector<PackResponse> out;
        for (const auto& r : requests) {
            out.push_back({r.clientIdentifier, "[" + to + "] " + r.text});
        }
        return out;
    }
    void prepare(const std::string&, const std::string&, const PackProgress&,
                 std::stop_token) const override
    {
    }
    int delayMs = 0;
    mutable std::atomic<int> calls{0};
};

class DocumentTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = home.makeModel(packs, "en");
        model->setSource("en");
        model->setTarget("de");
        tab = std::make_unique<DocumentTab>(*model);
        tab->resize(800, 600);
        tab->show();
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    void drop(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const auto& p : paths) {
            urls.push_back(QUrl::fromLocalFile(p));
        }
        data->setUrls(urls);
        // A drop reaches only the widget a drag entered first.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab.get(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab.get(), &event);
        delete data;
    }

    QByteArray lines(int count)
    {
        QByteArray text;
        for (int i = 0; i < count; ++i) {
            text += "line number " + QByteArray::number(i) + "\n";
        }
        return text;
    }

    QTemporaryDir dir;
    testing::ModelHome home;
    std::shared_ptr<SlowPacks> packs = std::make_shared<SlowPacks>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<DocumentTab> tab;
};

TEST_F(DocumentTabTest, OpenTranslateAndSave)
{
    packs->delayMs = 100;
    tab->job()->open(write("Minutes.txt", lines(150)));
    EXPECT_TRUE(tab->progressBar()->isVisible());
    EXPECT_TRUE(tab->cancelButton()->isVisible());
    EXPECT_EQ(tab->fileName()->text(), "Minutes.txt");
    spinUntil([&] { return tab->job()->progress() > 0.3; });
    EXPECT_NEAR(tab->job()->progress(), 0.4, 0.01);
    spinUntil([&] { return tab->saveButton()->isVisible(); });
    ASSERT_TRUE(tab->saveButton()->isVisible());
    EXPECT_FALSE(tab->progressBar()->isVisible());
    EXPECT_EQ(QFileInfo(tab->proposedSavePath()).fileName(), "Minutes (German).txt");
    const QString saved = dir.filePath("out.txt");
    ASSERT_TRUE(tab->job()->save(saved));
    QFile file(saved);
    file.open(QIODevice::ReadOnly);
    EXPECT_TRUE(file.readAll().startsWith("[de] line number 0\n[de] line number 1\n"));
}

TEST_F(DocumentTabTest, CancelKeepsTheFileAndOffersTranslate)
{
    packs->delayMs = 400;
    tab->job()->open(write("long.txt", lines(150)));
    spinUntil([&] { return tab->job()->progress() > 0; });
    QTest::mouseClick(tab->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->progressBar()->isVisible());
    EXPECT_TRUE(tab->translateButton()->isVisible());
    EXPECT_NEAR(tab->job()->progress(), 0.4, 0.01); // the last value stays
    testing::spin(600);
    EXPECT_FALSE(tab->job()->result());
    EXPECT_FALSE(tab->errorBanner()->isVisible());
    EXPECT_EQ(tab->fileName()->text(), "long.txt");
}

TEST_F(DocumentTabTest, ASettingsChangeClearsTheResult)
{
    tab->job()->open(write("short.md", "# Title\n"));
    spinUntil([&] { return tab->saveButton()->isVisible(); });
    ASSERT_TRUE(tab->saveButton()->isVisible());
    model->setTarget("fr");
    EXPECT_FALSE(tab->saveButton()->isVisible());
    EXPECT_TRUE(tab->translateButton()->isVisible());
    EXPECT_EQ(tab->fileName()->text(), "short.md");
}

TEST_F(DocumentTabTest, DropsOpenTheFirstFileAndTheTranslatorJudgesTheType)
{
    drop({write("letter.rtf", "{\\rtf1 hello}"), write("other.txt", "hello")});
    spinUntil([&] { return tab->errorBanner()->isVisible(); });
    EXPECT_EQ(tab->fileName()->text(), "letter.rtf");
    EXPECT_EQ(tab->errorBanner()->bodyLabel()->text(),
              "We can't read .rtf files yet. These work: txt, md, srt, vtt, docx, pptx, pdf.");
    EXPECT_TRUE(tab->translateButton()->isVisible());
    EXPECT_EQ(tab->eye()->scene(), EyeScene::nomatch);
    EXPECT_TRUE(tab->errorBanner()->eye()->isHidden()); // the eye above speaks for it

    drop({write("notes.markdown", "  - item one\n")});
    spinUntil([&] { return tab->saveButton()->isVisible(); });
    EXPECT_EQ(tab->eye()->scene(), EyeScene::done);
    EXPECT_FALSE(tab->errorBanner()->isVisible());
    ASSERT_TRUE(tab->job()->result());
    EXPECT_EQ(std::string(tab->job()->result()->begin(), tab->job()->result()->end()),
              "  - [de] item one\n");
}

TEST_F(DocumentTabTest, AReadErrorKeepsTheFileChosenBefore)
{
    tab->job()->open(write("kept.txt", "hello"));
    spinUntil([&] { return tab->saveButton()->isVisible(); });
    tab->job()->open(dir.filePath("gone.txt"));
    EXPECT_TRUE(tab->errorBanner()->isVisible());
    EXPECT_TRUE(tab->errorBanner()->bodyLabel()->text().startsWith("We couldn't open gone.txt"));
    EXPECT_EQ(tab->fileName()->text(), "kept.txt");
}

} // namespace
} // namespace quillmore
