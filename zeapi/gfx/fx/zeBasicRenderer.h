#pragma once
// The base of the engine's renderers (the compositor and the thumbnail renderer): the renderer's
// device and its effect library, every definition of its resource folder held as one loaded
// instance. Library instances are never drawn; callers get clones.
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "zeapi/gfx/fx/zeBHFX.h"

class zeBasicRenderer {
 public:
  zeBasicRenderer() = default;
  virtual ~zeBasicRenderer();
  zeBasicRenderer(const zeBasicRenderer&) = delete;
  zeBasicRenderer& operator=(const zeBasicRenderer&) = delete;

  // A new transition instance for the record (the library's clone), or null.
  virtual zeBHFX* CreateTX(const zeTransition* record) = 0;
  // A new instance of a private definition ("BlurHelper.bhgs") from the resource folder, or null.
  virtual zeBHFX* LoadPrivateFX(std::string_view fileName) = 0;
  // The render time of the frame being drawn, in seconds; 0 for a renderer without a frame clock.
  virtual double GetRenderTime() const { return 0.0; }
  // Stops and removes the rendering of a target preview that the renderer handed out (handles
  // count from 1).
  virtual void RemoveTargetPreview(int /*handle*/) {}

  // A clone of the transition whose uuid (else shader name) is `id`; the first transition for an
  // empty id; null when nothing matches.
  zeBHFX* GetTX(std::string_view id) const;
  // As above; when nothing matches and `fallback` is set, a clone of the first transition.
  zeBHFX* GetTX(std::string_view id, bool fallback) const;

  const std::vector<std::unique_ptr<zeBHFX>>& Effects() const { return effects; }
  const std::vector<std::unique_ptr<zeBHFX>>& Transitions() const { return transitions; }
  const std::vector<std::unique_ptr<zeBHFX>>& BackgroundEffects() const { return backgroundEffects; }

 protected:
  // Adds every "*.bhfx" file of the resource folder to `effects` or `backgroundEffects`.
  void LoadAllFX();
  // Replaces `transitions` with the "*.bhtx" files of the resource folder, when it holds any.
  void LoadAllTX();

  std::filesystem::path installPath;
  std::vector<std::unique_ptr<zeBHFX>> effects;
  std::vector<std::unique_ptr<zeBHFX>> transitions;
  std::unique_ptr<zeGfxDevice> device;
  std::vector<std::unique_ptr<zeBHFX>> backgroundEffects;
};
