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
        // `status`: the one the launch ends with once the box is closed, and
        // so the one of an end at once (asked twice) while it is shown.
        auto box = [&quitOnSignals](QMessageBox::Icon icon, int status) {
            return [icon, status, &quitOnSignals](const std::string& message, const std::string& informative) {
                quitOnSignals.setEndingStatus(status);
                QMessageBox shown(icon, QStringLiteral("Quillmere"), QString::fromStdString(message));
                shown.setInformativeText(QString::fromStdString(informative));
                shown.exec();
            };
        };
        // A launch that failed ends with status 1; a second copy, with 0.
        assembly.exit.showAlert = box(QMessageBox::Critical, 1);
        assembly.exit.showInformation = box(QMessageBox::Information, 0);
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
