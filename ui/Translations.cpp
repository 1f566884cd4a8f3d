#include "Translations.h"

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>

#include "core/Language.h"

namespace quillmore {

void installTranslations(QCoreApplication& application)
{
    const QLocale locale = QLocale::system();
    auto* ours = new QTranslator(&application);
    if (ours->load(locale, "quillmore", "_", ":/i18n")) {
        QCoreApplication::installTranslator(ours);
    } else {
        delete ours;
    }
    // The buttons of Qt's own dialogs (file choosers, message boxes).
    auto* qt = new QTranslator(&application);
    if (qt->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    } else {
        delete qt;
    }
}

namespace {

struct Pattern {
    const char* english;
    QRegularExpression match;
};

// Each pattern as an expression that takes its parts: "We couldn't open %1: %2." matches
// "We couldn't open notes.txt: Permission denied." with the parts "notes.txt" and "Permission
// denied".
const std::vector<Pattern>& patterns()
{
    static const std::vector<Pattern> all = [] {
        std::vector<Pattern> made;
        static const QRegularExpression part(QStringLiteral("%[1-9]"));
        for (const char* english : catalogueTemplates()) {
            const QString text = QString::fromUtf8(english);
            QString expression = QStringLiteral("^");
            qsizetype at = 0;
            for (auto it = part.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch found = it.next();
                expression += QRegularExpression::escape(text.mid(at, found.capturedStart() - at));
                expression += QStringLiteral("(.+?)");
                at = found.capturedEnd();
            }
            expression += QRegularExpression::escape(text.mid(at)) + QStringLiteral("$");
            made.push_back(
                {english,
                 QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption)});
        }
        // The pattern with the most fixed words first: "We couldn't %1: a part of Quillmore
        // (%2) is missing." before "We couldn't open %1: %2.", which would take it too.
        std::stable_sort(made.begin(), made.end(), [](const Pattern& a, const Pattern& b) {
            return std::strlen(a.english) > std::strlen(b.english);
        });
        return made;
    }();
    return all;
}

} // namespace

QString translatedSentence(const std::string& english)
{
    // The sentences are listed for the catalogues in CatalogueWords.cpp, under this context.
    QString exact = QCoreApplication::translate("Catalogue", english.c_str());
    if (exact != QString::fromStdString(english)) {
        return exact;
    }
    QString text = QString::fromStdString(english);
    for (const Pattern& pattern : patterns()) {
        const QRegularExpressionMatch found = pattern.match.match(text);
        if (!found.hasMatch()) {
            continue;
        }
        QString translated = QCoreApplication::translate("Catalogue", pattern.english);
        if (translated == QString::fromUtf8(pattern.english)) {
            return text; // no catalogue for this language: the sentence as it was made
        }
        // The parts go in by number, so a translation may put them in another order; a part
        // that is a sentence of its own (a cause after "because") is translated too.
        QStringList parts;
        for (int i = 1; i <= found.lastCapturedIndex(); ++i) {
            const QString part = found.captured(i);
            QString said = translatedSentence(part.toStdString());
            if (said == part) { // a language's name, as it reads inside the sentence
                said = QCoreApplication::translate("Language in a sentence", qPrintable(part));
            }
            parts << said;
        }
        static const QRegularExpression number(QStringLiteral("%([1-9])"));
        QString out;
        qsizetype at = 0;
        for (auto it = number.globalMatch(translated); it.hasNext();) {
            const QRegularExpressionMatch place = it.next();
            out += translated.mid(at, place.capturedStart() - at);
            const qsizetype index = place.captured(1).toInt() - 1;
            out += index < parts.size() ? parts[index] : place.captured(0);
            at = place.capturedEnd();
        }
        return out + translated.mid(at);
    }
    return exact;
}

QString languageName(const std::string& code)
{
    return QCoreApplication::translate("Language", Language::name(code).c_str());
}

QString languageNameInSentence(const std::string& code)
{
    return QCoreApplication::translate("Language in a sentence", Language::name(code).c_str());
}

} // namespace quillmore
