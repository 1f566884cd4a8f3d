#include "core/Module.h"

#include <string>

#include <gtest/gtest.h>

#include "core/QuillmoreError.h"
#include "core/TestModuleTable.h"

namespace quillmore {
namespace {

// Each table type is opened once per program, so every case below has its own type.
struct SameTable : TestModuleTable {};
struct NewerTable : TestModuleTable {
    static constexpr uint32_t kVersion = 4;
};
struct NoEntryTable : TestModuleTable {};
struct NoFileTable : TestModuleTable {};
struct RequiredTable : TestModuleTable {};
struct RequiredNewerTable : TestModuleTable {
    static constexpr uint32_t kVersion = 2;
};

constexpr ModuleName kModule = {"quillmore_test_module.so", "quillmore_test_table",
                                QUILLMORE_TEST_MODULE_DIR};

TEST(Module, ATableOfTheSameVersionIsHandedOut)
{
    const SameTable* table = moduleTable<SameTable>(kModule);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->answer(), 42);
    EXPECT_EQ(openedModule<SameTable>(kModule).problem, OpenedModule::Problem::none);
    // Asked again, the same table, without opening the module anew.
    EXPECT_EQ(moduleTable<SameTable>(kModule), table);
}

TEST(Module, ATableOfAnotherVersionIsRefused)
{
    const OpenedModule& opened = openedModule<NewerTable>(kModule);
    EXPECT_EQ(opened.table, nullptr);
    EXPECT_EQ(opened.problem, OpenedModule::Problem::otherVersion);
    EXPECT_NE(opened.cause.find("version 3"), std::string::npos) << opened.cause;
    EXPECT_NE(opened.cause.find("version 4"), std::string::npos) << opened.cause;
    EXPECT_EQ(moduleSentence("read text in pictures", kModule, opened),
              "We couldn't read text in pictures: a part of Quillmore (quillmore_test_module.so) "
              "is from another version of Quillmore. Reinstall Quillmore and try again.");
}

TEST(Module, TheDynamicLoadersMessageIsKeptAsTheCause)
{
    const OpenedModule& noEntry = openedModule<NoEntryTable>(
        {kModule.fileName, "quillmore_no_such_table", QUILLMORE_TEST_MODULE_DIR});
    EXPECT_EQ(noEntry.table, nullptr);
    EXPECT_EQ(noEntry.problem, OpenedModule::Problem::missing);
    EXPECT_NE(noEntry.cause.find("quillmore_no_such_table"), std::string::npos) << noEntry.cause;

    const ModuleName noFile = {"quillmore_no_such_module.so", "quillmore_test_table",
                               QUILLMORE_TEST_MODULE_DIR};
    const OpenedModule& missing = openedModule<NoFileTable>(noFile);
    EXPECT_EQ(missing.problem, OpenedModule::Problem::missing);
    EXPECT_NE(missing.cause.find("quillmore_no_such_module.so"), std::string::npos)
        << missing.cause;
    EXPECT_EQ(moduleSentence("open pictures", noFile, missing,
                             "Set ANTHROPIC_API_KEY, or reinstall Quillmore."),
              "We couldn't open pictures: a part of Quillmore (quillmore_no_such_module.so) is "
              "missing. Set ANTHROPIC_API_KEY, or reinstall Quillmore.");
}

TEST(Module, ARequiredModuleThatCannotBeUsedThrowsItsSentence)
{
    EXPECT_EQ(requiredModule<RequiredTable>(kModule, "listen").answer(), 42);
    try {
        requiredModule<RequiredNewerTable>(kModule, "listen");
        FAIL() << "a table of another version was used";
    } catch (const QuillmoreError& error) {
        EXPECT_STREQ(error.what(), "We couldn't listen: a part of Quillmore "
                                   "(quillmore_test_module.so) is from another version of "
                                   "Quillmore. Reinstall Quillmore and try again.");
    }
}

} // namespace
} // namespace quillmore
