/*
 * Edits strings in two ways: it deletes the code points a predicate set matches, and it replaces a
 * list of search strings within one range of the receiver. Replacement first cuts the range out.
 * It then runs each search/value pair over that text in list order, so a later search also sees
 * text that earlier values inserted. Finally it rejoins the untouched head and tail.
 */
#include "support/KOVRIN_NSStringAdditions.h"

namespace KOVRIN_NSStringAdditions {
namespace {

// Replaces the occurrences of target the way the options ask: all of them from
// the front or, with Backwards, from the back (which pairs overlapping matches
// differently), or with Anchored only the one at the start or end.
QString replaceOccurrences(QString text, const QString& target, const QString& value,
                           CompareOptions options) {
    if (target.isEmpty()) {
        return text;  // an empty string occurs nowhere
    }
    const Qt::CaseSensitivity sensitivity =
        options.testFlag(CompareOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool backwards = options.testFlag(CompareOption::Backwards);
    if (options.testFlag(CompareOption::Anchored)) {
        if (backwards && text.endsWith(target, sensitivity)) {
            text.replace(text.size() - target.size(), target.size(), value);
        } else if (!backwards && text.startsWith(target, sensitivity)) {
            text.replace(0, target.size(), value);
        }
        return text;
    }
    if (!backwards) {
        return text.replace(target, value, sensitivity);
    }
    // Each match found from the end is replaced, then the search resumes a full target length
    // before it, so replaced matches never overlap. For example, "aaa" with target "aa" and value
    // "b": the match at 1 gives "ab", then from becomes -1 and the loop ends.
    for (qsizetype from = text.size() - target.size(); from >= 0;) {
        const qsizetype found = text.lastIndexOf(target, from, sensitivity);
        if (found < 0) {
            break;
        }
        text.replace(found, target.size(), value);
        from = found - target.size();
    }
    return text;
}

}  // namespace

CharacterSet characterSetWithCharactersInString(const QString& characters) {
    return [characters](char32_t codePoint) {
        // The code point is turned back into its one- or two-unit UTF-16 form and looked up as a
        // substring, so a surrogate pair in characters matches only as the whole code point.
        return characters.contains(QString::fromUcs4(&codePoint, 1));
    };
}

QString stringByDeletingCharactersInSet(const QString& receiver, const CharacterSet& set) {
    QString kept;
    kept.reserve(receiver.size());
    for (qsizetype i = 0; i < receiver.size();) {
        // A lone surrogate, meaning a high one without a following low or a stray low, is tested
        // as a code point of its own and kept or dropped alone.
        const bool pair = receiver.at(i).isHighSurrogate() && i + 1 < receiver.size() &&
                          receiver.at(i + 1).isLowSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(receiver.at(i), receiver.at(i + 1))
                                        : receiver.at(i).unicode();
        const qsizetype width = pair ? 2 : 1;
        if (!set(codePoint)) {
            kept.append(receiver.constData() + i, width);
        }
        i += width;
    }
    return kept;
}

std::optional<QString> stringByReplacingSubStrings(const QString& receiver,
                                                   const QStringList& searchList,
                                                   const QStringList& valueList,
                                                   CompareOptions options, Range range) {
    // The check is written as location > size - length so that it cannot overflow where location +
    // length would.
    if (range.location < 0 || range.length < 0 || range.location > receiver.size() - range.length) {
        return std::nullopt;
    }
    QString working = receiver.mid(range.location, range.length);
    for (qsizetype i = 0; i < searchList.size(); ++i) {
        working =
            replaceOccurrences(std::move(working), searchList.at(i), valueList.value(i), options);
    }
    return receiver.left(range.location) + working + receiver.mid(range.location + range.length);
}

}  // namespace KOVRIN_NSStringAdditions
