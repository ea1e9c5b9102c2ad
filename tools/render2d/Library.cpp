// The renderer the drawing commands share.
#include <filesystem>

#include "Command.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/FontLibrary.h"

namespace render2d_tool {

std::unique_ptr<bh2d::IBH2D> MakeLibrary(const Arguments& args, bool withTextEngine) {
  auto it = args.options.find("--fonts");
  const std::filesystem::path fonts =
      it != args.options.end() ? it->second : "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";
  if (withTextEngine) {
    // Text laid out by the text engine, whose fonts the core loads at start-up.
    bhtext::FontLibrary::Initialize<bhtext::AvailableFonts>(fonts);
    bhtext::FontLibrary::Instance();
  }
  bh2d::CreateInfo info;
  info.fontsFolder = fonts.u16string();
  return std::unique_ptr<bh2d::IBH2D>(bh2d::Create(info));
}

}  // namespace render2d_tool
