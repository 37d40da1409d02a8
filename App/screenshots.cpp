// The quillmere-screenshots program: the app in a simulated world (the demo
// world with "--uitest-demo"), started like the quillmere program, then walked
// through every state a user meets, each saved as a PNG picture of the window
// itself (so the window fills the picture, whatever the screen's size): the
// first-run steps when the first run is not skipped (the existing Mac's and
// the new Mac's also as they show without local-network discovery), each page
// of the main window, the Settings page's long Dock list with its tooltip, the
// Apps page's empty "Different versions" tab, the pair sheet, the error
// banner, jobs in every state and the menu-bar panel. Run it under a virtual
// display (see scripts/screenshots.sh).
// The pictures stage what nobody asked for (jobs in every state, a pairing
// with a wrong code, an error), so the app runs on a copy of the world given
// and leaves that world as it found it: a person's kept world (scripts/run.sh)
// shows none of it later. The copy goes however the program ends, Qt's own
// exit when the display goes away and a world that can't be set up included;
// one a kill leaves, the next run removes.
// Its own argument: "--screenshots-out <folder>".
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/Core/Services/LaunchOptions.hpp"
#include "App/Core/Model/SidebarSection.hpp"
#include "App/UI/AppAssembly.hpp"
#include "App/UI/Pages.hpp"
#include "App/UI/QuillmereApp.hpp"
#include "App/Worlds/ScratchWorld.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quillmere;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The widget named `name` (its accessibility identifier) in the window.
template <class W = QWidget>
W* named(QWidget* window, const QString& name) {
    return window ? window->findChild<W*>(name) : nullptr;
}

bool shown(QWidget* window, const QString& name) {
    QWidget* widget = named(window, name);
    return widget && widget->isVisible();
}

// Types `text` into a field key by key, as a user would, so the field reports
// each edit.
void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(field, &release);
    }
}

// A sheet drawn over the window it belongs to, hanging from the window's top
// edge, as it shows on the Mac.
QPixmap withSheet(QWidget* window, QWidget* sheet) {
    QPixmap picture = window->grab();
    const QPixmap front = sheet->grab();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    const QPoint at((picture.width() / picture.devicePixelRatio() - front.width() / front.devicePixelRatio()) / 2, 0);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawRect(QRect(at, front.size() / front.devicePixelRatio()).adjusted(-1, -1, 0, 0));
    painter.drawPixmap(at, front);
    return picture;
}

// The other Mac's value of the Dock's apps on the Settings page.
QLabel* dockAppsValue(QWidget* window) {
    QWidget* tick = named(window, QStringLiteral("setting:dock/persistent-apps"));
    QWidget* remote = tick ? tick->parentWidget()->findChild<QWidget*>(QStringLiteral("remote")) : nullptr;
    return remote ? remote->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
}

// The tooltip on screen, if one is.
QWidget* shownToolTip() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) return top;
    }
    return nullptr;
}

// A tooltip drawn over the window where it shows on screen, moved in where
// it would stick out past the window's edge.
QPixmap withToolTip(QWidget* window, QWidget* tip) {
    QPixmap picture = window->grab();
    if (tip == nullptr) return picture;
    QPoint at = tip->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    at.setX(std::clamp(at.x(), 0, std::max(0, window->width() - tip->width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, window->height() - tip->height())));
    QPainter painter(&picture);
    painter.drawPixmap(at, tip->grab());
    return picture;
}

// One state to picture: make it, wait until it shows, save it.
struct Shot {
    QString name;
    std::function<void()> make;
    std::function<bool()> ready;
    std::function<QPixmap()> picture;
};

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
    // Ctrl-C or `kill` ends the run in order, so its copy of the world goes too.
    QuitOnTerminationSignals quitOnSignals;

    QString out;
    const QStringList arguments = QApplication::arguments();
    const auto at = arguments.indexOf(QStringLiteral("--screenshots-out"));
    if (at >= 0 && at + 1 < arguments.size()) out = arguments.at(at + 1);
    const LaunchOptions& given = LaunchOptions::current();
    if (out.isEmpty() || !given.uitest) {
        std::fprintf(stderr, "usage: quillmere-screenshots --uitest [--uitest-demo [--uitest-dark]] "
                             "[other --uitest options] --screenshots-out <folder>\n");
        return 2;
    }
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "quillmere-screenshots: can't make %s\n", out.toLocal8Bit().constData());
        return 1;
    }

    std::optional<ScratchWorld> world;
    try {
        world.emplace(given);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillmere-screenshots: %s\n", error.what());
        return 1;
    }
    for (const std::string& left : world->earlierCopiesLeft()) {
        std::fprintf(stderr, "quillmere-screenshots: couldn't remove a copy of the world an earlier run left: %s\n",
                     left.c_str());
    }
    const LaunchOptions& options = world->options();

    AssemblyOptions assembly;
    assembly.exit.printError = [&world](const std::string& line) {
        std::fprintf(stderr, "%s\n", world->namingTheKeptWorld(line).c_str());
        std::fflush(stderr);
    };
    assembly.discovery = false;
    assembly.useTray = false;
    auto assembled = assembleApp(options, std::move(assembly));
    if (!assembled) return 1;
    QuillmereApp& app = *assembled->app;
    AppModel& model = *assembled->model;
    app.launch();

    auto window = [&app]() -> QWidget* { return app.window(); };
    auto windowPicture = [window] { return window()->grab(); };
    auto comparedAndStill = [&model] { return model.report().has_value() && !model.isRefreshing(); };
    QPointer<QDialog> sheet;
    auto sheetPicture = [window, &sheet] { return withSheet(window(), sheet); };
    auto page = [&](SidebarSection section) {
        return [&model, section] {
            model.lastError = std::nullopt;
            model.section = section;
        };
    };

    std::vector<Shot> shots;
    // The first run, step by step, unless it was skipped.
    if (!model.firstRun().done()) {
        // The other Mac's button, named after the Mac the start-up found.
        auto otherMac = [&model] {
            const auto found = model.discovered();
            return found.empty() ? QString() : QStringLiteral("firstrun.mac:") + qs(found.front().name);
        };
        shots.push_back({QStringLiteral("firstrun-welcome"), [] {},
                         [=] { return shown(window(), QStringLiteral("firstrun.new")); }, windowPicture});
        shots.push_back({QStringLiteral("firstrun-existing-mac"),
                         [&model] { model.firstRun().role = FirstRunModel::Role::existingMac; },
                         [=, &model] {
                             return shown(window(), QStringLiteral("firstrun.code")) &&
                                    model.pairingCode() != AppModel::codePlaceholder;
                         },
                         windowPicture});
        // The same step on a computer without local-network discovery: the
        // address the new Mac types instead of finding this one. Discovery
        // comes back for the new Mac's step after it.
        auto discoveryBefore = std::make_shared<bool>(true);
        shots.push_back({QStringLiteral("firstrun-existing-mac-discovery-off"),
                         [=, &model] {
                             *discoveryBefore = model.discoveryAvailable();
                             model.discoveryAvailable = false;
                         },
                         [=] { return shown(window(), QStringLiteral("firstrun.addresses")); }, windowPicture});
        shots.push_back({QStringLiteral("firstrun-new-mac"),
                         [=, &model] {
                             model.discoveryAvailable = *discoveryBefore;
                             model.firstRun().role = FirstRunModel::Role::newMac;
                         },
                         [=] { return !otherMac().isEmpty() && shown(window(), otherMac()); }, windowPicture});
        shots.push_back({QStringLiteral("firstrun-wrong-code"),
                         [=, &model] {
                             named<QAbstractButton>(window(), otherMac())->click();
                             // A code that can't be the other Mac's: its symbols differ from the shown one's first.
                             const std::string real = model.virtualCode().value_or("");
                             typeInto(named<QLineEdit>(window(), QStringLiteral("firstrun.codeField")),
                                      real.rfind("2345", 0) == 0 ? QStringLiteral("6789-6789") : QStringLiteral("2345-2345"));
                             named<QAbstractButton>(window(), QStringLiteral("firstrun.pair"))->click();
                         },
                         [=, &model] {
                             return shown(window(), QStringLiteral("firstrun.pairError")) &&
                                    !model.firstRun().isPairing();
                         },
                         windowPicture});
        // The same step on a computer without local-network discovery (no
        // avahi-daemon or no system bus): it says so, and an address typed
        // where nothing listens gets the HTTP client's wording of the refusal.
        // Discovery comes back for the pairing after it.
        auto foundBefore = std::make_shared<std::vector<DiscoveredMac>>();
        shots.push_back({QStringLiteral("firstrun-discovery-off"),
                         [=, &model] {
                             *foundBefore = model.discovered();
                             model.discovered = std::vector<DiscoveredMac>{};
                             model.discoveryAvailable = false;
                             named<QAbstractButton>(window(), QStringLiteral("firstrun.enterCode"))->click();
                             for (auto* field : window()->findChildren<QLineEdit*>()) {
                                 if (field->isVisible() && field->placeholderText().startsWith(QStringLiteral("Address")))
                                     typeInto(field, QStringLiteral("127.0.0.1:1"));
                             }
                             named<QAbstractButton>(window(), QStringLiteral("firstrun.pair"))->click();
                         },
                         [=, &model] {
                             return shown(window(), QStringLiteral("firstrun.pairError")) &&
                                    !model.firstRun().isPairing() && model.lastError().has_value();
                         },
                         windowPicture});
        for (const auto& [tab, name] : {std::pair{QStringLiteral("apps"), QStringLiteral("firstrun-apps")},
                                        std::pair{QStringLiteral("tools"), QStringLiteral("firstrun-tools")},
                                        std::pair{QStringLiteral("settings"), QStringLiteral("firstrun-settings")}}) {
            const QString segment = QStringLiteral("firstrun.tab.") + tab;
            const bool first = tab == QStringLiteral("apps");
            shots.push_back({name,
                             [=, &model] {
                                 if (first) {
                                     model.discoveryAvailable = true;
                                     model.discovered = *foundBefore;
                                     named<QAbstractButton>(window(), otherMac())->click();
                                     auto* field = named<QLineEdit>(window(), QStringLiteral("firstrun.codeField"));
                                     field->clear();
                                     typeInto(field, qs(model.virtualCode().value_or("")));
                                     named<QAbstractButton>(window(), QStringLiteral("firstrun.pair"))->click();
                                 } else {
                                     named<QAbstractButton>(window(), segment)->click();
                                 }
                             },
                             [=] { return shown(window(), segment) && comparedAndStill(); }, windowPicture});
        }
        shots.push_back({QStringLiteral("firstrun-skipped"), [&model] { model.firstRun().skip(); },
                         [&model, comparedAndStill] { return model.firstRun().done() && comparedAndStill(); },
                         {}});
    }

    // Every page of the main window.
    for (const SidebarSection section : allSidebarSections) {
        const std::string_view raw = rawValue(section);
        shots.push_back({QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())), page(section),
                         [=, &app] { return app.started() && comparedAndStill(); }, windowPicture});
    }
    // The other Mac's Dock of ten apps on the Settings page: three lines of
    // it in the row, the whole list in its tooltip.
    shots.push_back({QStringLiteral("settings-dock-list"), page(SidebarSection::settings),
                     [=, &app] {
                         QLabel* value = dockAppsValue(window());
                         return app.started() && comparedAndStill() && value && value->isVisible() &&
                                value->height() > 0;
                     },
                     [=] {
                         // The pointer resting at the end of the value, once the page is laid out.
                         QLabel* value = dockAppsValue(window());
                         const QPoint at(value->width() - 4, value->height() - 4);
                         QHelpEvent help(QEvent::ToolTip, at, value->mapToGlobal(at));
                         QCoreApplication::sendEvent(value, &help);
                         return withToolTip(window(), shownToolTip());
                     }});
    // The Apps page's "Different versions" tab: this Mac has none of the
    // apps, so its empty state over the list.
    shots.push_back({QStringLiteral("apps-versions"),
                     [=] {
                         QToolTip::hideText();
                         page(SidebarSection::apps)();
                     },
                     [=, &app] {
                         auto* tabs = named<QTabBar>(window(), QStringLiteral("apps.tabs"));
                         if (!app.started() || !tabs || !tabs->isVisible()) return false;
                         tabs->setCurrentIndex(1);
                         return true;
                     },
                     windowPicture});
    // The Overview's lower half: automatic sync.
    shots.push_back({QStringLiteral("overview-lower"),
                     [=] {
                         page(SidebarSection::overview)();
                         QTimer::singleShot(200, qApp, [=] {
                             for (QScrollArea* scroll : window()->findChildren<QScrollArea*>()) {
                                 if (scroll->isVisible()) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                             }
                         });
                     },
                     [] { return true; }, windowPicture});
    // The pair sheet: empty (by address), then with a wrong code for the other Mac.
    shots.push_back({QStringLiteral("pair-sheet"),
                     [=, &model, &sheet] {
                         page(SidebarSection::overview)();
                         for (QScrollArea* scroll : window()->findChildren<QScrollArea*>()) {
                             scroll->verticalScrollBar()->setValue(0);
                         }
                         sheet = static_cast<QDialog*>(Pages::makePairSheet(model, PairTarget::byAddress(), window()));
                         sheet->setWindowModality(Qt::WindowModal);
                         sheet->show();
                     },
                     [&sheet] { return sheet && sheet->isVisible(); }, sheetPicture});
    shots.push_back({QStringLiteral("pair-sheet-wrong-code"),
                     [=, &model, &sheet] {
                         if (sheet) sheet->close();
                         sheet = nullptr;
                         const auto found = model.discovered();
                         if (found.empty()) return;
                         const DiscoveredMac& mac = found.front();
                         sheet = static_cast<QDialog*>(Pages::makePairSheet(
                             model, PairTarget::discovered(mac.name, mac.host, mac.port), window()));
                         sheet->setWindowModality(Qt::WindowModal);
                         sheet->show();
                         const std::string real = model.virtualCode().value_or("");
                         typeInto(named<QLineEdit>(sheet, QStringLiteral("pairsheet.code")),
                                  real.rfind("2345", 0) == 0 ? QStringLiteral("6789-6789") : QStringLiteral("2345-2345"));
                         named<QAbstractButton>(sheet, QStringLiteral("pairsheet.pair"))->click();
                     },
                     [&model, &sheet] { return !sheet || (sheet->isVisible() && model.lastError().has_value()); },
                     sheetPicture});
    // The error banner that failed pairing left over the page.
    shots.push_back({QStringLiteral("error-banner"),
                     [&sheet, &model] {
                         if (sheet) sheet->close();
                         if (!model.lastError()) {
                             model.lastError = std::string("Couldn't reach the other Mac. Make sure Quillmere is running there.");
                         }
                         model.section = SidebarSection::apps;
                     },
                     [&model] { return model.lastError().has_value(); }, windowPicture});
    // Jobs in every state a batch goes through.
    shots.push_back({QStringLiteral("progress-jobs"),
                     [&model] {
                         model.lastError = std::nullopt;
                         JobCenter& jobs = model.jobs();
                         const auto ids = jobs.enqueue(SyncJob::Kind::app, {"Visual Studio Code", "Logic Pro",
                                                                            "Final Cut Pro", "Rectangle", "VLC"});
                         jobs.finish(ids[4], SyncJob::State::done, "Installed with Homebrew");
                         jobs.start(ids[0], "Homebrew (cask visual-studio-code)");
                         jobs.progress(ids[0], 0.42, "Downloading visual-studio-code\u2026");
                         jobs.start(ids[1], "App Store");
                         jobs.wait(ids[1], "Press Open in App Store, then Get. This ticks itself off when Logic Pro arrives.",
                                   SyncJob::OfficialSource{SyncJob::OfficialSource::Kind::appStore, "com.apple.logic10",
                                                           "Logic Pro", std::nullopt});
                         jobs.finish(ids[2], SyncJob::State::attention,
                                     "Skipped: this needs Homebrew, which isn't installed on this Mac yet. Install it on "
                                     "the Terminal Tools page, then try again.");
                         jobs.finish(ids[3], SyncJob::State::failed, "Not available in this edition");
                         model.section = SidebarSection::progress;
                     },
                     [] { return true; }, windowPicture});
    // The menu-bar panel.
    shots.push_back({QStringLiteral("panel"),
                     [&app, &model] {
                         model.section = SidebarSection::overview;
                         app.showPanel();
                     },
                     [&app] { return app.panel() && app.panel()->isVisible(); },
                     [&app] { return app.panel()->grab(); }});

    const QString suffix = options.uitestDark ? QStringLiteral("-dark") : QString();
    auto failures = std::make_shared<int>(0);
    auto index = std::make_shared<std::size_t>(0);
    auto next = std::make_shared<std::function<void()>>();
    *next = [&, failures, index, next] {
        if (*index >= shots.size()) {
            std::fflush(stdout);
            QApplication::exit(*failures == 0 ? 0 : 1);
            return;
        }
        // Nothing is shown until the app has started and, past the first
        // run, compared once.
        whenReady([&app] { return app.started(); }, [&, failures, index, next] {
            shots[*index].make();
            whenReady(shots[*index].ready, [&, failures, index, next] {
                // A moment for the state to lay out and paint.
                QTimer::singleShot(500, qApp, [&, failures, index, next] {
                    const Shot& taken = shots[*index];
                    if (taken.picture) {
                        const QString file = QDir(out).filePath(taken.name + suffix + QStringLiteral(".png"));
                        if (taken.ready() && taken.picture().save(file, "PNG", 0)) {
                            std::printf("%s\n", file.toLocal8Bit().constData());
                        } else {
                            std::fprintf(stderr, "quillmere-screenshots: no picture of %s\n",
                                         taken.name.toLocal8Bit().constData());
                            ++*failures;
                        }
                    }
                    ++*index;
                    (*next)();
                });
            });
        });
    };
    (*next)();
    const int status = QApplication::exec();
    // The step holds itself, to go on from its timers; let it go.
    *next = nullptr;
    // Ended before the last picture (a signal): not a set of pictures.
    const int result = status != 0 || *index < shots.size() ? 1 : 0;
    const auto deadline = quitOnSignals.endingWithin(QuitOnTerminationSignals::shutdownLimit, result);
    assembled->shutdown();
    assembled.reset();
    if (const auto left = world->remove()) std::fprintf(stderr, "quillmere-screenshots: %s\n", left->c_str());
    return result;
}
