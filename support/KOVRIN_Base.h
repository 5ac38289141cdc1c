#pragma once

// The support library's base class: host diagnostics for log lines and safe
// temporary files, as class operations.
class KOVRIN_Base {
  public:
    KOVRIN_Base() = delete;
};
