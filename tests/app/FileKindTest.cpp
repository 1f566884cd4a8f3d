// Which tab a file handed to the program opens in, and the sentence for one that opens nowhere.
#include <gtest/gtest.h>

#include <fstream>

#include <QTemporaryDir>

#include "app/FileKind.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

TEST(FileKind, ChoosesTheTabByTheExtensionListsInAnyCase)
{
    const struct {
        const char* name;
        FileKind kind;
    } cases[] = {
        {"report.docx", FileKind::document},
        {"Slides.PPTX", FileKind::document},
        {"notes.md", FileKind::document},
        {"notes.markdown", FileKind::document}, // read, though the dialog does not offer it
        {"film.srt", FileKind::document},
        {"film.vtt", FileKind::document},
        {"paper.Pdf", FileKind::document},
        {"a.txt", FileKind::document},
        {"page.png", FileKind::comic},
        {"photo.JPEG", FileKind::comic},
        {"scan.heic", FileKind::comic},
        {"volume 1.cbz", FileKind::comic},
        {"volume 2.ZIP", FileKind::comic},
        {"letter.rtf", FileKind::unknown},
        {"archive.cbr", FileKind::unknown},
        {"README", FileKind::unknown},
        {".pdf", FileKind::unknown}, // a hidden file's name
        {".cbz", FileKind::unknown},
        {"trailing.", FileKind::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileKind(fs::path("/nowhere") / c.name), c.kind) << c.name;
    }
}

TEST(FileKind, AFolderIsPagesWhateverItsName)
{
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "chapter.pdf";
    fs::create_directory(folder);
    EXPECT_EQ(fileKind(folder), FileKind::comic);
    EXPECT_EQ(fileKind(folder.string() + "/"), FileKind::comic);
}

TEST(FileKind, TheSentenceNamesTheFilesAndWhatOpens)
{
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    for (const char* name : {"letter.rtf", "song.flac"}) {
        std::ofstream(root / name) << "x";
    }
    const std::string kinds =
        " Quillmore opens documents (txt, md, srt, vtt, docx, pptx, pdf), pictures (png, jpg, "
        "jpeg, webp, gif, bmp, heic, heif, avif), comic archives (cbz, zip) and folders of "
        "pictures.";
    EXPECT_EQ(cannotOpenSentence({root / "letter.rtf"}), "We can't open letter.rtf." + kinds);
    EXPECT_EQ(cannotOpenSentence({root / "letter.rtf", root / "song.flac"}),
              "We can't open letter.rtf and song.flac." + kinds);
    EXPECT_EQ(cannotOpenSentence({root / "gone", root / "lost/"}), "We can't find gone and lost.");
    EXPECT_EQ(cannotOpenSentence({root / "song.flac", root / "gone"}),
              "We can't open song.flac." + kinds + " We can't find gone.");
}

} // namespace
} // namespace quillmore
