// The floor for the window rows of bench/startup: an empty Qt 6 window of the main window's
// smallest size, shown at once.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(720, 480);
    window.show();
    return application.exec();
}
