#include "tavcore/text/model/ListLevelStyle.h"

#include <unicode/msgfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/regex.h>

#include <map>
#include <memory>
#include <mutex>

#include "tavcore/text/base/TextLog.h"
#include "tavcore/text/rtf/DocumentWriter.h"

namespace bhtext {
namespace {

const char16_t* const kBullets[] = {u"-",      u"\u2043", u"\u2022", u"\u25CF", u"\u25E6",
                                    u"\u25CB", u"\u25AA", u"\u25A0", u"\u25AB", u"\u25A1",
                                    u"\u2713", u"\u2714", u"\u25C6", u"\u25C7"};

struct BulletTables {
  std::map<icu::UnicodeString, int32_t> kinds;
  std::unique_ptr<icu::RegexPattern> pattern;
};

const BulletTables& Bullets() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static BulletTables& tables = *new BulletTables;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int32_t i = 0; i < 14; ++i) tables.kinds.emplace(icu::UnicodeString(kBullets[i]), i);
    icu::UnicodeString alternatives;
    for (const auto& [bullet, kind] : tables.kinds) {
      if (!alternatives.isEmpty()) alternatives.append(u'|');
      alternatives.append(bullet);
    }
    icu::UnicodeString source = icu::UnicodeString(u"^(.*)(") + alternatives + u")(.*)$";
    std::string utf8;
    source.toUTF8String(utf8);
    LogInfo("Compiling regex: \"%s\"", utf8.c_str());
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    tables.pattern.reset(icu::RegexPattern::compile(source, 0, error, status));
    if (U_FAILURE(status)) {
      LogError("Error compiling regex: %s", u_errorName(status));
      tables.pattern.reset();
    }
  });
  return tables;
}

void ReplaceAll(icu::UnicodeString& text, const char16_t* from, const char16_t* to) {
  text.findAndReplace(icu::UnicodeString(from), icu::UnicodeString(to));
}

icu::UnicodeString FormatArgument(const icu::Formattable& arg) {
  UErrorCode status = U_ZERO_ERROR;
  if (arg.getType() == icu::Formattable::kDouble) {
    static thread_local icu::number::LocalizedNumberFormatter formatter =
        icu::number::NumberFormatter::withLocale(icu::Locale("en", "US"))
            .precision(icu::number::Precision::maxSignificantDigits(10));
    return formatter.formatDouble(arg.getDouble(), status).toString(status);
  }
  if (arg.getType() == icu::Formattable::kString) {
    icu::UnicodeString s;
    return arg.getString(s);
  }
  icu::UnicodeString out;
  icu::MessageFormat format(u"{0}", icu::Locale("en", "US"), status);
  icu::FieldPosition position;
  format.format(&arg, 1, out, position, status);
  return out;
}

}  // namespace

icu::UnicodeString BulletString(int32_t kind) {
  return kind >= 0 && kind < 14 ? icu::UnicodeString(kBullets[kind]) : icu::UnicodeString();
}

icu::UnicodeString EscapeBraces(const icu::UnicodeString& text) {
  icu::UnicodeString out = text;
  ReplaceAll(out, u"{", u"{{");
  ReplaceAll(out, u"}", u"}}");
  return out;
}

icu::UnicodeString UnescapeBraces(const icu::UnicodeString& text) { return rtf::UnescapeBraces(text); }

icu::UnicodeString FormatPlaceholders(const icu::UnicodeString& pattern,
                                      const std::vector<icu::Formattable>& args) {
  icu::UnicodeString out;
  bool inside = false, pendingClose = false;
  int64_t index = 0;
  for (int32_t i = 0; i < pattern.length(); i = pattern.moveIndex32(i, 1)) {
    UChar32 c = pattern.char32At(i);
    if (c == u'{') {
      if (inside) {
        inside = false;
        out.append(u'{');
      } else {
        inside = true;
      }
    } else if (inside && c >= u'0' && c <= u'9') {
      if (index < 1000000000) index = index * 10 + (c - u'0');
    } else if (c == u'}') {
      if (inside) {
        if (index >= 0 && static_cast<size_t>(index) < args.size()) {
          out.append(FormatArgument(args[static_cast<size_t>(index)]));
        } else {
          out.append(u'{').append(icu::UnicodeString(std::to_string(index).c_str(), -1, US_INV)).append(u'}');
        }
        index = 0;
        inside = false;
      } else {
        pendingClose = !pendingClose;
        if (!pendingClose) out.append(u'}');
      }
    } else if (inside) {
      inside = false;
      out.append(u'{').append(c);
    } else {
      out.append(c);
    }
  }
  return out;
}

ListLevelStyle::ListLevelStyle() { markerTemplate_ = BuildMarkerTemplate(0); }

void ListLevelStyle::SetNumberStyle(int32_t style) {
  numberStyle_ = style;
  isBullet_ = 0;
  markerTemplate_ = BuildMarkerTemplate(levelIndex_);
}

void ListLevelStyle::SetBulletKind(int32_t kind) {
  bulletKind_ = kind;
  isBullet_ = 1;
  markerTemplate_ = BuildMarkerTemplate(levelIndex_);
}

void ListLevelStyle::SetIsBullet(bool bullet) {
  isBullet_ = bullet ? 1 : 0;
  markerTemplate_ = BuildMarkerTemplate(levelIndex_);
}

void ListLevelStyle::SetLevelIndex(int32_t index) {
  levelIndex_ = index;
  markerTemplate_ = BuildMarkerTemplate(index);
}

void ListLevelStyle::SetMarkerTemplate(const icu::UnicodeString& text) {
  markerTemplate_ = text;
  ParseMarkerTemplate();
}

icu::UnicodeString ListLevelStyle::BuildMarkerTemplate(int32_t value) const {
  if (isBullet_)
    return FormatPlaceholders(
        u"{0}{1}{2}", {icu::Formattable(EscapeBraces(prefix_)), icu::Formattable(BulletString(bulletKind_)),
                       icu::Formattable(EscapeBraces(suffix_))});
  return FormatPlaceholders(u"{0}{{{1}}}{2}",
                            {icu::Formattable(EscapeBraces(prefix_)), icu::Formattable(value),
                             icu::Formattable(EscapeBraces(suffix_))});
}

void ListLevelStyle::ParseMarkerTemplate() {
  const BulletTables& tables = Bullets();
  if (!tables.pattern) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(tables.pattern->matcher(markerTemplate_, status));
  if (U_FAILURE(status) || !matcher) {
    LogError("Unable to create regex matcher: %s", u_errorName(status));
    return;
  }
  if (!matcher->find(status) || matcher->groupCount() != 3) return;
  auto kind = tables.kinds.find(matcher->group(2, status));
  if (kind == tables.kinds.end()) return;
  isBullet_ = 1;
  prefix_ = UnescapeBraces(matcher->group(1, status));
  bulletKind_ = kind->second;
  suffix_ = UnescapeBraces(matcher->group(3, status));
}

icu::UnicodeString ListLevelStyle::FormatMarker(int32_t itemIndex) const {
  int64_t number = static_cast<int64_t>(itemIndex) + startAt_;
  int32_t clamped = number > INT32_MAX   ? INT32_MAX
                    : number < INT32_MIN ? INT32_MIN
                                         : static_cast<int32_t>(number);
  icu::UnicodeString text = FormatListNumber(clamped, numberStyle_);
  return FormatPlaceholders(BuildMarkerTemplate(0), {icu::Formattable(text)});
}

bool ListLevelStyle::operator==(const ListLevelStyle& o) const {
  return follow_ == o.follow_ && numberStyle_ == o.numberStyle_ && bulletKind_ == o.bulletKind_ &&
         isBullet_ == o.isBullet_ && prefix_ == o.prefix_ && suffix_ == o.suffix_ &&
         markerTemplate_ == o.markerTemplate_ && startAt_ == o.startAt_ && levelIndex_ == o.levelIndex_;
}

ListLevelStyle& AddLevel(TextList& list) {
  ListLevelStyle level = list.empty() ? ListLevelStyle() : list.back();
  return AddLevel(list, level);
}

ListLevelStyle& AddLevel(TextList& list, const ListLevelStyle& level) {
  list.push_back(level);
  list.back().SetLevelIndex(static_cast<int32_t>(list.size()) - 1);
  return list.back();
}

ListLevelStyle& LevelAt(TextList& list, int32_t level) {
  if (level >= 0 && static_cast<size_t>(level) < list.size()) return list[static_cast<size_t>(level)];
  return AddLevel(list);
}

}  // namespace bhtext
