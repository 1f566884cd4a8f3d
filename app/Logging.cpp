#include "Logging.h"

#include <string>

#include "core/Log.h"

namespace quillmore {

// Info and above by default, so debug lines stay off until a rule or QUILLMORE_DEBUG asks.
Q_LOGGING_CATEGORY(appLog, "quillmore.app", QtInfoMsg)

namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;

// QT_LOGGING_RULES first (Qt's own filter), then QUILLMORE_DEBUG for our categories.
void filterCategory(QLoggingCategory* category)
{
    if (previousFilter) {
        previousFilter(category);
    }
    const std::string_view name = category->categoryName();
    if (name.starts_with("quillmore.") && logEnabled(name)) {
        category->setEnabled(QtDebugMsg, true);
    }
}

// Installed when the program starts, before any category of ours is first used.
[[maybe_unused]] const bool filterInstalled = [] {
    previousFilter = QLoggingCategory::installFilter(filterCategory);
    return true;
}();

} // namespace

void logAppFailure(std::string_view what, const std::exception_ptr& error)
{
    if (appLog().isDebugEnabled()) {
        qCDebug(appLog).noquote() << QString::fromUtf8(what.data(), qsizetype(what.size())) + ": " +
                                         QString::fromStdString(failureCause(error));
    }
}

} // namespace quillmore
