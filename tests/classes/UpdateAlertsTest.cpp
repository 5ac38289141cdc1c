/*
 * Tests the device object's generic alert call and the update warning text. The show helper posts
 * an alert, records each chosen button in results and drains the main queue twice before checking.
 * One case covers the defaults filled in for a missing title or buttons and the order of the
 * returned buttons. The other checks which sentences the update warning includes for a given model
 * and installed version, and that declining leaves the customer not agreed.
 */
#include <gtest/gtest.h>

#include "PrinterProtocolFixture.h"

// The device's alert operations and the update's warning texts.
namespace {

class UpdateAlerts : public PrinterProtocolFixture {
  protected:
    void show(const std::optional<QString>& title, const std::optional<QString>& message,
              const std::optional<QStringList>& buttons) {
        printer->showAlertWithTitle(
            title, message, buttons,
            [this](const platform::AlertResponse& response) { results.append(response.button); });
        drainMainQueue();
        drainMainQueue();
    }

    // Buttons reported to the completion, in the order the alerts were answered.
    QList<int> results;
};

}  // namespace

TEST_F(UpdateAlerts, TitlesButtonsAndResults) {
    makePrinter(QStringLiteral("MV-KR5"));

    // Empty, as opposed to absent, title and message show no alert and never call the completion.
    show(QString(), QString(), std::nullopt);
    EXPECT_TRUE(alerts->alerts.empty()) << "empty title and message show nothing";
    EXPECT_TRUE(results.isEmpty());

    // A missing title becomes "Alert" and missing buttons a single "OK"; the icon and key come
    // from the printer.
    show(std::nullopt, QStringLiteral("A message"), std::nullopt);
    ASSERT_EQ(alerts->alerts.size(), 1U);
    EXPECT_EQ(alerts->alerts[0].title, "Alert");
    EXPECT_EQ(alerts->alerts[0].buttons, QStringList{"OK"});
    EXPECT_EQ(alerts->alerts[0].icon, "TVK_KR_Series");
    EXPECT_EQ(alerts->alerts[0].modality, platform::AlertModality::sheet);
    EXPECT_EQ(alerts->alerts[0].printerKey, printer->keyUSBdevice());

    for (const int button : {1000, 1001, 1002}) {
        alerts->responses.push_back({button, false});
        show(QStringLiteral("Three"), std::nullopt, QStringList{"One", "Two", "Three"});
    }
    // The leading 1000 answers the earlier "A message" alert, which had no queued response; the
    // next three follow the queued answers in order.
    EXPECT_EQ(results, (QList<int>{1000, 1000, 1001, 1002}));
}

TEST_F(UpdateAlerts, WarningTexts) {
    struct Case {
        const char* model;
        QByteArray installed;
        bool mediaNotice;
        QString names;
    } const cases[] = {
        {"MV-KR5", "02.03", true, "It will upgrade the printer to 02.06."},
        {"MV-KR5", "02.04", false, "It will upgrade the printer to 02.06."},
        {"MV14", "01.50", false,
         "upgrade the printer firmware to version MV14 01.61. This process "
         "cannot be undone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Scripted before the printer is made, so the warning sees this installed version.
        script->answer("INFO  FVER", c.installed);
        makePrinter(QString::fromLatin1(c.model));
        alerts->responses.push_back({platform::kAlertFirstButtonReturn + 1, false});
        printer->ShowKR5Warning();
        drainMainQueue();
        drainMainQueue();
        ASSERT_EQ(alerts->alerts.size(), 1U);
        const QString text = alerts->alerts[0].message;
        EXPECT_TRUE(text.contains(c.names)) << text.toStdString();
        // The media notice appears for the MV-KR5 on 02.03 but not on 02.04, and never for the
        // MV14.
        EXPECT_EQ(text.contains("Please use up all KR5 media before using this update tool."),
                  c.mediaNotice);
        // The second button was queued, so the warning counts as declined.
        EXPECT_FALSE(printer->customerDidAgree());
        alerts->alerts.clear();
        releasePrinter();
    }
}
