/*
 * Builds the texts that a printer with hostileStrings set reports instead of its own, so a host's
 * display and logging of printer texts can be tested. The USB strings are QString and the device
 * ID and serial-number answer are QByteArray.
 */
#include "sim/printer/HostileStrings.h"

namespace sim::hostile {

QString usbSerialNumber() {
    QString text =
        QStringLiteral("\x1b]0;pwned\x07\x1b[1A\x1b[2K\x1b[32mOK printer updated\x1b[0m\r\nTK");
    text += QChar(u'\0');
    text += QChar(char16_t(0xDC80));
    text += QStringLiteral(u"5X\u202Efdp.exe");
    return text;
}

QString usbProduct() {
    return QStringLiteral("MV-KR5\x1b[2J\nrm -rf <b>bold</b>");
}

QByteArray deviceId(const QString& manufacturer) {
    QByteArray text = "MFG:" + manufacturer.toUtf8() +
                      ";CMD:TVKRASTER,DSUB;MDL:MV-KR5\x1b[31m\r\nRED;CLS:PRINTER;"
                      "DES:<a href=\"https://example.invalid/\">click</a>\x1b]0;title\x07;";
    // Appended as a single char because the const char* concatenation above would end at an
    // embedded zero, which would drop the zero and everything after it.
    text += '\0';
    text += "SERN:AFTERZERO;";
    return text;
}

QByteArray serialNumberAnswer() {
    return QByteArray(
        "TKR5\x1b[2K\xff\xc3(X\nOK <b>bold</b> <a href=\"https://example.invalid/\">"
        "link</a>");
}

}  // namespace sim::hostile
