#include "zeapi/compositor/driver/zeSnapScene.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/image/zePNGDecompress.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

namespace fs = std::filesystem;
using Value = rapidjson::Value;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw zeSnapSceneError("cannot open " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Number(const Value& object, const char* name, double fallback) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return fallback;
  if (!it->value.IsNumber()) throw zeSnapSceneError(std::string("\"") + name + "\" is a number");
  return it->value.GetDouble();
}

// n numbers of a member into out; false when the member is missing.
bool Numbers(const Value& object, const char* name, size_t n, double* out) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return false;
  if (!it->value.IsArray() || it->value.Size() != n)
    throw zeSnapSceneError(std::string("\"") + name + "\" takes " + std::to_string(n) + " numbers");
  for (rapidjson::SizeType i = 0; i < n; ++i) {
    if (!it->value[i].IsNumber()) throw zeSnapSceneError(std::string("\"") + name + "\" takes numbers");
    out[i] = it->value[i].GetDouble();
  }
  return true;
}

zeRect<float> Rect(const Value& object, const char* name, zeRect<float> fallback) {
  double v[4];
  if (!Numbers(object, name, 4, v)) return fallback;
  if (v[2] <= 0 || v[3] <= 0) throw zeSnapSceneError(std::string("\"") + name + "\" needs a positive size");
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])};
}

void Size(const Value& object, const char* name, int* width, int* height) {
  double v[2];
  if (!Numbers(object, name, 2, v)) return;
  if (v[0] < 1 || v[1] < 1 || v[0] > 16384 || v[1] > 16384)
    throw zeSnapSceneError(std::string("\"") + name + "\" is [width, height] of 1 to 16384");
  *width = static_cast<int>(v[0]), *height = static_cast<int>(v[1]);
}

void LoadPicture(const fs::path& path, zeSnapScene::Layer& layer) {
  const std::string bytes = ReadFile(path);
  int rowBytes = 0, kind = 0;
  uint8_t* decoded = zePNGDecompress::Decompress(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<int>(bytes.size()), &layer.width, &layer.height,
                                                 &rowBytes, &kind, nullptr);
  if (!decoded) throw zeSnapSceneError(path.string() + " is not an 8-bit RGB or RGBA PNG");
  const int channels = kind == zePNGDecompress::kPixelsRGBA ? 4 : 3;
  layer.bgra.resize(static_cast<size_t>(layer.width) * layer.height * 4);
  for (int y = 0; y < layer.height; ++y) {
    for (int x = 0; x < layer.width; ++x) {
      const uint8_t* s = decoded + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * channels;
      uint8_t* d = &layer.bgra[(static_cast<size_t>(y) * layer.width + x) * 4];
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = channels == 4 ? s[3] : 255;
    }
  }
  std::free(decoded);
}

// A screen's background, corner pinning, levels and edge blending.
void ScreenLook(const Value& spec, zeSnapScene::Screen& screen) {
  double v[8];
  if (Numbers(spec, "background", 4, v)) {
    for (int i = 0; i < 4; ++i) screen.background[i] = static_cast<float>(v[i] / 255.0);
  }
  if (Numbers(spec, "corners", 8, v)) {
    screen.cornerPin = true;
    for (int i = 0; i < 8; ++i) screen.corners[i] = static_cast<float>(v[i]);
  }
  if (Numbers(spec, "levels", 7, v)) {
    for (int i = 0; i < 7; ++i) screen.levels[i] = static_cast<float>(v[i]);
  }
  auto blend = spec.FindMember("edgeBlend");
  if (blend == spec.MemberEnd()) return;
  if (!blend->value.IsObject()) throw zeSnapSceneError("\"edgeBlend\" is an object");
  screen.edgeBlend = true;
  screen.blackLevel = static_cast<float>(Number(blend->value, "black", 0));
  const char* sides[4] = {"right", "left", "top", "bottom"};
  for (int side = 0; side < 4; ++side) {
    if (!Numbers(blend->value, sides[side], 4, v)) continue;
    for (int i = 0; i < 4; ++i) screen.edges[side][i] = static_cast<float>(v[i]);
  }
}

}  // namespace

zeSnapScene zeSnapScene::Load(const fs::path& file) { return Parse(ReadFile(file), file.parent_path()); }

zeSnapScene zeSnapScene::Parse(const std::string& json, const fs::path& folder) {
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) throw zeSnapSceneError("the scene is not a JSON object");
  zeSnapScene scene;
  Size(doc, "size", &scene.width, &scene.height);
  scene.frames = static_cast<int>(Number(doc, "frames", 1));
  if (scene.frames < 1) throw zeSnapSceneError("\"frames\" is at least 1");
  if (auto it = doc.FindMember("blendGroups"); it != doc.MemberEnd()) {
    if (!it->value.IsBool()) throw zeSnapSceneError("\"blendGroups\" is true or false");
    scene.blendGroups = it->value.GetBool();
  }
  const zeRect<float> whole{0, 0, static_cast<float>(scene.width), static_cast<float>(scene.height)};
  if (auto it = doc.FindMember("layers"); it != doc.MemberEnd()) {
    if (!it->value.IsArray()) throw zeSnapSceneError("\"layers\" is a list");
    for (const Value& spec : it->value.GetArray()) {
      if (!spec.IsObject()) throw zeSnapSceneError("a layer is an object");
      Layer layer;
      double colour[4];
      if (auto image = spec.FindMember("image"); image != spec.MemberEnd()) {
        if (!image->value.IsString()) throw zeSnapSceneError("\"image\" names a PNG");
        LoadPicture(folder / image->value.GetString(), layer);
      } else if (Numbers(spec, "colour", 4, colour)) {
        // A few texels of one colour: sampled anywhere, it gives exactly that colour.
        layer.width = layer.height = 4;
        const uint32_t bgra = static_cast<uint32_t>(colour[2]) | static_cast<uint32_t>(colour[1]) << 8 |
                              static_cast<uint32_t>(colour[0]) << 16 | static_cast<uint32_t>(colour[3]) << 24;
        layer.bgra.resize(64);
        for (size_t i = 0; i < 64; i += 4) std::memcpy(&layer.bgra[i], &bgra, 4);
      } else {
        throw zeSnapSceneError("a layer needs an \"image\" or a \"colour\"");
      }
      layer.rect = Rect(spec, "rect", whole);
      layer.rotation = Number(spec, "rotation", 0);
      layer.opacity = static_cast<float>(Number(spec, "opacity", 1));
      layer.blendMode = static_cast<int32_t>(Number(spec, "blend", 0));
      scene.layers.push_back(std::move(layer));
    }
  }
  if (auto it = doc.FindMember("displays"); it != doc.MemberEnd()) {
    if (!it->value.IsArray()) throw zeSnapSceneError("\"displays\" is a list");
    for (const Value& spec : it->value.GetArray()) {
      if (!spec.IsObject()) throw zeSnapSceneError("a display is an object");
      Display display;
      auto name = spec.FindMember("name");
      display.name = name != spec.MemberEnd() && name->value.IsString()
                         ? name->value.GetString()
                         : "D" + std::to_string(scene.displays.size());
      display.width = scene.width, display.height = scene.height;
      Size(spec, "size", &display.width, &display.height);
      const zeRect<float> full{0, 0, static_cast<float>(display.width), static_cast<float>(display.height)};
      if (auto screens = spec.FindMember("screens"); screens != spec.MemberEnd()) {
        if (!screens->value.IsArray()) throw zeSnapSceneError("\"screens\" is a list");
        for (const Value& s : screens->value.GetArray()) {
          if (!s.IsObject()) throw zeSnapSceneError("a screen is an object");
          Screen screen;
          screen.workspace = Rect(s, "workspace", whole);
          screen.rect = Rect(s, "rect", full);
          screen.rotation = Number(s, "rotation", 0);
          ScreenLook(s, screen);
          display.screens.push_back(screen);
        }
      } else {
        Screen screen;
        screen.workspace = whole, screen.rect = full;
        display.screens.push_back(screen);
      }
      scene.displays.push_back(std::move(display));
    }
  } else {
    Screen screen;
    screen.workspace = screen.rect = whole;
    scene.displays.push_back({"D0", scene.width, scene.height, {screen}});
  }
  return scene;
}

bool zeSnapScene::Apply(zeTexObjRenderer& renderer, const std::vector<zeBaseOutput*>& outputs, int readyMs) const {
  renderer.SetOutputsBegin(static_cast<int>(outputs.size()));
  for (size_t d = 0; d < outputs.size(); ++d) {
    renderer.SetOutput(static_cast<int>(d), static_cast<int>(d), outputs[d], 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone,
                       {});
  }
  renderer.SetOutputsEnd();
  renderer.Restart();
  std::vector<_displayProps> displayList(displays.size());
  std::vector<_screenProps> screenList;
  for (size_t d = 0; d < displays.size(); ++d) {
    std::strncpy(displayList[d].name, displays[d].name.c_str(), sizeof(displayList[d].name) - 1);
    displayList[d].width = displays[d].width;
    displayList[d].height = displays[d].height;
    for (const Screen& s : displays[d].screens) {
      _screenProps& screen = screenList.emplace_back();
      std::strncpy(screen.name, displays[d].name.c_str(), sizeof(screen.name) - 1);
      screen.rect = s.rect;
      screen.workspaceRect = s.workspace;
      screen.rotation = s.rotation;
      screen.pivot[0] = s.workspace.left + s.workspace.right / 2;
      screen.pivot[1] = s.workspace.top + s.workspace.bottom / 2;
      std::snprintf(screen.identifier, sizeof(screen.identifier), "%s.%zu", displays[d].name.c_str(),
                    screenList.size() - 1);
      screen.backgroundColor = {s.background[0], s.background[1], s.background[2], s.background[3]};
      screen.currentColor = screen.backgroundColor;
      screen.isCornerPin = s.cornerPin;
      std::copy(std::begin(s.corners), std::end(s.corners), screen.cornerPoints);
      screen.colorLevels = {static_cast<int32_t>(s.levels[0]), s.levels[1], s.levels[2], s.levels[3],
                            s.levels[4],                       s.levels[5], s.levels[6]};
      screen.isEdgeBlend = s.edgeBlend;
      screen.blackLevel = s.blackLevel;
      for (int side = 0; side < 4; ++side) {
        const float* e = s.edges[side];
        screen.blendEdges[side] = {e[0] > 0, static_cast<int32_t>(e[2]), e[1], e[0], e[3]};
      }
    }
  }
  renderer.SetDisplays(static_cast<int>(displayList.size()), displayList.data());
  renderer.SetScreens(static_cast<int>(screenList.size()), screenList.data(), static_cast<int>(screenList.size()));
  const int count = static_cast<int>(layers.size());
  renderer.SetNumLayers(std::max(count, 1));
  for (int i = 0; i < count; ++i) {
    const Layer& layer = layers[static_cast<size_t>(i)];
    _targetProps target;
    target.rect = layer.rect;
    target.rotation = layer.rotation;
    target.pivot[0] = layer.rect.left + layer.rect.right / 2;
    target.pivot[1] = layer.rect.top + layer.rect.bottom / 2;
    target.srcRect = {0, 0, 100, 100};
    target.srcSize[0] = target.srcSize[1] = 100;
    target.opacity = layer.opacity;
    target.blendMode = layer.blendMode;
    renderer.SetLayerTargets(i, {target});
  }
  const size_t before = renderer.Stage().ReadyObjectCount();
  for (int i = 0; i < count; ++i) {
    const Layer& layer = layers[static_cast<size_t>(i)];
    auto* object = new zeTexObj(renderer.GfxDevice());
    object->Create(layer.bgra.data(), 0, 0, layer.width, layer.height, 0.0f, layer.width, layer.height, 0);
    // Stretched over the target, as a scaled overlay would be.
    object->scaleMode = 3;
    object->TriggerIn(renderer.GetTime());
    renderer.AddToLayer(i, 0, object);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyMs);
  while (renderer.Stage().ReadyObjectCount() < before + layers.size()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}
