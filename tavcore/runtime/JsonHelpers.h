#pragma once
// Thin helpers over RapidJSON shared by the core's JSON users.
#include <rapidjson/document.h>

#include <string>

#include "tavcore/TavCoreTypes.h"

namespace tav {

std::string JsonToString(const rapidjson::Value& value);
bool JsonParse(const std::string& text, rapidjson::Document& document);

// Each reads the first member of that name; false (output untouched) when absent or of another kind.
bool JsonGetCString(const rapidjson::Value& object, const char* name, const char*& out);
bool JsonGetString(const rapidjson::Value& object, const char* name, std::string& out);
bool JsonGetUUID(const rapidjson::Value& object, const char* name, TavUUID& out);  // zeroed on a bad text
bool JsonGetBool(const rapidjson::Value& object, const char* name, bool& out);
bool JsonGetInt(const rapidjson::Value& object, const char* name, int& out);
bool JsonGetUint(const rapidjson::Value& object, const char* name, unsigned& out);
bool JsonGetFloat(const rapidjson::Value& object, const char* name, float& out);

}  // namespace tav
