// The quillmere program: launch options, then the services (this computer's,
// or a simulated world's under "--uitest"), then the model, then the window.
#include "App/Core/AppModel.hpp"
#include "App/Core/AppServices.hpp"
#include "App/Core/Discovery.hpp"
#include "App/Core/DiscoveryBackend.hpp"
#include "App/Core/LaunchOptions.hpp"
#include "App/Core/TaskPool.hpp"
#include "App/UI/QtMainExecutor.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/Worlds/UITestWorld.hpp"
#include "Platform/AllocatorTuning.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace quillmere;

int main(int argc, char** argv) {
    AllocatorTuning::keepLargeBuffersForReuse();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillmere"));
    // Closing the window leaves the app running behind its tray icon; without
    // a tray, closing the window ends it.
    QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

    const LaunchOptions& options = LaunchOptions::current();

    AppServices::LiveOptions live;
    live.uitest = options.uitest;
    live.makeWorld = [&options] { return UITestWorld::make(options); };
    live.exit.showAlert = [](const std::string& message, const std::string& informative) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillmere"), QString::fromStdString(message));
        box.setInformativeText(QString::fromStdString(informative));
        box.exec();
    };
    std::shared_ptr<AppServices> services = AppServices::live(std::move(live));
    if (!services) return 1;

    auto main = std::make_shared<QtMainExecutor>();
    AppModel::Environment environment;
    environment.services = services;
    environment.main = main;
    environment.pool = std::make_shared<ThreadTaskPool>(4);
    environment.options = options;
    // Under "--uitest" the world's virtual Mac stands in for the network.
    if (options.uitest) environment.virtualMac = UITestWorld::virtualMac();
    environment.makeDiscovery = [main, logger = services->logger()](const MachineID& me) {
        return std::make_shared<Bonjour>(me, liveServiceDiscovery(*main, logger));
    };
    auto model = AppModel::make(std::move(environment));

    QuillmereApp app(model, options);
    app.launch();
    return QApplication::exec();
}
