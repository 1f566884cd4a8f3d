#pragma once

#include <cstdint>
#include <string>

// The one way a program opens its modules (the shared objects opened with dlopen on first use,
// so the program starts without the heavy libraries they bring).
//
// A module hands out one table of functions through one extern "C" entry point that takes
// nothing and returns a pointer to the table, which lives as long as the program. A table type
// declares `static constexpr uint32_t kVersion` and begins with `uint32_t version`, which the
// module fills with kVersion as it was built; a module whose table has another version (one left
// from another build of Quillmore) is refused. Change kVersion whenever the table changes, or a
// type its functions take or give (the programs and modules share no other check of layouts).
namespace quillmore {

// Where a module is and how it is entered.
struct ModuleName {
    const char* fileName;    // "quillmore_ocr.so"
    const char* entryPoint;  // "quillmore_ocr_functions"
    const char* buildFolder; // the build tree's folder of the module, or ""
};

// What became of opening a module: its table, or why there is none.
struct OpenedModule {
    enum class Problem { none, missing, otherVersion };
    const void* table = nullptr;
    Problem problem = Problem::none;
    std::string cause; // the dynamic loader's message or the loader's reason, for the log
};

// Opens the module `name`: an installed program looks only in the installed module folder
// (QUILLMORE_INSTALLED_MODULE_DIR, relative to the program's own folder unless absolute), so an
// installed tree holds for any prefix and never picks up a build tree's module; a program whose
// installed module folder does not exist (one run where it was built) looks in the build folder.
// Returns the entry point's address, or null with `cause` set. Use moduleTable below.
void* moduleEntryPoint(const ModuleName& name, std::string& cause);

// The sentence for a module that cannot be used, "We couldn't `doing`: a part of Quillmore
// (`fileName`) is missing." (or "is from another version of Quillmore."), then `remedy`.
std::string moduleSentence(const std::string& doing, const ModuleName& name,
                           const OpenedModule& opened,
                           const std::string& remedy = "Reinstall Quillmore and try again.");

// Throws QuillmoreError::api with moduleSentence, after logging the sentence with its cause.
[[noreturn]] void moduleUnavailable(const std::string& doing, const ModuleName& name,
                                    const OpenedModule& opened);

namespace detail {
OpenedModule checkedTable(const ModuleName& name, const void* table, uint32_t version,
                          uint32_t wanted, std::string cause);
} // namespace detail

// Opens the module `name`, once per table type: later calls return the first outcome. Each
// failure is logged once, with the dynamic loader's message, under "quillmore.core" (see
// core/Log.h). Thread-safe.
template <class Table> const OpenedModule& openedModule(const ModuleName& name)
{
    static const OpenedModule opened = [&name] {
        std::string cause;
        const auto entry = reinterpret_cast<const Table* (*)()>(moduleEntryPoint(name, cause));
        const Table* table = entry ? entry() : nullptr;
        return detail::checkedTable(name, table, table ? table->version : 0, Table::kVersion,
                                    std::move(cause));
    }();
    return opened;
}

// The module's table, or null when it cannot be used (missing, or from another version).
template <class Table> const Table* moduleTable(const ModuleName& name)
{
    return static_cast<const Table*>(openedModule<Table>(name).table);
}

// The module's table; throws QuillmoreError::api with the sentence for `doing` ("read text in
// pictures") when it cannot be used.
template <class Table> const Table& requiredModule(const ModuleName& name, const std::string& doing)
{
    const OpenedModule& opened = openedModule<Table>(name);
    if (!opened.table) {
        moduleUnavailable(doing, name, opened);
    }
    return *static_cast<const Table*>(opened.table);
}

} // namespace quillmore
