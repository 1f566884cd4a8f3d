/*
 * Turns a failed language pack into one translated sentence for the user. bannerState reads the
 * failure for its wording and its offline flag, these and fromFolder pick one of three templates,
 * and the template is filled with both language names.
 */
#include "PackFailure.h"

#include <QCoreApplication>
#include <QString>

#include "core/ErrorPresentation.h"
#include "core/Language.h"

namespace quillmore {
namespace {

// By the English name, as the window's catalogue lists the names.
QString nameOf(const std::string& code)
{
    return QCoreApplication::translate("Language in a sentence", Language::name(code).c_str());
}

} // namespace

std::string packFailureSentence(const std::string& source, const std::string& target,
                                const std::exception_ptr& failure, bool fromFolder)
{
    // Without a state the cause stays empty, and a failed download takes the last template, as
    // there is no offline flag to read.
    const auto state = bannerState(failure);
    const QString cause =
        state ? QCoreApplication::translate("Catalogue", state->body.c_str()) : QString();
    QString sentence;
    // Tested before offline, so a pack added from a folder gets the folder advice whatever the
    // failure was.
    if (fromFolder) {
        // One arg call fills all the markers in a single pass, so a "%1" inside the cause would
        // stay plain text.
        sentence = QCoreApplication::translate(
                       "quillmore::PackFailure",
                       "We couldn't add the %1 to %2 pack from that folder. %3 Choose another "
                       "folder, or press Download.")
                       .arg(nameOf(source), nameOf(target), cause);
    } else if (state && state->offline) {
        sentence = QCoreApplication::translate(
                       "quillmore::PackFailure",
                       "We couldn't download the %1 to %2 pack because you're offline. Connect "
                       "to the internet, then press Download again.")
                       .arg(nameOf(source), nameOf(target));
    } else {
        sentence = QCoreApplication::translate(
                       "quillmore::PackFailure",
                       "We couldn't download the %1 to %2 pack. %3 Press Download to try again, "
                       "or use AI mode, which needs no pack.")
                       .arg(nameOf(source), nameOf(target), cause);
    }
    return sentence.toStdString();
}

} // namespace quillmore
