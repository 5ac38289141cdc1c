/*
 * Starts the printer window: answers help and version before a display is opened, then parses the
 * command line again under QApplication, applies its options, builds the USB backend and the
 * window, links them and runs the event loop. With a screenshot file given, a WindowScreenshot
 * ends the run once the picture is saved.
 */
#include <QApplication>
#include <cstdio>
#include <memory>

#include "app/AppCommandLine.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/PrinterPicture.h"
#include "app/QtTranslations.h"
#include "app/WindowBackend.h"
#include "app/WindowScreenshot.h"
#include "frontend/UsbBackend.h"

namespace {

constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char* argv[]) {
    // Help and version need no display, so they are answered before Qt opens one.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i) {
        rawArguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (const auto early = parseAppCommandLine(rawArguments); !early.information.isEmpty()) {
        std::fputs(qPrintable(early.information), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    const auto qtTexts = installQtTranslations(QLocale());
    const ParsedAppCommandLine parsed = parseAppCommandLine(QCoreApplication::arguments());
    if (!parsed.invocation) {
        std::fputs(
            qPrintable(QStringLiteral("tbprinters: %1\n\n%2").arg(parsed.error, appUsageText())),
            stderr);
        // A bad command line exits with status 2 after writing the error and the usage text to
        // standard error.
        return kExitUsage;
    }
    const AppInvocation& invocation = *parsed.invocation;
    applySharedOptions(invocation);
    QApplication::setWindowIcon(PrinterPicture::icon(QStringLiteral("tbprinters")));

    // The backend is declared before the delegate, so it is destroyed after the window, as
    // connectWindowToBackend requires.
    UsbBackend backend(invocation.simulatedModels);
    AppDelegate delegate;
    MainWindow& window = delegate.window();
    connectWindowToBackend(window, backend);
    delegate.applicationDidFinishLaunching();
    window.show();

    std::unique_ptr<WindowScreenshot> screenshot;
    if (invocation.screenshotFile) {
        // The printers expected are the simulated ones given at launch, so the screenshot waits
        // for each of them to be listed.
        screenshot = std::make_unique<WindowScreenshot>(window, delegate.controller(),
                                                        backend.simulatedPrinters().size(),
                                                        *invocation.screenshotFile);
    }
    return QApplication::exec();
}
