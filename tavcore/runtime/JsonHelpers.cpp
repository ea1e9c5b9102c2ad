#include "tavcore/runtime/JsonHelpers.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

#include "tavcore/runtime/Uuid.h"

namespace tav {
namespace {

const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const size_t length = std::strlen(name);
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
    if (it->name.GetStringLength() == length && std::memcmp(it->name.GetString(), name, length) == 0)
      return &it->value;
  return nullptr;
}

// The first member of that name, when its kind matches; the output is untouched otherwise.
template <typename T, typename Get>
bool ReadMember(const rapidjson::Value& object, const char* name, T& out, bool (rapidjson::Value::*is)() const,
                Get get) {
  const rapidjson::Value* v = FindMember(object, name);
  if (v == nullptr || !(v->*is)()) return false;
  out = (v->*get)();
  return true;
}

}  // namespace

std::string JsonToString(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer(nullptr, 256);
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

bool JsonNestingWithin(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool JsonParse(std::string_view text, rapidjson::Document& document, std::string* why) {
  if (!JsonNestingWithin(text)) {
    document.SetNull();
    if (why) *why = "nested deeper than " + std::to_string(kJsonDepthLimit) + " levels";
    return false;
  }
  document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (!document.HasParseError()) return true;
  if (why)
    *why = std::string(rapidjson::GetParseError_En(document.GetParseError())) + " at offset " +
           std::to_string(document.GetErrorOffset());
  return false;
}

bool JsonGetCString(const rapidjson::Value& object, const char* name, const char*& out) {
  return ReadMember(object, name, out, &rapidjson::Value::IsString, &rapidjson::Value::GetString);
}

bool JsonGetString(const rapidjson::Value& object, const char* name, std::string& out) {
  const char* text = nullptr;
  if (!JsonGetCString(object, name, text)) return false;
  out = text;  // up to the first NUL, as the other readers of these texts see them
  return true;
}

bool JsonGetUUID(const rapidjson::Value& object, const char* name, TavUUID& out) {
  const char* text = nullptr;
  if (!JsonGetCString(object, name, text)) return false;
  return uuid::FromCString(text, &out);
}

bool JsonGetBool(const rapidjson::Value& object, const char* name, bool& out) {
  return ReadMember(object, name, out, &rapidjson::Value::IsBool, &rapidjson::Value::GetBool);
}

bool JsonGetInt(const rapidjson::Value& object, const char* name, int& out) {
  return ReadMember(object, name, out, &rapidjson::Value::IsInt, &rapidjson::Value::GetInt);
}

bool JsonGetUint(const rapidjson::Value& object, const char* name, unsigned& out) {
  return ReadMember(object, name, out, &rapidjson::Value::IsUint, &rapidjson::Value::GetUint);
}

bool JsonGetFloat(const rapidjson::Value& object, const char* name, float& out) {
  double value = 0;
  if (!ReadMember(object, name, value, &rapidjson::Value::IsDouble, &rapidjson::Value::GetDouble)) return false;
  out = static_cast<float>(value);
  return true;
}

}  // namespace tav
