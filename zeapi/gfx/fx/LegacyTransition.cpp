#include "zeapi/public/LegacyTransition.h"

namespace Legacy {
namespace {

constexpr std::string_view kFallback = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";

struct Range {
  int32_t first, last;
  std::string_view id;
};

constexpr Range kIds[] = {
    {0, 0, "EC52A828-AD85-4602-B70C-1DEE7C904DB6"},       {1000, 1000, "EC52A828-AD85-4602-B70C-1DEE7C904DB6"},
    {1, 1, "CD545FC3-70FA-4120-8A48-29EFE903BD10"},       {2, 2, "82DE5438-1851-4011-929C-D59A292D9C79"},
    {5, 5, "82DE5438-1851-4011-929C-D59A292D9C79"},       {3, 3, "DAA798F1-359A-46C3-AEC6-5C3DFE93635A"},
    {4, 4, "6E087942-135D-4239-9093-98AD4BA86274"},       {6, 6, "47A0842A-E064-4282-854A-27224E48D7B0"},
    {1006, 1006, "47A0842A-E064-4282-854A-27224E48D7B0"}, {7, 7, "01E95287-E84D-4638-9E28-18C8735ABE47"},
    {301, 301, "01E95287-E84D-4638-9E28-18C8735ABE47"},   {8, 8, "F694B97E-2C1C-4888-B6AE-0619617A16CF"},
    {1008, 1008, "F694B97E-2C1C-4888-B6AE-0619617A16CF"}, {9, 9, "ADF02083-C3B8-4A47-BC9A-BA57A887C404"},
    {91, 99, "ADF02083-C3B8-4A47-BC9A-BA57A887C404"},     {100, 109, "928B442C-4912-42F6-B526-60921E0F0D40"},
    {110, 117, "7084A71F-C12C-4EEA-8D90-A2D30FB0B256"},   {1110, 1117, "7084A71F-C12C-4EEA-8D90-A2D30FB0B256"},
    {120, 127, "31B698F6-500B-4097-B209-C6F811A99A7C"},   {130, 133, "B400F82E-CF9D-4700-89FD-F3889DAA06C5"},
    {200, 203, "B400F82E-CF9D-4700-89FD-F3889DAA06C5"},   {140, 147, "3EA3BC78-9A06-480D-8E6E-3A51A47BD0D6"},
    {300, 300, "C2123A39-357E-4626-9257-783AF40918FC"},   {302, 302, "802181F9-E290-4FA9-A9ED-06CAA2306A12"},
    {303, 303, "E4D84DA7-E8E3-43B5-820E-8D883416D355"},   {304, 304, "C30699D4-3249-4B51-A809-191662294ED0"},
    {1304, 1304, "C30699D4-3249-4B51-A809-191662294ED0"}, {310, 310, "5584E51F-5C92-47B5-9B65-3C2540C1F20C"},
    {311, 311, "F1475C78-329A-4897-B5C0-266C6433CCCC"},   {1311, 1311, "F1475C78-329A-4897-B5C0-266C6433CCCC"},
    {312, 312, "2CB0361E-5E77-4E7F-AEDB-EA6673F743EF"},   {313, 313, "5717B340-8ED9-457C-A6EE-74A8D2679E43"},
    {314, 314, "9BE0AB3A-9239-4976-BA34-417EADB27995"},   {315, 315, "F6AF1CC0-F049-40DC-926E-8CA350C2909D"},
    {316, 316, "DF2C1B6C-5B62-49A1-B72E-C80CB3C0CA75"},   {317, 317, "39030834-E94F-417E-A8B4-4870C9C7D413"},
    {318, 318, "E4650E1F-B42E-4492-9824-BE4D8E27E833"},   {320, 320, "DF000B14-0F80-4A8B-86A5-903564032437"},
    {330, 330, "72091328-AA13-4312-86FD-D54A5FC10A9C"},   {331, 331, "0540598C-5CED-4F80-AB0E-3566FEA85BCF"},
    {332, 332, "1EC1B05C-4E79-460C-9429-4129D9094E73"},   {400, 400, "E958E7B0-E5C2-4C10-9B22-D1FE4FEA1E49"},
    {401, 401, "2B855B65-6ABC-4F65-8198-A19A5EF97821"},
};

// Direction value per old number; numbers not listed carry no direction.
struct Direction {
  float value;
  int32_t numbers[8];
};

constexpr Direction kDirections[] = {
    {0.0f, {91, 101, 110, 120, 140, 1110, -1, -1}},    {1.0f, {92, 102, 111, 121, 133, 141, 203, 1111}},
    {2.0f, {93, 103, 112, 122, 142, 1112, -1, -1}},    {3.0f, {94, 104, 113, 123, 130, 143, 201, 1113}},
    {4.0f, {9, 95, 100, 105, -1, -1, -1, -1}},         {5.0f, {96, 106, 114, 124, 131, 144, 200, 1114}},
    {6.0f, {97, 107, 115, 125, 145, 1115, -1, -1}},    {7.0f, {98, 108, 116, 126, 132, 146, 202, 1116}},
    {8.0f, {99, 109, 117, 127, 147, 1117, -1, -1}},
};

}  // namespace

std::string_view Transition::TransitionID() const {
  for (const Range& range : kIds) {
    if (transitionType >= range.first && transitionType <= range.last) return range.id;
  }
  return kFallback;
}

float Transition::Duration() const {
  return transitionType == 10 || transitionType == 4095 ? 0.0f : transitionDuration;
}

std::vector<zeFXVarType> Transition::Variables() const {
  if (transitionType < 0) return {};
  for (const Direction& direction : kDirections) {
    for (int32_t number : direction.numbers) {
      if (number != transitionType) continue;
      zeFXVarType variable;
      variable.type = 3;
      variable.value[0] = direction.value;
      return {variable};
    }
  }
  return {};
}

zeTransition Transition::ToTransition() const {
  zeTransition record;
  record.renderId = std::string(TransitionID());
  record.duration = Duration();
  record.motionEnabled = motionEnabled != 0;
  record.motionSpeed = motionSpeed;
  record.variables = Variables();
  return record;
}

}  // namespace Legacy
