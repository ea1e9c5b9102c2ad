#pragma once
// The text of one slide element as render layers: glyph fills, strokes, shadow casters, colour
// glyphs, decorations and highlights sorted by fill kind and build step, built once per text
// change and drawn layer by layer.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bh2d.pb.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/raster/Canvas.h"
#include "tavcore/text/layout/ArrangedText.h"

namespace bh2d::renderer {

class TextRenderer {
 public:
  enum BuildType : int32_t { kNone = 0, kBullet = 1, kUnderline = 2 };

  struct DrawOptions {
    // 1: no highlights, cells, glyph shadows, strokes, fills, colour glyphs, strikethroughs;
    // 2: no underlines; 4: no highlights, cells, strokes or fills drawn in 2D; 8: no fills
    // composed by the engine.
    int32_t flags = 0;
    std::optional<raster::Paint> fillPaint;
    std::optional<raster::Paint> strokePaint;
    std::optional<raster::Paint> underlinePaint;
    std::optional<raster::Paint> strikethroughPaint;
    bool drawShadows = true;
    bool drawText = true;
    bool drawStrokes = true;
    bool drawDecorations = true;
    std::optional<raster::Paint> maskPaint;
    bool anchorMaskPaint = true;
    int32_t layerIndex = 0;
  };

  struct StrokeEntry {
    raster::Paint paint;
    raster::Path path;
    bool eraseFill = false;
  };
  struct StrokeShadow {
    raster::Paint paint;
    raster::Path path;
    bool eraseFill = false;
  };
  struct FillShadow {
    bhtext::TextFillPtr fill;
    bhtext::Rect fillBounds;
    raster::Path path;
  };
  using ShadowShape = std::variant<StrokeShadow, FillShadow>;
  struct FillEntry {
    bhtext::TextFillPtr fill;
    bhtext::Rect fillBounds;
    raster::Path path;
  };
  struct ImageEntry {
    std::shared_ptr<raster::Image> image;
    raster::Rect destination;
  };
  struct RectEntry {
    raster::Paint paint;
    raster::Rect rect;
  };
  struct LayerContent {
    std::vector<StrokeEntry> strokes;
    std::vector<ShadowShape> shadowShapes;
    std::vector<raster::Rect> underlineShadows;
    std::vector<raster::Rect> strikethroughShadows;
    std::vector<FillEntry> fills;
    std::vector<ImageEntry> bitmapGlyphs;
    std::vector<RectEntry> underlines;
    std::vector<RectEntry> strikethroughs;
    std::vector<RectEntry> highlights;
    bool empty() const;
  };

  explicit TextRenderer(IBH2DInternal* library) : library_(library) {}

  void SetArrangedText(std::shared_ptr<bhtext::ArrangedText> text, BuildType buildType, bool scrolling);
  const std::vector<bh::data::RenderLayer>& GetLayers() const { return layers_; }
  const std::vector<LayerContent>& GetContents() const { return contents_; }
  const std::shared_ptr<bhtext::ArrangedText>& GetArrangedText() const { return text_; }
  // Leaves the canvas's save state and matrix as it found them.
  void Draw(raster::Canvas& canvas, const DrawOptions& options);
  void Reset();

  // The document shadow's offset (angle 0 right, 90 up) and blur; none when it is off.
  struct ShadowGeometry {
    float dx = 0, dy = 0, radius = 0;
  };
  std::optional<ShadowGeometry> DocumentShadow() const;

  raster::Paint MakeFillPaint(const bhtext::TextFillPtr& fill, const bhtext::Rect& bounds, bool forDecoration);

 private:
  enum class Piece { Fill, Shadow, Highlight };
  size_t GetLayer(int32_t build, const bhtext::TextFillPtr& fill, Piece piece, bool buildOut = false,
                  int32_t buildOutIndex = 0);
  bh::data::RenderLayer MakeRenderLayer(const bhtext::TextFillPtr& fill);
  void AddCharacter(const bhtext::Character& c, int32_t build, bool shadows);
  void AddDecoration(bool underline, const raster::Rect& rect, const raster::Paint& paint,
                     const bhtext::TextFillPtr& fill, bool shadowFlag, int32_t build, bool buildOut,
                     int32_t buildOutIndex);
  void AddPlaceholderLayers();
  void FinishLayers();
  raster::Paint MakeMaskPaint(bool punch, const bhtext::Rect& bounds) const;

  void DrawLayer(raster::Canvas& canvas);
  void DrawHighlights(raster::Canvas& canvas, const LayerContent& c);
  void DrawShadowOf(raster::Canvas& canvas, const std::function<void(raster::Canvas&)>& casters);
  void DrawStrokes(raster::Canvas& canvas, const LayerContent& c);
  void DrawFills(raster::Canvas& canvas, const LayerContent& c, int32_t flags);
  void DrawDecorations(raster::Canvas& canvas, const std::vector<RectEntry>& entries,
                       const std::optional<raster::Paint>& paint);
  void DrawCells(raster::Canvas& canvas, bool borders);

  IBH2DInternal* library_;
  std::shared_ptr<bhtext::ArrangedText> text_;
  bool scrolling_ = false;
  BuildType buildType_ = kNone;
  DrawOptions options_;
  std::vector<bh::data::RenderLayer> layers_;
  std::vector<LayerContent> contents_;
  // Build state.
  int32_t currentBuild_ = 0;
  bool previousShadow_ = true;
  std::unordered_map<const bhtext::TextFillBase*, bh::data::RenderLayer> layerOfFill_;
  // One picture per colour glyph of the text being laid out, however often it occurs: a box of a
  // few thousand emoji held a copy of the strike's bitmap for each (70 KB apiece at 109 px).
  std::unordered_map<const bhtext::Glyph*, std::shared_ptr<raster::Image>> glyphImages_;
};

// Equal paints draw the same: every field, shaders by identity.
bool PaintsEqual(const raster::Paint& a, const raster::Paint& b);
// A shader that draws `inner` moved by `matrix` (applied after the inner shader's own).
std::shared_ptr<raster::Shader> WithLocalMatrix(std::shared_ptr<raster::Shader> inner, const raster::Matrix& matrix);

}  // namespace bh2d::renderer
