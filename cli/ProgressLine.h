#pragma once

#include <QString>
#include <cstdio>

// A line of progress. On a terminal it is rewritten in place, so the time
// can count on while a printer restarts; elsewhere every text is a line of
// its own, so a log keeps each step.
class ProgressLine {
  public:
    ProgressLine(FILE* stream, bool inPlace) : _stream(stream), _inPlace(inPlace) {}
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool inPlace() const { return _inPlace; }
    // A line is drawn and not ended yet.
    bool open() const { return _open; }
    void show(const QString& text);
    // Ends a line drawn in place, before other output or at the end.
    void finish();

  private:
    FILE* _stream;
    bool _inPlace;
    bool _open = false;
    // The whole text of the open line, when it was drawn cut to the terminal's width.
    QString _cutText;
};
