/*
 * Drives Help > Save Diagnostic Report from the window. The test finds the window-modal save
 * dialog by name, types a path into its file-name field, accepts it and waits for the confirmation
 * box. It then lists the written archive with tar. The entries must be exactly those that
 * diagnosticReportEntries yields for the controller's current printers and problems, each under
 * one top folder named after the report.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

#include "AppWindowFixture.h"
#include "app/DiagnosticReportSaver.h"
#include "app/PrinterActions.h"
#include "app/SheetAlertPresenter.h"

// Help > Save Diagnostic Report…: the file dialog over the window, and the
// archive the command line's report writes.
namespace {

class DiagnosticReportWindow : public AppWindowFixture {};

// Lists the member paths of the gzip tarball with the system tar, one per line. If tar cannot
// finish within 30 seconds the EXPECT fails and the list may come back empty, which the test's
// non-empty check catches.
QStringList archived(const QString& path) {
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), path});
    EXPECT_TRUE(tar.waitForFinished(30000));
    return QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST_F(DiagnosticReportWindow, TheHelpMenuSavesTheDiagnosticReport) {
    attach();
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    settle();
    QAction* save = window().actions()->saveDiagnosticReport();
    ASSERT_TRUE(save->isEnabled());
    save->trigger();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = window().findChild<QFileDialog*>(DiagnosticReportSaver::kDialogName);
        return dialog != nullptr && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(".tar.gz"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("from-the-window.tar.gz"));
    // As a user types it, whether the dialog has read its folder yet or not.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path);
    QMetaObject::invokeMethod(dialog, "accept");
    QMessageBox* told = nullptr;
    ASSERT_TRUE(waitFor([&] {
        told = window().findChild<QMessageBox*>(SheetAlertPresenter::kBoxName);
        return told != nullptr && told->isVisible();
    }));
    EXPECT_EQ(told->text(), "The diagnostic report is saved");
    EXPECT_TRUE(told->informativeText().contains(path));

    // The folder inside is the report's own name, whatever the file is called.
    const QStringList members = archived(path);
    ASSERT_FALSE(members.isEmpty());
    const QString top = members.first().section(QLatin1Char('/'), 0, 0);
    EXPECT_TRUE(top.startsWith("tbprinters-report-")) << top.toStdString();
    QStringList expected;
    // Built from the same controller state that the window saved, so both the member list and its
    // order are held to the function's own.
    for (const ArchiveEntry& entry :
         diagnosticReportEntries({controller().printers(), controller().printerProblems(),
                                  std::nullopt, std::nullopt})) {
        expected << top + QLatin1Char('/') + entry.path;
    }
    EXPECT_EQ(members, expected);
    EXPECT_TRUE(expected.contains(top + "/printers.json"));
}
