#include "tavcore/migration/Tav6Tav7DocumentMigration.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "action.pb.h"
#include "applicationInfo.pb.h"
#include "color.pb.h"
#include "cue.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/migration/CNumbers.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Utf8.h"
#include "tavcore/migration/XMLAttribute.h"
#include "tavcore/runtime/Uuid.h"
#include "timers.pb.h"
#include "version.pb.h"

namespace tav {

using namespace migration;

Tav6Tav7DocumentMigration::~Tav6Tav7DocumentMigration() { Close(); }

std::string Tav6Tav7DocumentMigration::NewUuid() const {
  return context_.newUuid ? context_.newUuid() : uuid::NewString();
}

TavResult Tav6Tav7DocumentMigration::Migrate(const char* input, const char* output, MessageLog* log) {
  inputPath_ = input;
  outputPath_ = output;
  effects_ = context_.effects;
  std::string reason;
  auto refused = [&] {
    Close();
    LogError("Couldn't migrate Tav6 document: couldn't open: %s", input);
    LogError("Legacy document refused: %s", reason.c_str());
    return kCannotRead;
  };
  // Read twice, keeping little either time: first to the end, so that a refused document converts
  // nothing, then slide by slide as the conversion goes (the file may change between the two
  // readings, so the second keeps every bound too).
  if (!XmlStream::Check(input, context_.limits, &reason)) return refused();
  stream_ = XmlStream::Open(
      input, context_.limits, [this](const xmlNode* node) { return IsWalkedThrough(node); }, &reason);
  if (!stream_) return refused();
  walk_ = XmlWalk(stream_.get());
  root_ = stream_->Root();
  if (root_ == nullptr) {
    Close();
    LogError("Couldn't find the rootnode");
    return kMalformed;
  }
  const TavResult converted = ConvertRoot(log);
  if (!stream_->Finish(&reason)) return refused();
  if (converted != kOk) {
    Close();
    return converted;
  }
  if (TavResult result = WriteOutput(log); result != kOk) return result;
  Close();
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::WriteOutput(MessageLog*) { return kOk; }

TavResult Tav6Tav7DocumentMigration::WriteMessage(const google::protobuf::MessageLite& target) {
  const size_t size = target.ByteSizeLong();
  std::string bytes;
  if (size > static_cast<size_t>(INT_MAX) || !target.SerializeToString(&bytes)) {
    Close();
    LogError("Couldn't serialize new document to protobuf.");
    return kMalformed;
  }
  std::string reason;
  switch (WriteFileReplacing(outputPath_, bytes, context_.fileOps, &reason)) {
    case OutputFailure::kNone:
      return kOk;
    case OutputFailure::kOpen:
      LogError("Couldn't open output file for writing: %s", outputPath_);
      break;
    case OutputFailure::kWrite:
      LogError("Couldn't write output file: %s", outputPath_);
      break;
  }
  LogError("Output not written: %s", reason.c_str());
  return kCannotRead;
}

void Tav6Tav7DocumentMigration::Close() {
  walk_ = XmlWalk();
  stream_.reset();
  if (document_ != nullptr) xmlFreeDoc(document_);
  document_ = nullptr;
  root_ = nullptr;
}

TavResult Tav6Tav7DocumentMigration::ConvertRoot(MessageLog* log) {
  for (xmlNode* child = walk_.First(root_); child != nullptr; child = walk_.Next(child))
    if (TavResult result = ConvertRootChild(child, log); result != kOk) return result;
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertRootChild(xmlNode* child, MessageLog* log) {
  if (NameIs(child, "BHDisplaySlide")) return ConvertRootDisplaySlide(child, log);
  if (NameIs(child, "array")) return ConvertArray(child, log);
  if (log != nullptr) LogWarning("Received unexpected child element in the root node with name %s", NodeName(child));
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertArray(xmlNode* array, MessageLog* log) {
  XMLAttribute name(array, "bhXMLIvarName");
  if (!name.Exists()) {
    LogError("Found an array without a bhXMLIvarName %s", NodeName(array));
    return kMalformed;
  }
  if (!name.Equals("slides")) return kOk;
  for (xmlNode* child = walk_.First(array); child != nullptr; child = walk_.Next(child))
    if (TavResult result = ConvertRootChild(child, log); result != kOk) return result;
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertRootDisplaySlide(xmlNode*, MessageLog*) { return kOk; }

TavResult Tav6Tav7DocumentMigration::ConvertSlideTimerCue(xmlNode*, bh::data::Cue*, MessageLog*) { return kOk; }

bool Tav6Tav7DocumentMigration::IsWalkedThrough(const xmlNode* node) const { return NameIs(node, "array"); }

void Tav6Tav7DocumentMigration::SetElementInfo(bh::data::Slide_Element* element, bool isText) {
  element->set_info(isText ? bh::data::Slide_Element::INFO_IS_TEXT_ELEMENT : 0);
}

void Tav6Tav7DocumentMigration::StampApplicationInfo(bh::data::ApplicationInfo* info) {
  info->set_platform(bh::data::ApplicationInfo::PLATFORM_WINDOWS);
  WindowsVersion version;
  if (context_.windowsVersion)
    context_.windowsVersion(version);
  else
    GetWindowsVersion(version);
  bh::data::Version* platform = info->mutable_platform_version();
  platform->set_major_version(version.major);
  platform->set_minor_version(version.minor);
  platform->set_patch_version(version.build);
  char build[128];
  std::snprintf(build, sizeof build, "%d.%d.%d", static_cast<int>(version.major), static_cast<int>(version.minor),
                static_cast<int>(version.build));
  platform->set_build(build);
  info->set_application(bh::data::ApplicationInfo::APPLICATION_TAVIMO);
  bh::data::Version* application = info->mutable_application_version();
  application->set_major_version(7);
  application->set_minor_version(0);
  application->set_patch_version(0);
  application->set_build("7.0.0");
}

std::string Tav6Tav7DocumentMigration::GetDocumentName() const {
  if (inputPath_ == nullptr) return {};
  const std::string path = inputPath_;
  // Stored paths are Windows paths, but a path given here may use either separator.
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  const size_t dot = path.find_last_of('.');
  const size_t end = (dot != std::string::npos && dot > slash) ? dot : path.size();
  return ValidUtf8(path.substr(slash + 1, end - slash - 1));
}

// Display slides.

TavResult Tav6Tav7DocumentMigration::ConvertDisplaySlideAttributes(bh::data::Slide* slide, bh::data::Cue*,
                                                                   xmlNode* slideNode, MessageLog*) {
  XMLAttribute drawing(slideNode, "drawingBackgroundColor");
  if (!drawing.Exists()) LogError("Missing attribute drawingBackgroundColor for displaySlideNode");
  slide->set_draws_background_color(drawing.ToBool());
  XMLAttribute background(slideNode, "backgroundColor");
  if (background.Exists() && !background.Value.empty()) {
    if (TavResult result = ParseColorString(slide->mutable_background_color(), background.Value); result != kOk)
      return result;
  }
  XMLAttribute width(root_, "width");
  XMLAttribute height(root_, "height");
  bh::data::Graphics_Size* size = slide->mutable_size();
  if (width.Exists() && height.Exists()) {
    size->set_width(width.ToDouble());
    size->set_height(height.ToDouble());
    return kOk;
  }
  size->set_width(1920);
  size->set_height(1080);
  if (!width.Exists() && !height.Exists())
    LogError("Missing RootNode attributes width and height, using default size of 1920x1080");
  else if (!width.Exists())
    LogError("Missing RootNode attribute width, using default size of 1920x1080");
  else
    LogError("Missing RootNode attribute height, using default size of 1920x1080");
  return kOk;
}

void Tav6Tav7DocumentMigration::ReadSlideCueIdentity(xmlNode* slideNode, bh::data::Cue* cue) {
  XMLAttribute identity(slideNode, "UUID");
  if (!identity.HasUUIDLength()) LogError("Missing attribute uuid for displaySlideNode. Generating new UUID.");
  cue->mutable_uuid()->set_string(identity.HasUUIDLength() ? identity.Value : NewUuid());
  XMLAttribute label(slideNode, "label");
  if (label.Exists())
    cue->set_name(label.Value);
  else
    LogError("Missing attribute label for displaySlideNode");
}

TavResult Tav6Tav7DocumentMigration::ConvertSlideCueSettings(xmlNode* slideNode, bh::data::Action* action,
                                                             MessageLog*, bh::data::Cue* cue) {
  ConvertSlideActionLabel(action->mutable_label(), slideNode);
  XMLAttribute enabled(slideNode, "enabled");
  if (!enabled.Exists()) LogError("Missing attribute enabled for displaySlideNode");
  cue->set_isenabled(enabled.Exists() ? enabled.ToBool() : true);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertSlideActionLabel(bh::data::Action_Label* label, xmlNode* slideNode) {
  XMLAttribute text(slideNode, "label");
  if (text.Exists())
    label->set_text(text.Value);
  else
    LogError("Missing attribute label for displaySlideNode");
  XMLAttribute color(slideNode, "highlightColor");
  if (!color.Exists()) {
    LogError("Missing attribute highlightColor for displaySlideNode");
  } else if (!color.Value.empty() && ParseColorString(label->mutable_color(), color.Value) == kOk) {
    return kOk;
  }
  bh::data::Color* fallback = label->mutable_color();
  fallback->set_red(0);
  fallback->set_green(0);
  fallback->set_blue(0);
  fallback->set_alpha(0);
  LogError("Missing a label color for displaySlideNode. Setting a transparent color as a fallback.");
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertDisplaySlideChildren(xmlNode* slideNode, bh::data::Slide* slide,
                                                                 double transitionDuration, bh::data::Cue* cue,
                                                                 MessageLog* log) {
  for (xmlNode* child = slideNode->children; child != nullptr; child = child->next) {
    if (NameIs(child, "BHMediaCue")) {
      if (cue == nullptr) continue;  // a template slide has no cue to carry it
      bh::data::Action* action = cue->add_actions();
      ConvertCueNode(child, action, log);
      if (TavResult result = ConvertMediaCue(child, nullptr, action, log); result != kOk) return result;
      continue;
    }
    if (!NameIs(child, "array")) continue;  // transitions are read by the document kinds themselves
    XMLAttribute name(child, "bhXMLIvarName");
    if (!name.Exists()) {
      LogError("Found an array of elements without a property IvarName");
      return kMalformed;
    }
    TavResult result = kOk;
    if (name.Equals("displayElements"))
      result = ConvertElement(child, slide, transitionDuration, false, log);
    else if (name.Equals("cues"))
      result = ConvertCueArray(child, cue, log);
    if (result != kOk) return result;
  }
  return kOk;
}

// Time readers.

double Tav6Tav7DocumentMigration::ParseTimeOfDay(std::string text, int32_t format) {
  if (text.empty()) return 0;
  std::tm time{};
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  stream >> std::get_time(&time, "%H:%M:%S");
  const double hour = time.tm_hour;
  double hourPart = 0;
  if (time.tm_hour != 0) {
    switch (format) {
      case 0:
        hourPart = time.tm_hour == 12 ? 0 : hour * 3600;
        break;
      case 1:
        hourPart = time.tm_hour == 12 ? 43200 : hour * 3600 + 43200;
        break;
      case 2:
        hourPart = hour * 3600;
        break;
      default:
        return 0;
    }
  }
  return time.tm_min * 60.0 + hourPart + time.tm_sec;
}

void Tav6Tav7DocumentMigration::ConvertTimerConfiguration(xmlNode* node, int32_t type, bool keepsEnd,
                                                          bh::data::Timer_Configuration* configuration) {
  using Configuration = bh::data::Timer_Configuration;
  XMLAttribute duration(node, "duration");
  if (type == 1) {
    XMLAttribute formatAttribute(node, "countDownToTimeFormat");
    const int32_t format = formatAttribute.Exists() ? formatAttribute.ToLong() : 2;
    auto* toTime = configuration->mutable_countdown_to_time();
    toTime->set_time_of_day(duration.Exists() ? ParseTimeOfDay(duration.Value, format) : 0.0);
    toTime->set_period(format == 0   ? Configuration::TimerTypeCountdownToTime::TIME_PERIOD_AM
                       : format == 1 ? Configuration::TimerTypeCountdownToTime::TIME_PERIOD_PM
                                     : Configuration::TimerTypeCountdownToTime::TIME_PERIOD_24);
  } else if (type == 2) {
    auto* elapsed = configuration->mutable_elapsed_time();
    elapsed->set_start_time(duration.Exists() ? ParseTimeOfDay(duration.Value, 2) : 0.0);
    elapsed->set_end_time(0);
    elapsed->set_has_end_time(false);
    // A header's timer keeps the end it was given.
    XMLAttribute end(node, "endTime");
    if (keepsEnd && end.HasText() && end.Value != "--:--:--") {
      elapsed->set_end_time(ParseTimeOfDay(end.Value, 2));
      elapsed->set_has_end_time(true);
    }
  } else {
    configuration->mutable_countdown()->set_duration(duration.Exists() ? ParseTimeOfDay(duration.Value, 2) : 0.0);
  }
  configuration->set_allows_overrun(XMLAttribute(node, "allowOverrun").ToBool());
}

int64_t Tav6Tav7DocumentMigration::ParseDateTime(std::string text) {
  if (text.empty()) return 0;
  // sscanf("%d-%d-%dT%d:%d:%fZ") read field by field, so that a number out of range is seen.
  long long fields[5] = {0, 0, 0, 0, 0};
  float second = 0;
  const char* p = text.c_str();
  static const char kSeparators[5] = {'-', '-', 'T', ':', ':'};
  int read = 0;
  for (; read < 5; ++read) {
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(p, &end, 10);
    if (end == p) break;
    if (errno == ERANGE || value > INT_MAX || value < INT_MIN) return -1;
    fields[read] = value;
    p = end;
    if (*p != kSeparators[read]) {
      ++read;
      break;
    }
    ++p;
  }
  if (read == 5) {
    char* end = nullptr;
    const float value = CStrToF(p, &end);
    if (end != p) second = value;
  }
  if (!std::isfinite(second) || second > INT_MAX || second < INT_MIN) return -1;
  const long long year = fields[0] - 1900;
  const long long month = fields[1] - 1;
  if (year > INT_MAX || year < INT_MIN || month < INT_MIN) return -1;
  std::tm time{};
  time.tm_year = static_cast<int>(year);
  time.tm_mon = static_cast<int>(month);
  time.tm_mday = static_cast<int>(fields[2]);
  time.tm_hour = static_cast<int>(fields[3]);
  time.tm_min = static_cast<int>(fields[4]);
  time.tm_sec = static_cast<int>(second);
  errno = 0;
  const time_t seconds = timegm(&time);
  if (seconds == static_cast<time_t>(-1) && errno != 0) return -1;
  return static_cast<int64_t>(seconds);
}

}  // namespace tav
