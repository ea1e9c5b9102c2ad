// Clock texts in the user's regional format. The pictures (the date and time layouts a user picks
// from) come from ICU's patterns for the locale; a picture is formatted by turning it back into an
// ICU pattern applied to the wall time in GMT.
#include <map>
#include <mutex>
#include <shared_mutex>

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/simpleformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "platform/clock/Clock.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"

namespace tav {

namespace {

using Clock = bh::data::Clock_Format;
const char16_t kNarrowSpace = u'\u202F';

// The user's locale for dates and times: LC_TIME, else LC_ALL or LANG, as ICU spells it.
icu::Locale UserLocale() {
  const char* name = nullptr;
  for (const char* variable : {"LC_TIME", "LC_ALL", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  if (!name || std::string_view(name) == "C" || std::string_view(name) == "POSIX") return icu::Locale("en_US_POSIX");
  std::string id(name);
  id = id.substr(0, id.find_first_of(".@"));
  return icu::Locale::createCanonical(id.c_str());
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Appends a quoted literal of the text; an apostrophe inside is doubled.
void AppendQuoted(icu::UnicodeString& out, const icu::UnicodeString& text) {
  out.append(u'\'');
  for (int32_t i = 0; i < text.length(); ++i) {
    out.append(text.charAt(i));
    if (text.charAt(i) == u'\'') out.append(u'\'');
  }
  out.append(u'\'');
}

// Walks a pattern or picture: quoted sections are handed over whole (with their quotes), runs of one
// letter as fields, other characters one by one.
template <typename Field, typename Literal, typename Quoted>
void Walk(const icu::UnicodeString& text, Field field, Literal literal, Quoted quoted) {
  int32_t i = 0;
  const int32_t n = text.length();
  while (i < n) {
    const char16_t c = text.charAt(i);
    if (c == u'\'') {
      int32_t j = i + 1;
      for (;;) {
        if (j >= n) break;
        if (text.charAt(j) == u'\'') {
          if (j + 1 < n && text.charAt(j + 1) == u'\'') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      quoted(text.tempSubStringBetween(i, j < n ? j + 1 : n));
      i = j + 1;
    } else if (IsAsciiLetter(c)) {
      int32_t j = i;
      while (j < n && text.charAt(j) == c) ++j;
      field(c, j - i);
      i = j;
    } else {
      literal(c);
      ++i;
    }
  }
}

icu::UnicodeString Repeat(char16_t c, int32_t count) {
  icu::UnicodeString s;
  for (int32_t i = 0; i < count; ++i) s.append(c);
  return s;
}

// A formatter per pattern and locale, kept per thread: ICU formatters are not shared across threads.
icu::SimpleDateFormat* GmtFormatter(const icu::UnicodeString& pattern, const icu::Locale& locale) {
  thread_local std::map<std::pair<std::string, icu::UnicodeString>, std::unique_ptr<icu::SimpleDateFormat>> cache;
  auto key = std::make_pair(std::string(locale.getName()), pattern);
  auto it = cache.find(key);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) format.reset();
    else format->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
    if (cache.size() > 256) cache.clear();
    it = cache.emplace(std::move(key), std::move(format)).first;
  }
  return it->second.get();
}

icu::UnicodeString FormatGmt(const icu::UnicodeString& pattern, const icu::Locale& locale, UDate wall) {
  icu::UnicodeString out;
  if (icu::SimpleDateFormat* format = GmtFormatter(pattern, locale)) format->format(wall, out);
  return out;
}

// An ICU pattern as a picture; fields a picture cannot say become the text ICU gives for them.
icu::UnicodeString PictureFromPattern(const icu::UnicodeString& pattern, const icu::Locale& locale, UDate wall) {
  icu::UnicodeString picture;
  Walk(
      pattern,
      [&](char16_t c, int32_t count) {
        switch (c) {
          case u'd': case u'h': case u'H': case u'm': case u's':
            picture.append(Repeat(c, std::min(count, 2)));
            return;
          case u'M': case u'L':
            if (count <= 4) {
              picture.append(Repeat(u'M', count));
              return;
            }
            break;
          case u'y':
            picture.append(count == 2 ? u"yy" : u"yyyy");
            return;
          case u'a':
            picture.append(u"tt");
            return;
          case u'E': case u'c':
            if (count <= 3 && !(c == u'c' && count < 3)) {
              picture.append(u"ddd");
              return;
            }
            if (count == 4) {
              picture.append(u"dddd");
              return;
            }
            break;
          default:
            break;
        }
        icu::UnicodeString field = Repeat(c, count);
        AppendQuoted(picture, FormatGmt(field, locale, wall));
      },
      [&](char16_t c) { picture.append(c); }, [&](const icu::UnicodeString& q) { picture.append(q); });
  return picture;
}

}  // namespace

// A picture as an ICU pattern: picture letters become fields, other letters literals.
icu::UnicodeString PatternFromPicture(const icu::UnicodeString& picture) {
  icu::UnicodeString pattern;
  Walk(
      picture,
      [&](char16_t c, int32_t count) {
        switch (c) {
          case u'd':
            pattern.append(count == 1 ? u"d" : count == 2 ? u"dd" : count == 3 ? u"EEE" : u"EEEE");
            return;
          case u'M':
            pattern.append(Repeat(u'M', std::min(count, 4)));
            return;
          case u'y':
            pattern.append(count <= 2 ? u"yy" : u"yyyy");
            return;
          case u'h': case u'H': case u'm': case u's':
            pattern.append(Repeat(c, std::min(count, 2)));
            return;
          case u't':
            pattern.append(u"a");
            return;
          case u'g':
            pattern.append(u"G");
            return;
          default:
            AppendQuoted(pattern, Repeat(c, count));
            return;
        }
      },
      [&](char16_t c) { pattern.append(c); }, [&](const icu::UnicodeString& q) { pattern.append(q); });
  return pattern;
}

namespace {

// The locale's own patterns: short date, long and full dates, time without and with seconds.
struct LocalePatterns {
  icu::UnicodeString shortDate, longDate, fullDate, shortTime, mediumTime;
  icu::UnicodeString glue[4];  // full, long, medium, short
};

const LocalePatterns& PatternsFor(const icu::Locale& locale) {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static std::shared_mutex& lock = *new std::shared_mutex;
  static std::map<std::string, LocalePatterns>& cache = *new std::map<std::string, LocalePatterns>;
  const std::string name = locale.getName();
  {
    std::shared_lock read(lock);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
  }
  LocalePatterns p;
  auto pattern = [&](icu::DateFormat* format) {
    icu::UnicodeString out;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) simple->toPattern(out);
    delete format;
    return out;
  };
  p.shortDate = pattern(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  p.longDate = pattern(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
  p.fullDate = pattern(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
  p.shortTime = pattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  p.mediumTime = pattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
  if (generator && U_SUCCESS(status)) {
    const UDateFormatStyle styles[4] = {UDAT_FULL, UDAT_LONG, UDAT_MEDIUM, UDAT_SHORT};
    for (int i = 0; i < 4; ++i) {
      UErrorCode s = U_ZERO_ERROR;
      p.glue[i] = generator->getDateTimeFormat(styles[i], s);
      if (U_FAILURE(s)) p.glue[i].remove();
    }
  }
  std::unique_lock write(lock);
  return cache.emplace(name, std::move(p)).first->second;
}

bool Contains(const icu::UnicodeString& text, const char16_t* what) { return text.indexOf(what) >= 0; }

icu::UnicodeString DatePicture(int32_t type, bool localeGiven, const LocalePatterns& patterns,
                               const icu::Locale& locale, UDate wall) {
  switch (type) {
    case Clock::DATE_FORMATTER_STYLE_SHORT:
      if (localeGiven || patterns.shortDate.isEmpty()) return u"M/d/yy";
      return PictureFromPattern(patterns.shortDate, locale, wall);
    case Clock::DATE_FORMATTER_STYLE_MEDIUM:
    case Clock::DATE_FORMATTER_STYLE_LONG:
    case Clock::DATE_FORMATTER_STYLE_FULL: {
      std::vector<icu::UnicodeString> pictures;
      if (!localeGiven) {
        for (const auto* pattern : {&patterns.longDate, &patterns.fullDate})
          if (!pattern->isEmpty()) pictures.push_back(PictureFromPattern(*pattern, locale, wall));
      }
      if (pictures.empty()) pictures = {u"MMMM d, yyyy", u"dddd, MMMM d, yyyy"};
      auto withoutWeekday = [&]() -> icu::UnicodeString {
        for (const auto& picture : pictures)
          if (!Contains(picture, u"dddd")) return picture;
        return pictures.front();
      };
      if (type == Clock::DATE_FORMATTER_STYLE_FULL) {
        for (const auto& picture : pictures)
          if (Contains(picture, u"dddd")) return picture;
        return pictures.front();
      }
      icu::UnicodeString picture = withoutWeekday();
      if (type == Clock::DATE_FORMATTER_STYLE_MEDIUM) picture.findAndReplace(u"MMMM", u"MMM");
      return picture;
    }
    default:
      return {};
  }
}

icu::UnicodeString TimePicture(const Clock& format, bool localeGiven, const LocalePatterns& patterns,
                               const icu::Locale& locale, const icu::Calendar& calendar, UDate wall) {
  const int32_t type = format.time_format();
  if (type < Clock::DATE_FORMATTER_STYLE_SHORT || type > Clock::DATE_FORMATTER_STYLE_FULL) return {};
  const bool seconds = type != Clock::DATE_FORMATTER_STYLE_SHORT;
  const bool military = format.military_time_enabled();
  const icu::UnicodeString& source = seconds ? patterns.mediumTime : patterns.shortTime;
  icu::UnicodeString picture;
  if (localeGiven || source.isEmpty()) {
    if (military)
      picture = icu::UnicodeString(seconds ? u"H:mm:ss" : u"H:mm");
    else
      picture = icu::UnicodeString(seconds ? u"h:mm:ss\u202Ftt" : u"h:mm\u202Ftt");
  } else {
    picture = PictureFromPattern(source, locale, wall);
    if (!Contains(picture, military ? u"H" : u"h")) {
      if (military) {
        picture.findAndReplace(u"h", u"H");
        picture.findAndReplace(u"tt", u"");
      } else {
        picture.findAndReplace(u"H", u"h");
        if (!Contains(picture, u"tt")) picture.append(u" tt");
      }
    }
    picture.findAndReplace(u" ", icu::UnicodeString(kNarrowSpace));
  }
  if (type == Clock::DATE_FORMATTER_STYLE_LONG || type == Clock::DATE_FORMATTER_STYLE_FULL) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> zone(icu::DateFormat::createInstanceForSkeleton(
        type == Clock::DATE_FORMATTER_STYLE_LONG ? u"z" : u"zzzz", locale, status));
    if (zone && U_SUCCESS(status)) {
      icu::GregorianCalendar copy(calendar.getTimeZone(), locale, status);
      UErrorCode timeStatus = U_ZERO_ERROR;
      copy.setTime(calendar.getTime(timeStatus), timeStatus);
      icu::UnicodeString text;
      icu::FieldPosition position(-1);
      zone->format(copy, text, position);
      if (!text.isEmpty()) picture.append(u" '").append(text).append(u"'");
    }
  }
  return picture;
}

}  // namespace

icu::UnicodeString FormatClockText(const Clock& format, const icu::Calendar& calendar,
                                   const std::optional<icu::Locale>& given) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate t = calendar.getTime(status);
  int32_t raw = 0, dst = 0;
  calendar.getTimeZone().getOffset(t, false, raw, dst, status);
  const UDate wall = static_cast<UDate>(static_cast<int64_t>(t)) + raw + dst;
  const icu::Locale locale = given ? *given : UserLocale();
  const LocalePatterns& patterns = PatternsFor(locale);

  const icu::UnicodeString datePicture = DatePicture(format.date_type(), given.has_value(), patterns, locale, wall);
  const icu::UnicodeString timePicture = TimePicture(format, given.has_value(), patterns, locale, calendar, wall);
  const icu::UnicodeString date =
      datePicture.isEmpty() ? icu::UnicodeString() : FormatGmt(PatternFromPicture(datePicture), locale, wall);
  const icu::UnicodeString time =
      timePicture.isEmpty() ? icu::UnicodeString() : FormatGmt(PatternFromPicture(timePicture), locale, wall);

  icu::UnicodeString result;
  if (date.isEmpty() || time.isEmpty()) {
    result = date.isEmpty() ? time : date;
  } else {
    static const int kGlue[5] = {0, 3, 2, 1, 0};  // date_type to full, long, medium, short
    const int32_t type = format.date_type();
    const icu::UnicodeString& glue = patterns.glue[type >= 0 && type <= 4 ? kGlue[type] : 0];
    if (glue.isEmpty() || U_FAILURE(status)) return {};
    icu::SimpleFormatter formatter(glue, 2, 2, status);
    icu::UnicodeString joined;
    formatter.format(time, date, joined, status);
    if (U_FAILURE(status)) return {};
    for (int32_t i = 0; i < joined.length(); ++i) {
      if (joined.charAt(i) == u'\'') joined.remove(i, 1);  // the next character is passed over
    }
    result = joined;
  }
  return result.trim();
}

namespace {
std::shared_mutex gWallLock;
WallTimeSource gWallSource;
}  // namespace

void SetWallTimeSource(WallTimeSource source) {
  std::unique_lock lock(gWallLock);
  gWallSource = std::move(source);
}

int64_t CurrentWallTime() {
  {
    std::shared_lock lock(gWallLock);
    if (gWallSource) return gWallSource();
  }
  return tavplatform::clock::WallTicks();
}

namespace {

std::unique_ptr<icu::GregorianCalendar> MakeHostCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::detectHostTimeZone(), status);
  calendar->setTime(static_cast<UDate>(CurrentWallTime() / 10000), status);
  return calendar;
}

std::string ToUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::unique_ptr<icu::GregorianCalendar> ClockTextDataLinkResolver::MakeCalendar() const { return MakeHostCalendar(); }
std::unique_ptr<icu::GregorianCalendar> MessageTextDataLinkResolver::MakeCalendar() const { return MakeHostCalendar(); }

void ClockTextDataLinkResolver::ResolveClockText(const DataLink& link, bhtext::TextDocument& document,
                                                 const icu::Calendar& calendar) const {
  const auto& clock = link.clock_text();
  const icu::UnicodeString text = FormatClockText(clock.format(), calendar, GetLocale());
  if (text.isEmpty()) {
    SetDataLinkText(document, {}, std::nullopt, false);
    return;
  }
  const std::string value = ReplaceAll(clock.clock_format_string(), "${clock}", ToUtf8(text));
  SetDataLinkText(document, icu::UnicodeString::fromUTF8(value), std::nullopt, true);
}

bool ClockTextDataLinkResolver::ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) {
  if (document) ResolveClockText(link, *document, *MakeCalendar());
  return true;
}

void ClockTextDataLinkResolver::ResolvePlaceholderText(const DataLink& link,
                                                       std::shared_ptr<bhtext::TextDocument>& document) {
  if (!document) return;
  auto calendar = MakeCalendar();
  calendar->set(UCAL_HOUR_OF_DAY, 13);
  calendar->set(UCAL_MINUTE, 23);
  calendar->set(UCAL_SECOND, 45);
  ResolveClockText(link, *document, *calendar);
}

}  // namespace tav

namespace tav {

std::string MessageTextDataLinkResolver::FormatTimerToken(const bh::data::UUID& uuid, const std::string& name,
                                                          const bh::data::Message_TokenValue_TokenValueTimer& value) const {
  // Until the timer starts its live value is not yet its own (a timer being set up reads 0:00):
  // the token shows what the timer text shows, the value the stored timer starts from.
  const ShownTimer shown = ShownTimerValue(uuid, name);
  if (!shown.known || shown.blank) return {};
  return FormatTimerText(shown.seconds, shown.countingUp, value.format(), "${timer}", {}).text;
}

std::string MessageTextDataLinkResolver::FormatClockToken(const bh::data::Message_TokenValue_TokenValueClock& value) const {
  const auto locale = GetLocale();
  auto calendar = MakeCalendar();
  return ToUtf8(FormatClockText(value.format(), *calendar, locale));
}

bool MessageTextDataLinkResolver::ResolveText(const DataLink& link, std::shared_ptr<bhtext::TextDocument>& document) {
  const bh::data::Message& message = link.message_text();
  std::string text = message.message_text();
  bool monospaced = false;
  for (const auto& entry : message.token_values()) {
    std::string value;
    switch (entry.TokenValueType_case()) {
      case bh::data::Message_TokenValue::kText:
        value = entry.text().value();
        break;
      case bh::data::Message_TokenValue::kTimer:
        for (const auto& token : message.tokens()) {
          if (!uuid::Equals(token.uuid(), entry.token_id())) continue;
          value = FormatTimerToken(token.timer().timer_uuid(), token.timer().name(), entry.timer());
          monospaced = true;
          break;
        }
        break;
      case bh::data::Message_TokenValue::kClock:
        value = FormatClockToken(entry.clock());
        monospaced = true;
        break;
      default:
        break;
    }
    text = ReplaceAll(text, "${" + entry.token_id().string() + "}", value);
  }
  if (document) SetDataLinkText(*document, icu::UnicodeString::fromUTF8(text), std::nullopt, monospaced);
  return true;
}

}  // namespace tav
