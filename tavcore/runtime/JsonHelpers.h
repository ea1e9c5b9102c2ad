#pragma once
// Thin helpers over RapidJSON shared by the core's JSON users.
#include <rapidjson/document.h>

#include <string>
#include <string_view>

#include "tavcore/TavCoreTypes.h"

namespace tav {

std::string JsonToString(const rapidjson::Value& value);

// Texts from outside nest no deeper than this: the parser's memory, and every walk of the document
// after it (copies, writers), grows with the depth.
inline constexpr size_t kJsonDepthLimit = 512;
// Whether no array or object of the text (strings skipped) lies deeper than `limit`.
bool JsonNestingWithin(std::string_view text, size_t limit = kJsonDepthLimit);
// Parses without recursion and refuses a text nested deeper than kJsonDepthLimit (the document is then
// null). On failure `why`, when given, says what was wrong, for a log line.
bool JsonParse(std::string_view text, rapidjson::Document& document, std::string* why = nullptr);

// Each reads the first member of that name; false (output untouched) when absent or of another kind.
bool JsonGetCString(const rapidjson::Value& object, const char* name, const char*& out);
bool JsonGetString(const rapidjson::Value& object, const char* name, std::string& out);
bool JsonGetUUID(const rapidjson::Value& object, const char* name, TavUUID& out);  // zeroed on a bad text
bool JsonGetBool(const rapidjson::Value& object, const char* name, bool& out);
bool JsonGetInt(const rapidjson::Value& object, const char* name, int& out);
bool JsonGetUint(const rapidjson::Value& object, const char* name, unsigned& out);
bool JsonGetFloat(const rapidjson::Value& object, const char* name, float& out);

}  // namespace tav
