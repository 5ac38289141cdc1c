#pragma once

#include <memory>

class TBUSBPrinter;

// The window's side of the printers list: the table and its array controller.
// A front end without a window has none.
class TBPrintersView {
  public:
    TBPrintersView() = default;
    TBPrintersView(const TBPrintersView&) = delete;
    TBPrintersView& operator=(const TBPrintersView&) = delete;
    virtual ~TBPrintersView() = default;

    // -1 when no row is selected.
    virtual int selectedRow() const = 0;
    virtual int numberOfRows() const = 0;
    // Selects exactly this row.
    virtual void selectRow(int row) = 0;
    // Makes the array controller's selection exactly this printer.
    virtual void setSelectedObject(const std::shared_ptr<TBUSBPrinter>& printer) = 0;
};
