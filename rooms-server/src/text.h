#pragma once
// Small text helpers for user input: character cuts, case folding for search, form decoding.

#include <optional>
#include <string>
#include <string_view>

namespace ruvo::rooms {

// The first `n` characters (Unicode scalar values) of UTF-8 text; a shorter text whole.
std::string first_chars(std::string_view utf8, std::size_t n);

// The text with every byte that is not part of a well-formed UTF-8 character dropped.
std::string valid_utf8(std::string_view bytes);

// Removes ASCII white space at both ends.
std::string_view trim(std::string_view text);

// A text a user writes for others to see (a name, a title, a review): without control characters
// other than line breaks and tabs, without the marks that turn the direction of the text around
// them (either would let one text pass for another), trimmed and cut to `max_chars` characters.
std::string shown_text(std::string_view text, std::size_t max_chars);

// Lower-cases ASCII and the Latin letters with diacritics (enough for Portuguese names and
// titles), so that a search finds "São" with "são". Other characters stay as they are.
std::string fold_case(std::string_view utf8);

// Decodes application/x-www-form-urlencoded text: "+" is a space, "%XX" a byte. A "%" that
// is not followed by two hexadecimal digits stays as it is.
std::string form_decode(std::string_view text);

// The decoded value of the first `key=` pair of a query string, none when absent.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

}  // namespace ruvo::rooms
