#include "tavcore/rendering/ScreenRecords.h"

#include <cstdio>

#include "color.pb.h"
#include "graphicsData.pb.h"
#include "screens.pb.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavscreen.pb.h"

namespace rendering {

namespace {

std::string Limited(const std::string& text, size_t bytes) { return text.substr(0, bytes - 1); }

void FillSide(EdgeBlendSide* side, const bh::data::EdgeBlend_Screen& from) {
  side->active = true;
  side->curve = EdgeBlendModeFromProto(from.mode());
  side->radius = static_cast<float>(from.radius());
  side->intensity = static_cast<float>(from.intensity());
  side->gamma = static_cast<float>(from.gamma());
}

// FNV-1a over the text and the repeat, from a given basis: two bases make the 16 bytes.
uint64_t NameHash(uint64_t basis, const std::string& text, int32_t repeat) {
  uint64_t hash = basis;
  const auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3ull; };
  for (const char c : text) mix(static_cast<unsigned char>(c));
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>(static_cast<uint32_t>(repeat) >> shift));
  return hash;
}

}  // namespace

TavUUID ScreenName(const bh::data::UUID& identifier, int32_t repeat) {
  TavUUID name{};
  if (tav::uuid::FromMessage(identifier, &name)) return name;
  const uint64_t halves[2] = {NameHash(0xcbf29ce484222325ull, identifier.string(), repeat),
                              NameHash(0x84222325cbf29ce4ull, identifier.string(), repeat)};
  for (int i = 0; i < 16; ++i) name.bytes[i] = static_cast<uint8_t>(halves[i / 8] >> (8 * (i % 8)));
  // Version 8 (made by its own rule) and the variant of RFC 9562, in the text's byte order.
  const std::string text = tav::uuid::ToString(name);
  std::string marked = text;
  marked[14] = '8';
  marked[19] = "89ab"[std::string("0123456789abcdef").find(text[19]) % 4];
  (void)tav::uuid::FromString(marked, &name);
  return name;
}

void ColorFromProto(zeCOLOR* out, const bh::data::Color& color) {
  *out = {color.red(), color.green(), color.blue(), color.alpha()};
}

void CornerPinFromProto(CornerPin* out, bool enabled, const bh::data::CornerValues& corners, float width,
                        float height) {
  out->enabled = enabled;
  float* c = out->corners;
  c[0] = -static_cast<float>(corners.top_left().x());
  c[1] = -static_cast<float>(corners.top_left().y());
  c[2] = static_cast<float>(corners.top_right().x() + width);
  c[3] = -static_cast<float>(corners.top_right().y());
  c[4] = -static_cast<float>(corners.bottom_left().x());
  c[5] = static_cast<float>(corners.bottom_left().y() + height);
  c[6] = static_cast<float>(corners.bottom_right().x() + width);
  c[7] = static_cast<float>(corners.bottom_right().y() + height);
}

void ColorAdjustmentFromProto(ColorAdjustment* out, bool colorEnabled,
                              const bh::data::Screen_ColorAdjustment& adjustment, bool keyOutput, bool straightFill) {
  out->active = colorEnabled || keyOutput || straightFill;
  out->red = static_cast<float>(adjustment.red_level());
  out->green = static_cast<float>(adjustment.green_level());
  out->blue = static_cast<float>(adjustment.blue_level());
  out->straightFill = straightFill ? 1.0f : 0.0f;
  out->blackLevel = keyOutput ? 1.0f : static_cast<float>(adjustment.black_level());
  out->gamma = static_cast<float>(adjustment.gamma());
  out->brightness = static_cast<float>(adjustment.brightness());
  out->contrast = static_cast<float>(adjustment.contrast());
}

void EdgeBlendFromProto(EdgeBlend* out, const bh::data::Screen& screen, const bh::data::TavimoScreen& workspaceScreen) {
  out->enabled = true;
  out->blackLevel = static_cast<float>(screen.blend_compensation().black_level());
  if (!workspaceScreen.has_arrangement_edge_blend()) return;
  for (const auto& blend : workspaceScreen.arrangement_edge_blend().edge_blends()) {
    const bh::data::EdgeBlend_Screen* sides[4] = {&blend.left_screen(), &blend.right_screen(), &blend.top_screen(),
                                                  &blend.bottom_screen()};
    for (int i = 0; i < 4; ++i) {
      if (tav::uuid::Equals(screen.uuid(), sides[i]->uuid())) {
        FillSide(&out->sides[i], *sides[i]);
        break;
      }
    }
  }
}

int32_t EdgeBlendModeFromProto(int mode) {
  if (mode >= bh::data::EdgeBlend::MODE_LINEAR && mode <= bh::data::EdgeBlend::MODE_QUADRATIC) return mode;
  tav::ReportHandledException("unexpected value for mode");
  return 0;
}

int32_t AlphaKeyModeFromProto(int mode, bool keyed) {
  if (keyed) return 0;
  if (mode == bh::data::Screen_AlphaSettings::MODE_STRAIGHT) return 2;
  if (mode == bh::data::Screen_AlphaSettings::MODE_PREMULTIPLIED) return 1;
  return 0;
}

std::shared_ptr<IDisplayDeviceProps> DisplayDevicePropsFromProto(const bh::data::OutputDisplay& display,
                                                                 bool alphaEnabled) {
  if (!alphaEnabled || !display.has_blackmagic()) return nullptr;
  auto props = std::make_shared<DecklinkDisplayProps>();
  props->keyMode = display.blackmagic().key_mode() != 0 ? 1 : 0;
  props->blend = static_cast<float>(display.blackmagic().blend_value());
  return props;
}

const google::protobuf::RepeatedPtrField<bh::data::Screen>* PhysicalScreens(const bh::data::TavimoScreen& screen,
                                                                            Arrangement* arrangement) {
  switch (screen.Arrangement_case()) {
    case bh::data::TavimoScreen::kArrangementSingle:
      if (arrangement) *arrangement = Arrangement::Single;
      return &screen.arrangement_single().screens();
    case bh::data::TavimoScreen::kArrangementCombined:
      if (arrangement) *arrangement = Arrangement::Combined;
      return &screen.arrangement_combined().screens();
    case bh::data::TavimoScreen::kArrangementEdgeBlend:
      if (arrangement) *arrangement = Arrangement::EdgeBlend;
      return &screen.arrangement_edge_blend().screens();
    default:
      return nullptr;
  }
}

int32_t OutputTypeFromProto(int type) { return type >= 1 && type <= 5 ? type : 0; }

void AddArrangementScreen(Arrangement arrangement, const bh::data::Screen& screen,
                          const bh::data::OutputDisplay& display, const bh::data::Graphics_Rect& unitRect,
                          bool alphaDevice, bool keyPass, ScreenBuild* build, ScreenLayouts* layouts) {
  const int32_t type = OutputTypeFromProto(display.type());
  if (type == 0) return;
  int32_t slot = 0;
  while (slot < static_cast<int32_t>(layouts->displays.size()) && layouts->displays[slot].renderId != display.render_id()) {
    ++slot;
  }
  if (slot == static_cast<int32_t>(layouts->displays.size())) {
    if (slot == ScreenLayouts::kMaxOutputs) return;
    layouts->outputs.emplace_back();
    layouts->displays.emplace_back();
  }
  OutputRecord& output = layouts->outputs[slot];
  output.renderId = display.render_id();
  output.type = type;
  output.name = display.name();
  output.width = static_cast<int32_t>(display.mode().width());
  output.height = static_cast<int32_t>(display.mode().height());
  output.refreshRate = display.mode().refresh_rate();
  output.interlaced = display.mode().interlaced();

  const auto alphaMode = screen.alpha_settings().mode();
  DisplayRecord& record = layouts->displays[slot];
  record.renderId = Limited(display.render_id(), 256);
  record.deviceProps = DisplayDevicePropsFromProto(display, alphaMode != bh::data::Screen_AlphaSettings::MODE_DISABLED);
  record.rect[0] = 0;
  record.rect[1] = 0;
  record.rect[2] = static_cast<float>(output.width);
  record.rect[3] = static_cast<float>(output.height);
  record.modeIndex = static_cast<int32_t>(display.modeindex());
  record.width = output.width;
  record.height = output.height;

  if (static_cast<int32_t>(layouts->layouts.size()) == ScreenLayouts::kMaxLayouts) return;
  const int32_t m = static_cast<int32_t>(layouts->layouts.size());
  ScreenLayout& layout = layouts->layouts.emplace_back();
  const bh::data::TavimoScreen& workspaceScreen = *build->screen;
  layout.renderId = Limited(display.render_id(), 256);
  layout.alphaKeyMode = AlphaKeyModeFromProto(alphaMode, alphaDevice);
  const double w = output.width, h = output.height;
  const auto& origin = unitRect.origin();
  const auto& size = unitRect.size();
  layout.outputRect[0] = static_cast<float>(origin.x() * w);
  layout.outputRect[1] = static_cast<float>(h - size.height() * h - origin.y() * h);
  layout.outputRect[2] = static_cast<float>(size.width() * w);
  layout.outputRect[3] = static_cast<float>(size.height() * h);
  layout.size[0] = layout.outputRect[2];
  layout.size[1] = layout.outputRect[3];
  layout.color = {0.667f, 0.667f, 0.667f, 1.0f};
  if (workspaceScreen.background_color_enabled()) ColorFromProto(&layout.background, workspaceScreen.background_color());
  CornerPinFromProto(&layout.cornerPin, screen.corner_pinning_enabled(),
                     screen.corner_pinning_enabled() ? screen.corner_values() : bh::data::CornerValues::default_instance(),
                     layout.size[0], layout.size[1]);
  const bool straight = alphaDevice && !keyPass && alphaMode == bh::data::Screen_AlphaSettings::MODE_STRAIGHT;
  ColorAdjustmentFromProto(&layout.colorAdjustment, screen.color_enabled(),
                           screen.color_enabled() ? screen.color_adjustment()
                                                  : bh::data::Screen_ColorAdjustment::default_instance(),
                           keyPass, straight);
  build->outputs.push_back(slot);
  const bool stageMask = arrangement == Arrangement::Single && build->stage;
  (stageMask ? layouts->stageOutputs : layouts->audienceOutputs) |= 1u << slot;
  if (m == 0) {
    layout.name = Limited(workspaceScreen.name(), 64);
  } else {
    char name[64];
    std::snprintf(name, sizeof name, "%s - %d", workspaceScreen.name().c_str(), m);
    layout.name = name;
  }
  if (arrangement == Arrangement::EdgeBlend) {
    layout.hasEdgeBlend = true;
    EdgeBlendFromProto(&layout.edgeBlend, screen, workspaceScreen);
  }
  const float w0 = static_cast<float>(build->firstWidth), h0 = static_cast<float>(build->firstHeight);
  const float bx = static_cast<float>(screen.bounds().origin().x());
  const float by = static_cast<float>(screen.bounds().origin().y());
  const float bh = static_cast<float>(screen.bounds().size().height());
  float* canvas = layout.canvasRect;
  switch (arrangement) {
    case Arrangement::Single:
      canvas[0] = build->offset, canvas[1] = by;
      break;
    case Arrangement::Combined:
      canvas[0] = build->offset + bx;
      canvas[1] = h0 * static_cast<float>(workspaceScreen.arrangement_combined().rows()) - bh - by;
      break;
    case Arrangement::EdgeBlend:
      canvas[0] = build->offset + bx, canvas[1] = by;
      break;
  }
  canvas[2] = w0, canvas[3] = h0;
  // The engine finds the screen by this text (its colour, its previews), as the installed screen's UUID
  // writes it: a host's own spelling (upper case, braces) would find nothing there.
  layout.screenId = tav::uuid::ToString(build->uuid);
}

void AddWorkspaceScreen(ScreenBuild* build, ScreenLayouts* layouts) {
  Arrangement arrangement = Arrangement::Single;
  const auto* screens = PhysicalScreens(*build->screen, &arrangement);
  if (!screens || screens->empty()) return;
  build->firstWidth = screens->Get(0).bounds().size().width();
  build->firstHeight = screens->Get(0).bounds().size().height();
  build->stage = build->screen->screen_type() == bh::data::TavimoScreen::SCREEN_TYPE_STAGE;
  for (const bh::data::Screen& screen : *screens) {
    const auto& alpha = screen.alpha_settings();
    const bool keyed = (alpha.mode() == bh::data::Screen_AlphaSettings::MODE_PREMULTIPLIED ||
                        alpha.mode() == bh::data::Screen_AlphaSettings::MODE_STRAIGHT) &&
                       alpha.alpha_device().has_display();
    AddArrangementScreen(arrangement, screen, screen.output_display(), screen.subscreen_unit_rect(), keyed, false,
                         build, layouts);
    if (keyed) {
      AddArrangementScreen(arrangement, screen, alpha.alpha_device().display(),
                           alpha.alpha_device().subscreen_unit_rect(), true, true, build, layouts);
    }
  }
}

}  // namespace rendering
