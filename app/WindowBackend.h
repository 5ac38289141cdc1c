#pragma once

class MainWindow;
class UsbBackend;

// Shows in the window what the USB backend knows: a note when USB cannot be
// reached, the simulator panel while simulated printers are attached, and
// Help > Try with a Simulated Printer, which attaches a simulated MV-KR5 as
// --simulate MV-KR5 does. The backend must outlive the window.
void connectWindowToBackend(MainWindow& window, UsbBackend& backend);
