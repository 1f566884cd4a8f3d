// The window: `quillmore-window`.
#include <QApplication>
#include <QLocale>
#include <QSettings>

#include "app/AppModel.h"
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
    return application.exec();
}
