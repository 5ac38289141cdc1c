#pragma once

#include <QString>
#include <source_location>
#include <stdexcept>

// What a failed assertion raises: a programming error, never a runtime
// failure. The message carries the description and the source file's name.
class AssertionFailure : public std::logic_error {
  public:
    AssertionFailure(const QString& description, const QString& fileName, int lineNumber);

    const QString& description() const { return _description; }
    // "<Unknown File>" when no file name could be made.
    const QString& fileName() const { return _fileName; }
    int lineNumber() const { return _lineNumber; }

  private:
    QString _description;
    QString _fileName;
    int _lineNumber;
};

// Logs "*** Assertion failure in <method>, <file>:<line>" and throws AssertionFailure.
[[noreturn]] void handleAssertionFailure(
    const char* method, const QString& description,
    std::source_location location = std::source_location::current());
