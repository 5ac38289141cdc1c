#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <string>

// Reading the manual pages written by hand beside the programs, to keep them
// and --help from drifting apart.
namespace manual_page {

// The page's text with roff's escapes resolved: "\-" is a hyphen, "\fB" and
// its kind change the font. Empty when the page cannot be read.
inline QString text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return text;
}

// The first word of each tagged paragraph of a section, "=" and "[" ending it.
inline QStringList entries(const QString& text, const QString& section) {
    QStringList entries;
    bool inSection = false;
    bool tagNext = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH "))) {
            inSection = line.mid(4) == section;
        } else if (inSection && line == QLatin1String(".TP")) {
            tagNext = true;
        } else if (tagNext) {
            tagNext = false;
            static const QRegularExpression word(QStringLiteral("^(?:\\.B[IR]? )?([^ =\\[]+)"));
            entries.append(word.match(line).captured(1));
        }
    }
    return entries;
}

// Every option named in a text, "-v" and "--verbose" alike, sorted.
inline QStringList options(const QString& text) {
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s\\[|(])(--?[a-z][a-z-]*)"));
    QSet<QString> found;
    for (const auto& match : option.globalMatch(text)) {
        found.insert(match.captured(1));
    }
    QStringList sorted = found.values();
    sorted.sort();
    return sorted;
}

// A list as one line, for readable failures.
inline std::string joined(const QStringList& list) {
    return list.join(QLatin1Char(' ')).toStdString();
}

}  // namespace manual_page
