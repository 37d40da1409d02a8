// The quillmere program: launch options, then the services (this computer's,
// or a simulated world's under "--uitest"), then the model, then the window.
#include "App/Core/LaunchOptions.hpp"
#include "App/UI/AppAssembly.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "Platform/AllocatorTuning.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

using namespace quillmere;

int main(int argc, char** argv) {
    AllocatorTuning::keepLargeBuffersForReuse();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    // Closing the window leaves the app running behind its tray icon; without
    // a tray, closing the window ends it.
    QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

    AssemblyOptions assembly;
    assembly.exit.showAlert = [](const std::string& message, const std::string& informative) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillmere"), QString::fromStdString(message));
        box.setInformativeText(QString::fromStdString(informative));
        box.exec();
    };
    auto assembled = assembleApp(LaunchOptions::current(), std::move(assembly));
    if (!assembled) return 1;
    assembled->app->launch();
    return QApplication::exec();
}
