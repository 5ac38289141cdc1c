#pragma once

#include <QString>

// Each line of text broken at its spaces so that none is wider than columns,
// as a terminal of that width would show it without cutting words; a word
// longer than a line stays whole. Columns of 0 or less leave the text as it is.
QString wordWrapped(const QString& text, qsizetype columns);
