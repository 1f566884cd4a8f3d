// Word and PowerPoint files through the free engine with the English-Spanish Apertium pair that
// scripts/setup installs.
#include "documents/DocumentTranslator.h"

#include <gtest/gtest.h>

#include <map>

#include "archive/ZipArchive.h"
#include "engines/ApertiumPacks.h"
#include "engines/OnDeviceEngine.h"
#include "support/FormattedOffice.h"

namespace quillmore {
namespace {

std::map<std::string, std::vector<uint8_t>> unpacked(const std::vector<uint8_t>& data)
{
    const ZipArchive archive(data);
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& entry : archive.entries()) {
        out[entry.name] = archive.extract(entry);
    }
    return out;
}

TEST(ApertiumDocuments, InlineFormattingComesBackAroundTheTranslatedWords)
{
    const struct {
        const char* ext;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        const char* part;
        const char* prefix;
        std::vector<std::string> paragraphs;
    } rows[] = {
        {"docx",
         testing::formattedDocx(),
         "word/document.xml",
         "w",
         {
             "El precio es [b:cuarenta] dólares.",
             "Ver [link:nuestro sitio web] para [i:más] detalles.",
             "El museo[fn] abre en nueve.",
             "La casa es grande.",
         }},
        {"pptx",
         testing::formattedPptx(),
         "ppt/slides/slide1.xml",
         "a",
         {
             "El precio es [b:cuarenta] dólares.",
             "Ver [link:nuestro sitio web] para [i:más] detalles.",
             "La casa es grande.",
         }},
    };
    const auto packs = std::make_shared<ApertiumPacks>();
    const DocumentTranslator translator{std::make_shared<OnDeviceEngine>(packs), "en", "es",
                                        nullptr, nullptr};
    for (const auto& row : rows) {
        const auto out = unpacked(translator.translate(ZipArchive::pack(row.files), row.ext, {}));
        EXPECT_EQ(testing::formattedParagraphs(out.at(row.part), row.prefix), row.paragraphs)
            << row.ext;
    }
    // The two documents shared one pipeline.
    EXPECT_EQ(packs->pipelinesStarted(), 1u);
}

} // namespace
} // namespace quillmore
