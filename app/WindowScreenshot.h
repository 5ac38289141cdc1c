#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

class QWidget;
class TBPrinters;

// Saves a picture of the window once the printers have settled (as many as
// expected are listed and each shows its firmware version and status), or
// after a time limit, then quits: 0 when the picture was written, 1 if not.
class WindowScreenshot final : public QObject {
    Q_OBJECT

  public:
    WindowScreenshot(QWidget& window, std::shared_ptr<TBPrinters> controller,
                     std::size_t expectedPrinters, QString file);

  private:
    bool settled() const;
    void take();

    QWidget& _window;
    const std::shared_ptr<TBPrinters> _controller;
    const std::size_t _expectedPrinters;
    const QString _file;
    QTimer _poll;
    std::chrono::steady_clock::time_point _deadline;
    int _settledPolls = 0;
};
