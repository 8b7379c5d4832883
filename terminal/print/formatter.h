// The formatted text printer: text printed at the High level laid out on the page at the
// print position. It holds back an incomplete line until its end arrives, breaks lines at
// the right limit, acts on CR, LF, FF, BS and TAB and on backspace overstrikes, and in
// markup jobs on tags and character entities.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// With holdIncomplete, text after the last CR or LF waits in the job's carry-over text; an
// empty text without it prints the carry-over. False when the text could not be printed.
bool PrintFormattedText(const std::string& text, bool holdIncomplete);
// A character entity ("&" and its name or number, without the ";"): its code point, none
// when it is not one. Numbers beyond Unicode give U+FFFF (printed as "?").
std::optional<char32_t> DecodeEntity(std::string_view entity);
// The position of the ">" of the closing tag of the open XMP or LISTING section that starts
// at the "<" at lt (both section flags then go off), or lt itself when it is not that tag.
std::size_t MatchPreformattedEndTag(std::string_view text, std::size_t lt);
