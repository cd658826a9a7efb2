#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TovikBrowser"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("TovikBrowser"));
    window.resize(480, 640);
    window.show();
    return app.exec();
}
