#pragma once

#include <string_view>

namespace support {

// The address rule of KOVRIN_Log::validateEmailAddress, in ICU regular-expression
// syntax, matched against the whole lower-cased address. It follows RFC 5322's
// addr-spec, except that the general address literal accepts every character from
// \x21 to \x7f (the overlapping class "\x21-\x5a\x53-\x7f").
inline constexpr std::u16string_view kEmailAddressPattern =
    uR"re((?:[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))re";

}  // namespace support
