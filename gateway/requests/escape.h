// Values come from the application and from cards, and must not be able to change a request's form.
// UTF-8 is passed on; any other byte above 7F is taken for Latin-1.
#pragma once

#include <string>
#include <string_view>

namespace nvk::gateway {

/// For an element or an attribute. A character that XML cannot carry, be it a control character,
/// U+FFFE or U+FFFF, becomes a blank.
std::string escapeXml(std::string_view text);

/// For a JSON string, without its quotes.
std::string escapeJson(std::string_view text);

/// For one segment of an address's path.
std::string percentEncoded(std::string_view text);

/// Whether JSON takes the text as a number that has neither sign nor exponent.
bool isPlainDecimal(std::string_view text);

}  // namespace nvk::gateway
