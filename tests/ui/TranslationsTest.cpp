// The window in the system's language: run once with LANG=es_ES.UTF-8, where every word is
// Spanish, and once with LANG=C, where it stays English.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/AppModel.h"
#include "app/PackFailure.h"
#include "core/QuillmoreError.h"
#include "support/FakePacks.h"
#include "support/ModelHome.h"
#include "support/QtTestSupport.h"
#include "ui/Brand.h"
#include "ui/ErrorBanner.h"
#include "ui/MainWindow.h"
#include "ui/TextTab.h"
#include "ui/Translations.h"

namespace quillmore {
namespace {

class Translations : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool installed = false;
        if (!installed) {
            installTranslations(*QCoreApplication::instance());
            installed = true;
        }
    }
    void SetUp() override
    {
        model = home.makeModel(testing::FakePacks::intoEnglish());
        window = std::make_unique<MainWindow>(*model);
    }
    static bool spanish() { return QLocale::system().language() == QLocale::Spanish; }
    // The Spanish words when the system speaks Spanish, the English ones otherwise.
    static QString expected(const char* english, const char* spanish)
    {
        return QString::fromUtf8(Translations::spanish() ? spanish : english);
    }

    testing::ModelHome home;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
};

TEST_F(Translations, TheSystemsLanguageIsTheOneTheTestAskedFor)
{
    // Each run says which language its environment sets, so that a run whose LANG did not
    // arrive fails instead of checking English twice.
    const QString asked = qEnvironmentVariable("QUILLMORE_TEST_LANGUAGE");
    ASSERT_FALSE(asked.isEmpty()) << "run through ctest: Translations.Spanish, Translations.C";
    EXPECT_EQ(spanish(), asked == "es");
}

TEST_F(Translations, TheTabsAreNamedInTheSystemsLanguage)
{
    const char* english[] = {"Text", "Document", "Manga", "Audio", "Screen", "Settings"};
    const char* spanish[] = {"Texto", "Documento", "Manga", "Audio", "Pantalla", "Ajustes"};
    ASSERT_EQ(window->tabs()->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(window->tabs()->tabText(i), expected(english[i], spanish[i]));
    }
}

TEST_F(Translations, TheTextTabSpeaksTheSystemsLanguage)
{
    auto* text = qobject_cast<TextTab*>(window->tab(Tab::text));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->input()->placeholderText(),
              expected("Type or paste what they said", "Escribe o pega lo que han dicho"));
    EXPECT_EQ(text->inputHeader()->text(), expected("Any language", "Cualquier idioma"));
}

TEST_F(Translations, ErrorSentencesMadeBelowTheWindowAreTranslated)
{
    ErrorBanner banner(*model);
    banner.setError(std::make_exception_ptr(QuillmoreError::missingKey()));
    EXPECT_EQ(banner.bodyLabel()->text(),
              expected("AI mode needs your own Claude key. Add it in Settings, or switch to Free.",
                       "El modo IA necesita tu propia clave de Claude. Añádela en Ajustes o cambia "
                       "a Gratis."));
    EXPECT_EQ(banner.actionButton()->text(), expected("Open Settings", "Abrir Ajustes"));
    // The pair's sentence names the languages in the person's language too.
    banner.setError(std::make_exception_ptr(QuillmoreError::languagePackNeeded("ja", "en")));
    EXPECT_EQ(banner.bodyLabel()->text(),
              expected("We need the Japanese to English pack first. It's free, and you only "
                       "download it once.",
                       "Primero necesitamos el paquete de japonés a inglés. Es gratis y solo se "
                       "descarga una vez."));
    EXPECT_EQ(banner.actionButton()->text(),
              expected("Download language pack", "Descargar paquete de idioma"));
}

TEST_F(Translations, SentencesWithNamesInThemAreTranslatedAroundTheNames)
{
    const struct {
        const char* english;
        const char* spanish;
    } cases[] = {
        {"We couldn't open notes.txt: Permission denied.",
         "No hemos podido abrir notes.txt: Permission denied."},
        {"We couldn't open the folder vol 1: Permission denied.",
         "No hemos podido abrir la carpeta vol 1: Permission denied."},
        {"The download failed (the server answered 403).",
         "La descarga ha fallado (el servidor respondió 403)."},
        {"No Japanese speech was found. Check the spoken language.",
         "No se ha encontrado habla en japonés. Revisa el idioma hablado."},
        // a part that is a sentence of its own is translated too
        {"The speech model can't be installed. The weights file can't be read.",
         "No se puede instalar el modelo de voz. No se puede leer el archivo de pesos."},
        {"We couldn't open pictures: a part of Quillmore (quillmore_pictures.so) is missing. "
         "Reinstall Quillmore and try again.",
         "No hemos podido abrir imágenes: falta una parte de Quillmore (quillmore_pictures.so). "
         "Reinstala Quillmore y vuelve a intentarlo."},
        // nothing known: as it was made
        {"Something nobody wrote down.", "Something nobody wrote down."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translatedSentence(c.english).toStdString(),
                  expected(c.english, c.spanish).toStdString());
    }
}

TEST_F(Translations, APacksFailureIsOneSentenceInTheSystemsLanguage)
{
    const std::string sentence = packFailureSentence(
        "fr", "en", std::make_exception_ptr(QuillmoreError::api("Slow down a little.")), false);
    EXPECT_EQ(QString::fromStdString(sentence),
              expected("We couldn't download the French to English pack. Slow down a little. "
                       "Press Download to try again, or use AI mode, which needs no pack.",
                       "No hemos podido descargar el paquete de francés a inglés. Ve un poco más "
                       "despacio. Pulsa Descargar para volver a intentarlo o usa el modo IA, que "
                       "no necesita paquetes."));
}

TEST_F(Translations, EveryCatalogueSentenceHasItsSpanish)
{
    if (!spanish()) {
        for (const char* sentence : catalogueSentences()) {
            EXPECT_EQ(translatedSentence(sentence), QString::fromUtf8(sentence));
        }
        return;
    }
    for (const char* sentence : catalogueSentences()) {
        EXPECT_NE(translatedSentence(sentence), QString::fromUtf8(sentence)) << sentence;
    }
    // Names that are the same in both languages (Hausa, Hindi) are left out of the count.
    int translated = 0;
    for (const char* name : languageNames()) {
        translated += QCoreApplication::translate("Language", name) != QString::fromUtf8(name);
    }
    EXPECT_GE(translated, 30);
}

TEST_F(Translations, Screenshots)
{
    // Every tab in the system's language: build/tests/screenshots/{es,C}-*.png.
    brand::applyLook();
    window->resize(1000, 700);
    window->show();
    EXPECT_TRUE(testing::spinUntil([&] { return window->opening() == nullptr; }));
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    const QString prefix = spanish() ? "es-" : "C-";
    for (int i = 0; i < window->tabs()->count(); ++i) {
        window->tabs()->setCurrentIndex(i);
        testing::spin(50);
        const QString path = folder + "/" + prefix + QString::number(i) + ".png";
        ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
    }
}

} // namespace
} // namespace quillmore
