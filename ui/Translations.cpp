#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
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

QString translatedSentence(const std::string& english)
{
    // The sentences are listed for the catalogues in CatalogueWords.cpp, under this context.
    return QCoreApplication::translate("Catalogue", english.c_str());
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
