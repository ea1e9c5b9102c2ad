// render: a scene of texture objects drawn at one render time, written as PNG. A scene is a JSON
// file:
//
//   {"canvas": [W, H], "time": t, "out": "frame.png",
//    "objects": [{"image": "picture.png", "box": [x, y, w, h], "scale": 0-4, "anchor": 0-8,
//                 "flip": 0-3, "rotation": degrees, "custom": [x, y, w, h], "customRotation": degrees,
//                 "opacity": 1, "in": {"transition": "dissolve", "duration": 1, "start": 0},
//                 "out": {"transition": "dissolve", "duration": 1, "at": 3},
//                 "effects": [{"file": "GaussianBlur.bhfx", "values": [3]}]}]}
//
// Objects are drawn in order through their transitions (the effect folder's definitions; the
// default transition when none is named). Several scene files may be given; each writes its own
// "out" (relative paths are taken from the scene file's folder).
#include <rapidjson/document.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "CliCommand.h"
#include "CliGL.h"
#include "CliPicture.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/gfx/image/zePNGDecompress.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

namespace fs = std::filesystem;

// The effect library of the GLSL folder on its own device, the owner of the scene's objects.
class SceneRenderer : public zeBasicRenderer {
 public:
  SceneRenderer(const fs::path& folder, zeGLContextObj* context) {
    installPath = folder;
    device.reset(zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(folder, 64, 64, context));
    if (!device) throw std::runtime_error("could not make an OpenGL device");
    LoadAllTX();
    LoadAllFX();
  }
  zeBHFX* CreateTX(const zeTransition* record) override {
    zeBHFX* fx = record ? GetTX(record->renderId, true) : nullptr;
    if (fx) fx->FromPublic(*record);
    return fx;
  }
  zeBHFX* LoadPrivateFX(std::string_view name) override { return Load(name); }
  zeBHFX* Load(std::string_view name) {
    std::unique_ptr<zeBHFX> fx(zeBHFX::Alloc(device.get(), __FILE__, __LINE__));
    if (!fx || fx->Load(installPath / std::string(name)) != 0) return nullptr;
    return fx.release();
  }
  zeGfxDevice* Device() const { return device.get(); }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

float Number(const rapidjson::Value& object, const char* name, float fallback) {
  auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetFloat() : fallback;
}

// Four numbers of a member, or false when it is missing.
bool Four(const rapidjson::Value& object, const char* name, float out[4]) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return false;
  if (!it->value.IsArray() || it->value.Size() != 4) throw CliUsageError(std::string(name) + " takes four numbers");
  for (int i = 0; i < 4; ++i) {
    if (!it->value[i].IsNumber()) throw CliUsageError(std::string(name) + " takes four numbers");
    out[i] = it->value[i].GetFloat();
  }
  return true;
}

// A PNG as straight-alpha BGRA rows, top row first.
std::vector<uint8_t> LoadPicture(const fs::path& path, int* width, int* height) {
  const std::string bytes = ReadFile(path);
  int rowBytes = 0, kind = 0;
  uint8_t* decoded = zePNGDecompress::Decompress(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<int>(bytes.size()), width, height, &rowBytes, &kind,
                                                 nullptr);
  if (!decoded) throw std::runtime_error(path.string() + " is not an 8-bit RGB or RGBA PNG");
  const int channels = kind == zePNGDecompress::kPixelsRGBA ? 4 : 3;
  std::vector<uint8_t> bgra(static_cast<size_t>(*width) * *height * 4);
  for (int y = 0; y < *height; ++y) {
    for (int x = 0; x < *width; ++x) {
      const uint8_t* s = decoded + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * channels;
      uint8_t* d = &bgra[(static_cast<size_t>(y) * *width + x) * 4];
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = channels == 4 ? s[3] : 255;
    }
  }
  std::free(decoded);
  return bgra;
}

std::unique_ptr<zeTexObj> MakeObject(SceneRenderer& renderer, const rapidjson::Value& spec, const fs::path& folder,
                                     int canvasW, int canvasH) {
  auto image = spec.FindMember("image");
  if (image == spec.MemberEnd() || !image->value.IsString()) throw CliUsageError("an object needs an \"image\"");
  int w = 0, h = 0;
  const std::vector<uint8_t> pixels = LoadPicture(folder / image->value.GetString(), &w, &h);
  float box[4] = {0, 0, static_cast<float>(canvasW), static_cast<float>(canvasH)};
  Four(spec, "box", box);
  auto object = std::make_unique<zeTexObj>(renderer.Device());
  // Pictures arrive top row first; the engine keeps them bottom row first.
  object->Create(pixels.data(), static_cast<int>(box[0]), static_cast<int>(box[1]), static_cast<int>(box[2]),
                 static_cast<int>(box[3]), Number(spec, "rotation", 0), w, h, 1);
  object->SetBaseSize(canvasW, canvasH);
  object->scaleMode = static_cast<int>(Number(spec, "scale", 3));
  object->SetPositionMode(static_cast<int>(Number(spec, "anchor", 4)));
  object->ChangeFlipMode(static_cast<int>(Number(spec, "flip", 0)));
  float custom[4];
  if (Four(spec, "custom", custom)) {
    const zeRect<float> rect{custom[0], custom[1], custom[2], custom[3]};
    object->SetCustomScale(&rect, Number(spec, "customRotation", 0));
  }
  object->SetOpacity(Number(spec, "opacity", 1));
  object->SetOwner(&renderer);
  auto transition = [&](const char* member, zeBHFX** slot) -> const rapidjson::Value* {
    auto it = spec.FindMember(member);
    if (it == spec.MemberEnd()) return nullptr;
    if (!it->value.IsObject()) throw CliUsageError(std::string(member) + " is an object");
    auto name = it->value.FindMember("transition");
    *slot = renderer.GetTX(name != it->value.MemberEnd() && name->value.IsString() ? name->value.GetString()
                                                                                    : zeTexObj::kDefaultTransition,
                           true);
    if (*slot) (*slot)->SetTransitionDuration(Number(it->value, "duration", 0));
    return &it->value;
  };
  const rapidjson::Value* in = transition("in", &object->m_TransIn);
  const rapidjson::Value* out = transition("out", &object->m_TransOut);
  object->TriggerIn(in ? Number(*in, "start", 0) : 0.0);
  if (out) object->TriggerOut(Number(*out, "at", 0), false, std::nullopt);
  auto effects = spec.FindMember("effects");
  if (effects != spec.MemberEnd() && effects->value.IsArray()) {
    for (const auto& effect : effects->value.GetArray()) {
      auto file = effect.FindMember("file");
      if (file == effect.MemberEnd() || !file->value.IsString()) throw CliUsageError("an effect needs a \"file\"");
      std::unique_ptr<zeBHFX> fx(renderer.Load(file->value.GetString()));
      if (!fx || !fx->definition) throw std::runtime_error(std::string("cannot load ") + file->value.GetString());
      auto values = effect.FindMember("values");
      if (values != effect.MemberEnd() && values->value.IsArray()) {
        for (rapidjson::SizeType i = 0; i < values->value.Size() && i < fx->definition->variables.size(); ++i)
          fx->definition->variables[i].value[0] = values->value[i].GetFloat();
      }
      object->AddFX(fx.get(), 0);
    }
  }
  return object;
}

void RenderScene(SceneRenderer& renderer, const fs::path& scenePath) {
  rapidjson::Document scene;
  const std::string text = ReadFile(scenePath);
  scene.Parse(text.data(), text.size());
  if (scene.HasParseError() || !scene.IsObject()) throw CliUsageError(scenePath.string() + " is not a JSON object");
  const fs::path folder = scenePath.parent_path();
  auto canvas = scene.FindMember("canvas");
  if (canvas == scene.MemberEnd() || !canvas->value.IsArray() || canvas->value.Size() != 2 ||
      !canvas->value[0].IsInt() || !canvas->value[1].IsInt() || canvas->value[0].GetInt() <= 0 ||
      canvas->value[1].GetInt() <= 0)
    throw CliUsageError("\"canvas\" is [width, height]");
  const int W = canvas->value[0].GetInt(), H = canvas->value[1].GetInt();
  auto outMember = scene.FindMember("out");
  if (outMember == scene.MemberEnd() || !outMember->value.IsString()) throw CliUsageError("\"out\" names the PNG");
  const fs::path out = folder / outMember->value.GetString();
  const double time = Number(scene, "time", 0);
  std::vector<std::unique_ptr<zeTexObj>> objects;
  auto list = scene.FindMember("objects");
  if (list != scene.MemberEnd() && list->value.IsArray()) {
    for (const auto& spec : list->value.GetArray()) objects.push_back(MakeObject(renderer, spec, folder, W, H));
  }
  zeGfxDevice* device = renderer.Device();
  renderTextureDesc record;
  record.desc.width = W;
  record.desc.height = H;
  record.desc.pitch = W * 4;
  record.desc.size = record.desc.pitch * H;
  record.desc.format = record.desc.uploadFormat = texturePixelFormatRGBA;
  record.desc.access = textureAccessRenderTarget;
  record.desc.canCache = 0;
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device, &record, __FILE__, __LINE__));
  if (!target) throw std::runtime_error("no render target");
  for (auto& object : objects) {
    object->RenderSetup(time, 0);
    object->PreRender(time, 0);
  }
  static const float kClear[4] = {0, 0, 0, 0};
  if (!target->BeginTargetIndex(0, kClear, true, 0, "Scene")) throw std::runtime_error("cannot draw into the target");
  for (auto& object : objects) object->Render(time, 0);
  target->EndTarget(true);
  zeTexture* texture = target->GetTexture(0);
  const uint8_t* bgra = texture->ReadLock();
  if (!bgra) throw std::runtime_error("the frame could not be read back");
  // The target's rows run bottom up.
  std::vector<uint8_t> rgba(static_cast<size_t>(W) * H * 4);
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = bgra + static_cast<size_t>(H - 1 - y) * W * 4;
    uint8_t* d = &rgba[static_cast<size_t>(y) * W * 4];
    for (int x = 0; x < W; ++x, s += 4, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
  }
  texture->ReadUnlock();
  WritePng(out.string(), rgba.data(), W, H, PngRows::kPremultipliedRGBA);
  for (auto& object : objects) object->ReleaseGfxResources();
  std::printf("%s %dx%d objects %zu\n", out.string().c_str(), W, H, objects.size());
}

int RunRender(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const std::vector<std::string> scenes = args.Positional(1, 4096);
  CliGL gl(glslDir);
  SceneRenderer renderer(glslDir, gl.context());
  for (const std::string& scene : scenes) RenderScene(renderer, scene);
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(render, "render", "<scene.json>... [--glsl-dir DIR]",
               "draws a scene of texture objects at one render time and writes it as PNG", RunRender);
