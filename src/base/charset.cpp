// cp1252 <-> UTF-8. Bytes below 0x80 and from 0xA0 up equal their Unicode code points; the
// row 0x80-0x9F holds the typographic characters Windows added.
#include "base/charset.h"

namespace kova {
namespace {

// Converts between cp1252 and UTF-8 and changes the case of cp1252 letters. Both directions rest
// on this one row: Cp1252ToUnicode indexes it and UnicodeToCp1252 searches it, so they cannot
// disagree, and 0 marks a slot without a character. DecodeUtf8 is the one decoder: Utf8ToCp1252
// gives up on the first sequence it refuses, while TakeUtf8 swaps a refused byte for U+FFFD and
// goes on. No state is kept between calls.
constexpr char32_t Row80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

char32_t Cp1252ToUnicode(uint8_t byte) {
  // Byte 0x80 takes slot 0 and gives U+20AC; byte 0x81 takes slot 1 and gives 0.
  if (byte >= 0x80 && byte < 0xA0) return Row80[byte - 0x80];
  return byte;
}

std::optional<uint8_t> UnicodeToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
  for (int i = 0; i < 32; ++i) {
    // U+2122 sits in slot 25 and so gives 0x99. Code points 0x80 to 0x9F are not in the row and
    // find nothing.
    if (Row80[i] != 0 && Row80[i] == cp) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

char UpperCp1252(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 0x20);
  // 0xF7 is the division sign, which lies among the small letters but has no capital.
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 0x20);
  switch (u) {
    case 0x9A:  // s caron
    case 0x9C:  // oe
    case 0x9E:  // z caron
      // These pairs lie 0x10 apart, not 0x20: 0x9A becomes 0x8A.
      return static_cast<char>(u - 0x10);
    case 0xFF:  // y diaeresis
      return static_cast<char>(0x9F);
    default:
      return c;
  }
}

char LowerCp1252(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 0x20);
  // 0xD7 is the multiplication sign. The range stops at 0xDE because 0xDF, the sharp s, has no
  // capital in cp1252.
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 0x20);
  switch (u) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
      return static_cast<char>(u + 0x10);
    case 0x9F:
      return static_cast<char>(0xFF);
    default:
      return c;
  }
}

// The range of cp picks the shortest form. The value is not checked, so the caller must pass a
// real code point.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC is written as E2 82 AC: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    char32_t cp = Cp1252ToUnicode(c);
    AppendUtf8(out, cp == 0 ? 0xFFFD : cp);
  }
  return out;
}

bool HasUndefinedCp1252(std::string_view text) {
  for (unsigned char c : text) {
    // A zero byte also maps to 0 but is a defined character, so it does not count.
    if (Cp1252ToUnicode(c) == 0 && c != 0) return true;
  }
  return false;
}

int DecodeUtf8(std::string_view text, char32_t& cp) {
  if (text.empty()) return 0;
  auto b0 = static_cast<unsigned char>(text[0]);
  int len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    // Checked before each byte is read: E2 82 alone gives 0, but E2 41 gives -1, since the wrong
    // byte is met before the end.
    if (i >= static_cast<int>(text.size())) return 0;
    auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  // Surrogates are refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return len;
}

std::optional<std::string> Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    int len = DecodeUtf8(text, cp);
    if (len <= 0) return std::nullopt;
    auto byte = UnicodeToCp1252(cp);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    text.remove_prefix(len);
  }
  return out;
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperCp1252(c);
  return out;
}

std::string LowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerCp1252(c);
  return out;
}

char32_t TakeUtf8(std::string_view& text) {
  char32_t cp = 0;
  int len = DecodeUtf8(text, cp);
  if (len <= 0) {
    // Stepping one byte lets callers' loops end on bad input; a cut-off E2 82 yields U+FFFD twice.
    len = 1;
    cp = 0xFFFD;
  }
  text.remove_prefix(static_cast<size_t>(len));
  return cp;
}

std::string Utf8ToCp1252Replacing(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::optional<uint8_t> byte = UnicodeToCp1252(TakeUtf8(text));
    // U+FFFD is not in cp1252 either, so bad bytes and characters it lacks both end up here as
    // '?'.
    out += byte ? static_cast<char>(*byte) : '?';
  }
  return out;
}

}  // namespace kova
