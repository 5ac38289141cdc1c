/*
 * Wires a MainWindow to a UsbBackend once at start-up: the USB failure note, a simulator panel for
 * printers simulated from launch, and a Help action that attaches one more simulated printer on
 * demand.
 */
#include "app/WindowBackend.h"

#include "app/FirstContactBanners.h"
#include "app/MainWindow.h"
#include "app/PrinterActions.h"
#include "app/SimulatorPanel.h"
#include "frontend/UsbBackend.h"

void connectWindowToBackend(MainWindow& window, UsbBackend& backend) {
    window.banners()->setUsbFailure(backend.usbFailure());
    if (!backend.simulatedPrinters().empty()) {
        window.addPanel(new SimulatorPanel(backend.bus(), backend.simulatedPrinters()));
    }
    window.actions()->setTrySimulatedPrinter([&window, &backend] {
        auto attached = backend.attachSimulatedPrinter(QStringLiteral("MV-KR5"));
        if (!attached) {
            return;
        }
        // A failed attach has already returned; the new printer joins the panel already shown, or
        // a first panel is added when none was made at start-up.
        if (auto* panel = window.findChild<SimulatorPanel*>()) {
            panel->addPrinter(std::move(*attached));
        } else {
            window.addPanel(new SimulatorPanel(backend.bus(), {std::move(*attached)}));
        }
    });
}
