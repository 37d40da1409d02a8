// The quillmere-screenshots program: the app in a simulated world (the demo
// world with "--uitest-demo"), started and compared like the quillmere program,
// then every page of the main window and the menu-bar panel saved as PNG
// pictures of the whole screen. Run it under a virtual display (see
// scripts/screenshots.sh). Its own argument: "--screenshots-out <folder>".
#include "App/Core/AppModel.hpp"
#include "App/Core/LaunchOptions.hpp"
#include "App/Core/SidebarSection.hpp"
#include "App/UI/AppAssembly.hpp"
#include "App/UI/QuillmereApp.hpp"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace quillmere;

namespace {

// Saves a picture of the whole screen: the backdrop, the window and its popups.
bool saveScreen(const QString& file) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    return screen->grabWindow(0).save(file, "PNG");
}

// Waits (on the event loop) until `ready` holds, checking every 100 ms, at most `tries` times.
void whenReady(std::function<bool()> ready, std::function<void()> then, int tries = 600) {
    if (ready() || tries <= 0) {
        then();
        return;
    }
    QTimer::singleShot(100, qApp, [ready, then, tries] { whenReady(ready, then, tries - 1); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setQuitOnLastWindowClosed(false);

    QString out;
    const QStringList arguments = QApplication::arguments();
    const auto at = arguments.indexOf(QStringLiteral("--screenshots-out"));
    if (at >= 0 && at + 1 < arguments.size()) out = arguments.at(at + 1);
    const LaunchOptions& options = LaunchOptions::current();
    if (out.isEmpty() || !options.uitest) {
        std::fprintf(stderr, "usage: quillmere-screenshots --uitest [--uitest-demo [--uitest-dark]] "
                             "[other --uitest options] --screenshots-out <folder>\n");
        return 2;
    }
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "quillmere-screenshots: can't make %s\n", out.toLocal8Bit().constData());
        return 1;
    }

    AssemblyOptions assembly;
    assembly.discovery = false;
    assembly.useTray = false;
    auto assembled = assembleApp(options, std::move(assembly));
    if (!assembled) return 1;
    QuillmereApp& app = *assembled->app;
    const std::shared_ptr<AppModel>& model = assembled->model;
    app.launch();

    const QString suffix = options.uitestDark ? QStringLiteral("-dark") : QString();
    int failures = 0;
    // Once the first comparison is shown: each page, then the panel.
    whenReady([&] { return app.started() && model->report.get().has_value() && !model->isRefreshing.get(); }, [&] {
        auto pages = std::make_shared<std::size_t>(0);
        auto next = std::make_shared<std::function<void()>>();
        *next = [&, pages, next] {
            if (*pages < allSidebarSections.size()) {
                const SidebarSection section = allSidebarSections[*pages];
                model->section.set(section);
                // A moment for the page to lay out and paint.
                QTimer::singleShot(400, qApp, [&, section, pages, next] {
                    const QString file = QDir(out).filePath(
                        QString::fromUtf8(rawValue(section).data(), static_cast<int>(rawValue(section).size())) +
                        suffix + QStringLiteral(".png"));
                    if (saveScreen(file)) std::printf("%s\n", file.toLocal8Bit().constData());
                    else ++failures;
                    ++*pages;
                    (*next)();
                });
                return;
            }
            model->section.set(SidebarSection::overview);
            app.showPanel();
            QTimer::singleShot(400, qApp, [&] {
                const QString file = QDir(out).filePath(QStringLiteral("panel") + suffix + QStringLiteral(".png"));
                if (saveScreen(file)) std::printf("%s\n", file.toLocal8Bit().constData());
                else ++failures;
                std::fflush(stdout);
                QApplication::exit(failures == 0 ? 0 : 1);
            });
        };
        (*next)();
    });
    return QApplication::exec();
}
