// The window: `quillmore-window`.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include "app/AppModel.h"
#include "app/GlobalHotKeys.h"
#include "app/HotKeyActions.h"
#include "app/LiveSession.h"
#include "app/ScreenTranslator.h"
#include "app/KeyringStore.h"
#include "app/ShortcutsPortal.h"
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
    // The hot keys' actions as commands, for the desktop's own keyboard settings to bind and
    // for the desktop entry's actions: they reach the running window, or start it.
    arguments.addOption({"translate-area",
                         words(QT_TRANSLATE_NOOP("quillmore::main", "Translate an area of the "
                                                                    "screen once (Ctrl+Alt+T)."))});
    arguments.addOption(
        {"live", words(QT_TRANSLATE_NOOP("quillmore::main",
                                         "Live translate an area of the screen (Ctrl+Alt+L)."))});
    arguments.addOption(
        {"subtitles", words(QT_TRANSLATE_NOOP(
                          "quillmore::main", "Start live subtitles, or stop them (Ctrl+Alt+S)."))});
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
    QString action;
    for (const HotKeyAction& each : hotKeyActions()) {
        if (arguments.isSet(each.name)) {
            if (!action.isEmpty() || !files.isEmpty()) {
                std::fprintf(stderr, "quillmore: %s\n",
                             qPrintable(words(QT_TRANSLATE_NOOP(
                                 "quillmore::main", "Give one of --translate-area, --live and "
                                                    "--subtitles, without files."))));
                return 2;
            }
            action = QString::fromLatin1(each.name);
        }
    }
    SingleInstance instance(QDBusConnection::sessionBus());
    try {
        // A start at login while Quillmore already runs has nothing to hand over; a hot key's
        // command only asks for its action.
        if (instance.claim(files, !background && action.isEmpty(), launch, action) ==
            SingleInstance::Claim::handedOver) {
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
    const auto run = [&window](int id) {
        if (id == GlobalHotKeys::liveSubtitles) {
            window.live()->toggleSubtitles();
        } else {
            window.screen().start(id == GlobalHotKeys::translateLive);
        }
    };
    QObject::connect(&instance, &SingleInstance::actionAsked, &window, [run](const QString& name) {
        if (const auto asked = hotKeyAction(name)) {
            run(asked->id);
        }
    });
    if (!action.isEmpty()) {
        // Once the window is up, as a later launch's command would find it.
        QTimer::singleShot(0, &window, [run, action] { run(hotKeyAction(action)->id); });
    }
    // The system-wide keys: key grabs on X11 (XWayland too, for X11 windows); on Wayland the
    // desktop's shortcuts portal where it has one, else the commands people bind themselves,
    // as the Settings tab says.
    std::unique_ptr<GlobalHotKeys> keys;
    std::unique_ptr<ShortcutsPortal> portal;
    if (QGuiApplication::platformName() == "xcb") {
        keys = std::make_unique<GlobalHotKeys>();
        QObject::connect(keys.get(), &GlobalHotKeys::pressed, &window, run);
        window.setHotKeyRoute(HotKeyRoute::keyGrabs);
    } else {
        window.setHotKeyRoute(HotKeyRoute::commands);
        portal = std::make_unique<ShortcutsPortal>(QDBusConnection::sessionBus());
        QObject::connect(portal.get(), &ShortcutsPortal::pressed, &window, run);
        QObject::connect(
            portal.get(), &ShortcutsPortal::stateChanged, &window,
            [&window, &portal](ShortcutsPortal::State state) {
                using State = ShortcutsPortal::State;
                if (state == State::bound) {
                    window.setHotKeyRoute(HotKeyRoute::portal);
                } else if (state != State::asking) {
                    if (state == State::failed) {
                        std::fprintf(stderr, "quillmore: %s\n", qPrintable(portal->problem()));
                    }
                    std::fprintf(
                        stderr, "quillmore: %s\n",
                        qPrintable(QCoreApplication::translate(
                            "quillmore::main",
                            "This desktop doesn't give us Ctrl+Alt+T, Ctrl+Alt+L and Ctrl+Alt+S. "
                            "Bind quillmore-window --translate-area, --live and --subtitles in its "
                            "keyboard settings; the Settings tab says how.")));
                }
            });
        portal->start();
    }
    return application.exec();
}
