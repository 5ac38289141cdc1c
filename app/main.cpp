#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QCoreApplication::applicationName());
    window.resize(900, 500);
    window.show();
    return QApplication::exec();
}
