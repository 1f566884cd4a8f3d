// The window: `quillmore-window`.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QUrl>

#include "app/AppModel.h"
#include "app/GlobalHotKeys.h"
#include "app/LiveSession.h"
#include "app/ScreenTranslator.h"
#include "app/KeyringStore.h"
#include "app/SingleInstance.h"
#include "audio/EspeakSynthesizer.h"
#include "engines/ApertiumPacks.h"
#include "engines/NeuralPacks.h"
#include "core/QuillmoreError.h"
#include "ui/FontPreload.h"
#include "ui/MainWindow.h"
#include "ui/Translations.h"

int main(int argc, char** argv)
{
    // The fonts are read while the rest of start-up runs (ui/FontPreload.h).
    quillmore::FontPreload fonts;
    // Before the application takes them out of the environment for its own first window: a
    // running instance gets them to come forward with.
    const QVariantMap launch = quillmore::SingleInstance::launchPlatformData();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillmore");
    QApplication::setOrganizationName("Quillmore");
    QApplication::setDesktopFileName("app.quillmore.Quillmore");
    quillmore::installTranslations(application);

    using namespace quillmore;
    QCommandLineParser arguments;
    const auto words = [](const char* english) {
        return QCoreApplication::translate("quillmore::main", english);
    };
    arguments.setApplicationDescription(
        words(QT_TRANSLATE_NOOP("quillmore::main", "The Quillmore window.")));
    arguments.addHelpOption();
    arguments.addOption(
        {"background", words(QT_TRANSLATE_NOOP("quillmore::main",
                                               "Start in the tray without showing the window."))});
    arguments.addPositionalArgument(
        "files",
        words(QT_TRANSLATE_NOOP("quillmore::main",
                                "Documents, pictures, folders or comic archives.")),
        "[FILE...]");
    arguments.process(application);
    // Only after the options: --help and a wrong option end the program at once, when Qt's font
    // database must not be half filled on the other thread.
    const FontPreload::Filling fontDatabase = fonts.fillDatabase();
    // Absolute paths, so that a running instance in another folder finds them.
    QStringList files;
    for (const QString& given : arguments.positionalArguments()) {
        const QUrl url = QUrl::fromUserInput(given, QDir::currentPath(), QUrl::AssumeLocalFile);
        files << (url.isLocalFile() ? url.toLocalFile() : given);
    }
    const bool background = arguments.isSet("background");
    SingleInstance instance(QDBusConnection::sessionBus());
    try {
        // A start at login while Quillmore already runs has nothing to hand over.
        if (instance.claim(files, !background, launch) == SingleInstance::Claim::handedOver) {
            return 0;
        }
    } catch (const QuillmoreError& error) {
        std::fprintf(stderr, "quillmore: %s\n", qPrintable(translatedSentence(error.what())));
        return 1;
    }
    auto packs = std::make_shared<PackSet>(std::vector<std::shared_ptr<const PackProvider>>{
        std::make_shared<NeuralPacks>(NeuralPacks::defaultFolder()),
        std::make_shared<ApertiumPacks>()});
    const QStringList languages = QLocale::system().uiLanguages();
    AppModel model(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                               "Quillmore", "Quillmore"),
                   std::make_unique<KeyringStore>(), packs,
                   languages.isEmpty() ? "en" : languages.front().toStdString());
    MainWindow window(model, std::make_shared<EspeakSynthesizer>());
    // Without a tray the window is the only way in, so it shows even in the background.
    if (!background || !window.tray()) {
        window.show();
    }
    if (!files.isEmpty()) {
        window.openFiles(files);
    }
    QObject::connect(&instance, &SingleInstance::activated, &window, &MainWindow::reopen);
    QObject::connect(&instance, &SingleInstance::filesHanded, &window, &MainWindow::openFiles);
    // The system-wide keys: key grabs on X11 (XWayland too, for X11 windows).
    std::unique_ptr<GlobalHotKeys> keys;
    if (QGuiApplication::platformName() == "xcb") {
        keys = std::make_unique<GlobalHotKeys>();
        QObject::connect(keys.get(), &GlobalHotKeys::pressed, &window, [&window](int id) {
            if (id == GlobalHotKeys::liveSubtitles) {
                window.live()->toggleSubtitles();
            } else {
                window.screen().start(id == GlobalHotKeys::translateLive);
            }
        });
    } else {
        std::fprintf(stderr, "quillmore: %s\n",
                     qPrintable(QCoreApplication::translate(
                         "quillmore::main",
                         "Ctrl+Alt+T, Ctrl+Alt+L and Ctrl+Alt+S need an X11 session; here, use "
                         "the tray menu or the Screen and Audio tabs.")));
    }
    return application.exec();
}
