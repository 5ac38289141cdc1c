/*
 * Turns what keeps the command line from reaching printers into standard-error lines and JSON
 * objects. firstContactLines puts the USB failure first, then one line per printer problem.
 * noPrinterLine adds a hint on attaching a printer only when nothing else explains the empty
 * result. unlistedPrinterObject gives a listed-by-problem printer its JSON form.
 */
#include "cli/FirstContact.h"

#include "platform/foundation/Bundle.h"
#include "platform/usb/libusb/LibusbSettings.h"

namespace {

QString problemLine(const PrinterProblem& problem) {
    // Every kind other than notAdmitted gets the permission line; that line names the udev rule
    // file and the commands that reload it.
    if (problem.kind == PrinterProblem::Kind::notAdmitted) {
        return QStringLiteral(
                   "an %1 is attached but not admitted; admit it with --admit %1 "
                   "(or --admit all, or the user default \"admittedModels\")")
            .arg(problem.model);
    }
    return QStringLiteral(
               "the %1 at USB %2 may not be opened (no permission); install the "
               "udev rule %3 that comes with the program, then run \"sudo udevadm control "
               "--reload && sudo udevadm trigger\" or plug the printer in again")
        .arg(problem.model, problem.usbPlace(),
             QLatin1String(platform::usb::libusb::kUdevRuleName));
}

}  // namespace

QStringList firstContactLines(const std::optional<QString>& usbFailure,
                              const std::vector<PrinterProblem>& problems) {
    QStringList lines;
    if (usbFailure) {
        lines.append(
            platform::localized(
                QStringLiteral("USB is not available: %1; only simulated printers can be used"))
                .arg(*usbFailure));
    }
    for (const PrinterProblem& problem : problems) {
        lines.append(problemLine(problem));
    }
    return lines;
}

QString noPrinterLine(bool explained) {
    // When earlier lines already explained why no printer is usable, the short translated line is
    // enough; otherwise the line says how to attach one, untranslated.
    return explained ? platform::localized(QStringLiteral("no printer found"))
                     : QStringLiteral(
                           "no printer found; connect a printer of the "
                           "family by USB and switch it on");
}

QJsonObject unlistedPrinterObject(const PrinterProblem& problem) {
    // "problem" takes the problem kind's name, the value a listed printer's object leaves null.
    return {{"keyUSBdevice", problem.keyUSBdevice},
            {"model", problem.model},
            {"usbPlace", problem.usbPlace()},
            {"problem", problem.kindName()}};
}
