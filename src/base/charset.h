// Conversion between the host's UTF-8 and the shell's Windows character set (code page 1252).
// The shell works in 8-bit cp1252 codes throughout; only the host boundary sees UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// The Unicode code point of a cp1252 byte; 0 for the five bytes cp1252 leaves undefined.
char32_t Cp1252ToUnicode(uint8_t byte);

// The cp1252 byte of a code point, or nothing when cp1252 has no such character.
std::optional<uint8_t> UnicodeToCp1252(char32_t cp);

// A cp1252 text as UTF-8 (undefined bytes become U+FFFD).
std::string Cp1252ToUtf8(std::string_view text);
// Whether a cp1252 text holds one of the undefined bytes, which no UTF-8 text gives back.
bool HasUndefinedCp1252(std::string_view text);

// A UTF-8 text as cp1252, or nothing when it is not valid UTF-8 or holds a character
// outside cp1252.
std::optional<std::string> Utf8ToCp1252(std::string_view text);

// The capital (or small) letter of a cp1252 character, as the Windows character set pairs
// them (a-z, the accented letters, š œ ž ÿ); any other character as it is.
char UpperCp1252(char c);
char LowerCp1252(char c);
// A whole text so.
std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);

// Decodes one UTF-8 sequence at the start of text; gives its length (0 when incomplete,
// -1 when invalid) and the code point.
int DecodeUtf8(std::string_view text, char32_t& cp);

// Takes one character off the front of a UTF-8 text (which must not be empty): a byte that
// begins no valid, complete sequence is taken alone and read as U+FFFD.
char32_t TakeUtf8(std::string_view& text);

// A UTF-8 text in the Windows character set, '?' for each character it lacks and for each
// byte that is not UTF-8.
std::string Utf8ToCp1252Replacing(std::string_view text);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace kova
