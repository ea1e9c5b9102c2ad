#include "zeapi/base/zeStrings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

#include "zeapi/base/zeMessage.h"

namespace ze {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i. Returns false for an invalid sequence
// (i then moves past the bad lead byte only).
bool DecodeUTF8(const unsigned char* text, size_t length, size_t& i, char32_t& out) {
  const unsigned char lead = text[i];
  size_t extra;
  char32_t cp;
  if (lead < 0x80) {
    out = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    ++i;
    return false;
  }
  if (i + extra >= length) {
    ++i;
    return false;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if ((text[i + k] & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    cp = (cp << 6) | (text[i + k] & 0x3F);
  }
  static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += extra + 1;
  out = cp;
  return true;
}

void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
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

bool IsValidUTF8(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  char32_t cp;
  for (size_t i = 0; i < length;) {
    if (!DecodeUTF8(bytes, length, i, cp)) return false;
  }
  return true;
}

std::string Lower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Prefix(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength) {
  return subjectLength >= patternLength && std::memcmp(subject, pattern, patternLength) == 0;
}

bool Suffix(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength) {
  return subjectLength >= patternLength &&
         std::memcmp(subject + subjectLength - patternLength, pattern, patternLength) == 0;
}

}  // namespace

std::string ToUTF8(const char16_t* text, size_t length) {
  std::string out;
  if (!text) return out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUTF8(out, kReplacement);
    } else {
      AppendUTF8(out, unit);
    }
  }
  return out;
}

std::u16string ToWide(const char* text, size_t length) {
  std::u16string out;
  if (!text) return out;
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    char32_t cp;
    if (!DecodeUTF8(bytes, length, i, cp)) cp = kReplacement;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::optional<std::filesystem::path> ParseFilePath(const char* text, size_t length) {
  std::string bytes(text ? text : "", text ? length : 0);
  const char* problem = nullptr;
  if (bytes.find('\0') != std::string::npos) {
    problem = "embedded NUL character";
  } else if (!IsValidUTF8(bytes.data(), bytes.size())) {
    problem = "invalid UTF-8 sequence";
  }
  if (problem) {
    zeMessage(kMessageTypeError, "Unable to parse file path: %s (%s)", bytes.c_str(), problem);
    return std::nullopt;
  }
  return std::filesystem::path(bytes);
}

bool EqualsNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool StartsWith(const std::string& subject, const char* pattern) {
  return !subject.empty() && pattern && Prefix(subject.data(), subject.size(), pattern, std::strlen(pattern));
}
bool StartsWith(const char* subject, const char* pattern) {
  return subject && pattern && Prefix(subject, std::strlen(subject), pattern, std::strlen(pattern));
}
bool StartsWith(const std::string& subject, const std::string& pattern) {
  return !subject.empty() && !pattern.empty() &&
         Prefix(subject.data(), subject.size(), pattern.data(), pattern.size());
}
bool StartsWith(const char* subject, const std::string& pattern) {
  return subject && !pattern.empty() && Prefix(subject, std::strlen(subject), pattern.data(), pattern.size());
}
bool EndsWith(const std::string& subject, const char* pattern) {
  return !subject.empty() && pattern && Suffix(subject.data(), subject.size(), pattern, std::strlen(pattern));
}
bool EndsWith(const char* subject, const char* pattern) {
  return subject && pattern && Suffix(subject, std::strlen(subject), pattern, std::strlen(pattern));
}
bool EndsWith(const std::string& subject, const std::string& pattern) {
  return !subject.empty() && !pattern.empty() &&
         Suffix(subject.data(), subject.size(), pattern.data(), pattern.size());
}
bool EndsWith(const char* subject, const std::string& pattern) {
  return subject && !pattern.empty() && Suffix(subject, std::strlen(subject), pattern.data(), pattern.size());
}

std::string MakeUniqueName(const std::string& base, const std::vector<std::string>& existing, bool keepIfFree,
                           int minimum) {
  static const std::regex trailingNumber(R"(\s*(\d+)\s*$)", std::regex::ECMAScript);
  const std::string lowerBase = Lower(base);
  long long highest = -1;
  for (const std::string& name : existing) {
    const std::string lowerName = Lower(name);
    if (lowerName.compare(0, lowerBase.size(), lowerBase) != 0) continue;
    const std::string rest = lowerName.substr(lowerBase.size());
    std::smatch match;
    if (!std::regex_search(rest, match, trailingNumber)) continue;
    try {
      highest = std::max<long long>(highest, std::stoi(match[1].str()));
    } catch (const std::out_of_range&) {
      // A number beyond 32 bits is not one of ours; skip the name.
    }
  }
  const bool taken = std::find(existing.begin(), existing.end(), base) != existing.end();
  if (!keepIfFree || highest >= 0 || taken) {
    const long long next = std::max<long long>({0, highest, static_cast<long long>(minimum)}) + 1;
    return base + " " + std::to_string(next);
  }
  return base;
}

}  // namespace ze
