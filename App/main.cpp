#include "App/UI/QtMainExecutor.hpp"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    quillmere::QtMainExecutor main;
    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Quillmere"));
    window.setMinimumSize(820, 540);
    window.resize(980, 660);
    window.show();
    return QApplication::exec();
}
