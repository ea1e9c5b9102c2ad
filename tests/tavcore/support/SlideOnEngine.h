#pragma once
// For tests that drive the engine library itself on llvmpipe: a bounded wait, the red-rectangle
// slide they show, and the sidebar preview a host without windows reads through RenderPreview,
// compared with what ImageMagick draws.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavCore.pb.h"
#include "tavworkspace.pb.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Uuid.h"
#include "tests/support/Command.h"
#include "tests/support/ScratchDir.h"
#include "zeapi/facade/zeBHRender.h"
#include "tests/support/ViewLastWord.h"
#include "zeapi/output/zeHostFrameSink.h"

namespace tav::test {

// Bounded: llvmpipe starts and draws at its own pace.
inline bool Within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// The 2D renderer on OpenGL, registered for the controllers that look it up.
inline bool StartBH2D(std::shared_ptr<rendering::BH2DController>& bh2d) {
  bh2d::CreateInfo library;
  library.renderEngineType = bh2d::kRenderEngineOpenGL;
  bh2d = std::make_shared<rendering::BH2DController>(library);
  if (bh2d->OnStartup(nullptr, "") != 0) return false;
  InterfaceRegistry::Current().Set<rendering::BH2DController>(bh2d);
  return true;
}

inline constexpr const char* kScreenUuid = "6d3c0f7e-1b2a-4c5d-8e9f-0000000000e0";

// Display settings with one 1920x1080 audience screen whose output is of no known kind (no window).
inline bh::data::TavimoWorkspace OneScreenWorkspace() {
  bh::data::TavimoWorkspace workspace;
  auto* screen = workspace.add_tav_screens();
  screen->set_name("Main Screen");
  screen->set_screen_type(bh::data::TavimoScreen::SCREEN_TYPE_AUDIENCE);
  screen->mutable_uuid()->set_string(kScreenUuid);
  auto* physical = screen->mutable_arrangement_single()->add_screens();
  physical->mutable_bounds()->mutable_size()->set_width(1920);
  physical->mutable_bounds()->mutable_size()->set_height(1080);
  physical->mutable_subscreen_unit_rect()->mutable_size()->set_width(1);
  physical->mutable_subscreen_unit_rect()->mutable_size()->set_height(1);
  physical->mutable_output_display()->set_render_id("test-output");
  physical->mutable_output_display()->mutable_mode()->set_width(1920);
  physical->mutable_output_display()->mutable_mode()->set_height(1080);
  return workspace;
}

// An audience look in which the one screen shows the presentation's background media.
inline bh::data::TavAudienceLook BackgroundMediaLook() {
  bh::data::TavAudienceLook look;
  auto* screenLook = look.add_screen_looks();
  screenLook->mutable_tav_screen_uuid()->set_string(kScreenUuid);
  screenLook->set_presentation_background_enabled(true);
  return look;
}

// A document video of a local file, played once at rate 1 from `in` to `out` seconds.
inline bh::data::Media VideoOfFile(const std::string& uuid, const std::string& path, double in, double out) {
  bh::data::Media media;
  media.mutable_uuid()->set_string(uuid);
  media.mutable_url()->set_absolute_string("file://" + path);
  media.mutable_url()->set_platform(bh::data::URL::PLATFORM_MACOS);
  auto* transport = media.mutable_video()->mutable_transport();
  transport->set_in_point(in);
  transport->set_out_point(out);
  transport->set_play_rate(1.0);
  return media;
}

// The 2D renderer and the engine library under a render engine controller that was handed the
// engine (mode 3), running as once a workspace is applied.
struct EngineOnLlvmpipe {
  // False when something did not start; Stop is due either way.
  bool Start(const char* glslDir) {
    if (!StartBH2D(bh2d)) return false;
    zeRenderCreateOptions options;
    options.installPath = glslDir;
    options.renderAPI = 0;
    options.blendGroups = false;
    engine = std::make_unique<zeBHRender>(options);
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;
    info.engineObject = static_cast<IBHRender*>(engine.get());
    if (render->OnStartup(&info, glslDir) != 0) return false;
    engine->Restart();
    engine->SetNumLayers(static_cast<int>(rendering::LayerMap::kLayerCount));
    return Within(std::chrono::seconds(20), [&] { return engine->IsRunning(); });
  }
  // The faces the trigger engine finds.
  void RegisterFaces() {
    auto& registry = InterfaceRegistry::Current();
    registry.Set<rendering::IRenderer>(render);
    registry.Set<rendering::IRenderFactory>(render);
    registry.Set<rendering::IRenderAccess>(render);
  }
  // What the sidebar preview shows: the whole 1920x1080 picture.
  void ShowWholePictureInSidebar() {
    zeTarget whole{};
    whole.srcRect[2] = whole.rect[2] = whole.srcSize[0] = 1920;
    whole.srcRect[3] = whole.rect[3] = whole.srcSize[1] = 1080;
    whole.scale = whole.opacity = 1.0f;
    engine->SetSidebarPreviewTarget(whole);
  }
  // Once the display settings of OneScreenWorkspace are on air: the sidebar shows their screen.
  bool ShowTheScreenInSidebar() {
    TavUUID screen{};
    return uuid::FromCString(kScreenUuid, &screen) && render->SetSidebarPreviewScreenID(screen) == 0;
  }
  void Stop() {
    render->OnShutdown();
    engine.reset();
    if (bh2d) bh2d->OnShutdown();
  }

  std::shared_ptr<rendering::BH2DController> bh2d;
  std::unique_ptr<zeBHRender> engine;
  std::shared_ptr<rendering::RenderEngineController> render = std::make_shared<rendering::RenderEngineController>();
};

// The 2D renderer and a render engine controller that makes its own engine (mode 2), as for a host
// that draws its previews itself.
struct OwnEngineOnLlvmpipe {
  // False when something did not start; Stop is due either way.
  bool Start(const char* libraryDir) {
    if (!StartBH2D(bh2d)) return false;
    TavCoreInstanceCreateInfo info{};
    info.mode = 2;
    if (render->OnStartup(&info, libraryDir) != 0) return false;
    // Generous: llvmpipe on a loaded machine restarts slowly.
    render->SetStartWait(
        [](const std::function<bool()>& running) { return Within(std::chrono::seconds(60), running); });
    return true;
  }
  void Stop() {
    render->OnShutdown();
    if (bh2d) bh2d->OnShutdown();
  }

  std::shared_ptr<rendering::BH2DController> bh2d;
  std::shared_ptr<rendering::RenderEngineController> render =
      std::make_shared<rendering::RenderEngineController>();
};

inline constexpr const char* kRedSlideUuid = "6d3c0f7e-1b2a-4c5d-8e9f-000000000001";

// One #FF0000 rectangle of 1152x648 at (384,216) on a 1920x1080 slide.
inline bh::data::Slide RedRectangleSlide() {
  bh::data::Slide slide;
  slide.mutable_uuid()->set_string(kRedSlideUuid);
  slide.mutable_size()->set_width(1920);
  slide.mutable_size()->set_height(1080);
  auto* element = slide.add_elements()->mutable_element();
  element->mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-000000000002");
  element->set_opacity(1.0);
  element->mutable_bounds()->mutable_origin()->set_x(384);
  element->mutable_bounds()->mutable_origin()->set_y(216);
  element->mutable_bounds()->mutable_size()->set_width(1152);
  element->mutable_bounds()->mutable_size()->set_height(648);
  element->mutable_path()->set_closed(true);
  element->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
  element->mutable_fill()->set_enable(true);
  element->mutable_fill()->mutable_color()->set_red(1.0f);
  element->mutable_fill()->mutable_color()->set_alpha(1.0f);
  return slide;
}

// The host's side of a sidebar view: the record the view draws into and the picture RenderPreview
// copies out. `preview` is the host's call (location, record, width, height).
class SidebarPicture {
 public:
  static constexpr int kWidth = 720, kHeight = 405;
  using Preview = std::function<void(void* record, int width, int height)>;

  explicit SidebarPicture(Preview preview) : preview_(std::move(preview)) {
    sink_.width = kWidth, sink_.height = kHeight, sink_.stride = kWidth * 4;
    sink_.pixels = window_.data();
    sink_.user = &heard_;
    sink_.frameWritten = [](void* user, const zeHostFrameSink* told) {
      static_cast<tavtest::ViewLastWord*>(user)->Heard(told);
    };
  }
  // The window goes once a view that drew into it has had its last word (the engine's end gives it).
  ~SidebarPicture() {
    if (heard_.Frames() > 0) heard_.WaitForLastWord();
  }
  SidebarPicture(const SidebarPicture&) = delete;
  SidebarPicture& operator=(const SidebarPicture&) = delete;

  // What the host hands over as the view's window.
  zeHostFrameSink* Window() { return &sink_; }
  int Frames() const { return heard_.Frames(); }

  // BGRA rows from the top, as the host receives them.
  std::vector<uint8_t> Take() const {
    std::vector<uint8_t> bgra(kWidth * kHeight * 4);
    zeHostFrameSink target;
    target.width = kWidth, target.height = kHeight, target.pixels = bgra.data();
    preview_(&target, kWidth, kHeight);
    return bgra;
  }
  // The middle pixel as 0xRRGGBB.
  static uint32_t Middle(const std::vector<uint8_t>& bgra) {
    const size_t at = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
    return uint32_t{bgra[at + 2]} << 16 | uint32_t{bgra[at + 1]} << 8 | bgra[at];
  }
  // Waits for a picture whose middle pixel is `rgb`; empty if none came in time.
  std::vector<uint8_t> WaitForMiddle(uint32_t rgb, std::chrono::seconds limit) const {
    std::vector<uint8_t> picture;
    if (!Within(limit, [&] { return Middle(picture = Take()) == rgb; })) return {};
    return picture;
  }

  // Mean absolute difference from a picture ImageMagick draws from `draw` (convert arguments after
  // the canvas), in levels of 255; negative when ImageMagick could not compare.
  static double DifferenceFrom(const std::vector<uint8_t>& bgra, const std::string& draw) {
    const std::string compared = CompareWith(bgra, draw, "-metric MAE", " | sed 's/.*(//; s/)//'");
    try {
      return std::stod(compared) * 255.0;
    } catch (...) {
      return -1;
    }
  }
  // How many pixels differ by more than `fuzz` (ImageMagick's AE); negative when it could not compare.
  static long PixelsDifferingFrom(const std::vector<uint8_t>& bgra, const std::string& draw, const std::string& fuzz) {
    const std::string compared = CompareWith(bgra, draw, "-metric AE -fuzz " + fuzz, "");
    try {
      return std::stol(compared);
    } catch (...) {
      return -1;
    }
  }

 private:
  // ImageMagick's compare of the picture with its own drawing; what it printed, after `filter`.
  static std::string CompareWith(const std::vector<uint8_t>& bgra, const std::string& draw, const std::string& metric,
                                 const std::string& filter) {
    tavtest::ScratchDir dir;
    const std::string raw = (dir / "preview.bgra").string(), png = (dir / "preview.png").string();
    const std::string expected = (dir / "expected.png").string();
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(bgra.data()), static_cast<std::streamsize>(bgra.size()));
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    if (tavtest::RunCommand("convert -size " + size + " -depth 8 bgra:" + raw + " -alpha off " + png).exit_code != 0 ||
        tavtest::RunCommand("convert -size " + size + " xc:black " + draw + " " + expected).exit_code != 0)
      return "";
    return tavtest::RunCommand("compare " + metric + " " + expected + " " + png + " null: 2>&1" + filter).output;
  }

  Preview preview_;
  std::vector<uint8_t> window_ = std::vector<uint8_t>(kWidth * kHeight * 4);
  zeHostFrameSink sink_;
  tavtest::ViewLastWord heard_;
};

// OneScreenWorkspace on air with its background media look, shown in a sidebar view of `sidebar` that
// has drawn its first frame (the caller checks `Frames`); the view, or null.
inline void* ShowTheScreenInASidebarView(EngineOnLlvmpipe& on, SidebarPicture& sidebar) {
  on.render->ApplyWorkspace(OneScreenWorkspace());
  const bh::data::TavAudienceLook look = BackgroundMediaLook();
  on.render->SetAudienceLook(&look);
  if (!on.ShowTheScreenInSidebar()) return nullptr;
  void* view = on.render->CreateRenderView(0, sidebar.Window(), nullptr);
  if (view) Within(std::chrono::seconds(20), [&] { return sidebar.Frames() > 0; });
  return view;
}

}  // namespace tav::test
