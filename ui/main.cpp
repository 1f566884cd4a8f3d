// The window: `quillmore-window`.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QLocale>
#include <QSettings>

#include "app/AppModel.h"
#include "app/GlobalHotKeys.h"
#include "app/LiveSession.h"
#include "app/ScreenTranslator.h"
#include "app/SecretStore.h"
#include "audio/EspeakSynthesizer.h"
#include "engines/ApertiumPacks.h"
#include "engines/NeuralPacks.h"
#include "ui/MainWindow.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillmore");
    QApplication::setOrganizationName("Quillmore");
    QApplication::setDesktopFileName("app.quillmore.Quillmore");

    using namespace quillmore;
    auto packs = std::make_shared<PackSet>(std::vector<std::shared_ptr<const PackProvider>>{
        std::make_shared<NeuralPacks>(NeuralPacks::defaultFolder()),
        std::make_shared<ApertiumPacks>()});
    const QStringList languages = QLocale::system().uiLanguages();
    AppModel model(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                               "Quillmore", "Quillmore"),
                   std::make_unique<LibsecretStore>(), packs,
                   languages.isEmpty() ? "en" : languages.front().toStdString());
    MainWindow window(model, std::make_shared<EspeakSynthesizer>());
    window.show();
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
        std::fprintf(stderr, "quillmore: Ctrl+Alt+T, Ctrl+Alt+L and Ctrl+Alt+S need an X11 "
                             "session; here, use the tray menu or the Screen and Audio tabs.\n");
    }
    return application.exec();
}
