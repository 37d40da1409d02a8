// The quillmere program: launch options, then the services (this computer's,
// or a simulated world's under "--uitest"), then the model, then the window.
#include "App/Core/Services/LaunchOptions.hpp"
#include "App/UI/AppAssembly.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "Platform/AllocatorTuning.hpp"

#include <QApplication>
#include <QGuiApplication>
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
    // A logout, `kill` or Ctrl-C quits like the Quit command, from here to the end.
    QuitOnTerminationSignals quitOnSignals;

    AssemblyOptions assembly;
    // A box on a screen nobody sees (the offscreen and minimal platforms)
    // would wait for a click that never comes: there the texts go to the log
    // and standard error only, and the program ends by itself.
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal")) {
        auto box = [](QMessageBox::Icon icon) {
            return [icon](const std::string& message, const std::string& informative) {
                QMessageBox shown(icon, QStringLiteral("Quillmere"), QString::fromStdString(message));
                shown.setInformativeText(QString::fromStdString(informative));
                shown.exec();
            };
        };
        assembly.exit.showAlert = box(QMessageBox::Critical);
        assembly.exit.showInformation = box(QMessageBox::Information);
    }
    auto assembled = assembleApp(LaunchOptions::current(), std::move(assembly));
    if (!assembled) return 1;
    assembled->app->launch();
    const int status = QApplication::exec();
    // Work under way that never ends (a command that hangs, a silent peer)
    // must not keep the program from ending, nor may a person who asks again.
    const auto deadline = quitOnSignals.endingWithin(QuitOnTerminationSignals::shutdownLimit, status);
    // Every thread is stopped here, from the main thread, before the model and
    // the windows go.
    assembled->shutdown();
    assembled.reset();
    return status;
}
