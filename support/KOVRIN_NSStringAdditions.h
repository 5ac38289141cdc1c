#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>

// Comparing, cleaning and converting strings. Each operation takes the string
// it works on as its first argument, the receiver.
namespace KOVRIN_NSStringAdditions {

// Search and comparison options, with the values they have on the original platform.
enum class CompareOption : unsigned {
    CaseInsensitive = 1,
    Literal = 2,  // accepted; searches here always compare UTF-16 code units
    Backwards = 4,
    Anchored = 8,
    Numeric = 64,
};
Q_DECLARE_FLAGS(CompareOptions, CompareOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(CompareOptions)

// A span of UTF-16 code units.
struct Range {
    qsizetype location = 0;
    qsizetype length = 0;
};

enum class StringEncoding {
    ASCII,
    ISOLatin1,
    UTF8,
    UTF16,  // byte-order mark honoured; without one, this machine's byte order
    UTF16BigEndian,
    UTF16LittleEndian,
    UTF32,  // byte-order mark honoured; without one, this machine's byte order
    UTF32BigEndian,
    UTF32LittleEndian,
};

// Tells whether a code point belongs to the set.
using CharacterSet = std::function<bool(char32_t codePoint)>;
CharacterSet characterSetWithCharactersInString(const QString& characters);

// The last path components without their extensions, case-insensitively:
// "b/Alpha.txt" and "alpha.doc" are equivalent.
std::weak_ordering myLocalizedCompare(const QString& receiver, const QString& other);

// Case-insensitive, runs of digits by their value: "file9" before "File10".
std::weak_ordering numericalCaseInsensitiveCompare(const QString& receiver, const QString& other);

// The receiver without any character of the set.
QString stringByDeletingCharactersInSet(const QString& receiver, const CharacterSet& set);

// Within the range, replaces every occurrence of each search string in turn by
// the value at the same index (the empty string where values run out); the text
// outside the range stays. Absent when the range does not lie in the receiver.
std::optional<QString> stringByReplacingSubStrings(const QString& receiver,
                                                   const QStringList& searchList,
                                                   const QStringList& valueList,
                                                   CompareOptions options, Range range);

// The text of a zero-terminated buffer, reading at most maxLength bytes (0: no
// limit). A leading byte-order mark is honoured and skipped. Absent when
// maxLength is below one code unit or the bytes are not valid in the encoding.
std::optional<QString> stringWithCString(const char* bytes, std::size_t maxLength,
                                         StringEncoding encoding);

}  // namespace KOVRIN_NSStringAdditions
