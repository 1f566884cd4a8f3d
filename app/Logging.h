#pragma once

#include <exception>
#include <string_view>

#include <QLoggingCategory>

// The log of app/: the category "quillmore.app", whose debug lines are off by default and on with
// QT_LOGGING_RULES="quillmore.app.debug=true", or with QUILLMORE_DEBUG as for the Qt-free layers
// (core/Log.h): linking this file lets QUILLMORE_DEBUG turn on every "quillmore.*" category of Qt.
namespace quillmore {

Q_DECLARE_LOGGING_CATEGORY(appLog)

// Logs "`what`: cause" (failureCause) under appLog, for a failure shown to the user as a sentence
// or passed over.
void logAppFailure(std::string_view what, const std::exception_ptr& error);

} // namespace quillmore
