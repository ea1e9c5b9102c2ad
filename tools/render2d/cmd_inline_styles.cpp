// render2d inline-styles: an SVG file with its style sheets folded into style attributes, as the
// SVG image hands it to the renderer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Command.h"
#include "tavcore/render2d/svg/StyleInliner.h"

namespace render2d_tool {
namespace {

int RunInlineStyles(const Arguments& args) {
  if (args.positional.size() != 1) throw UsageError("one SVG file");
  const std::filesystem::path file = args.positional[0];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "render2d inline-styles: cannot read %s\n", file.c_str());
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  const std::string text =
      bh2d::svg::InlineStyles(bytes, std::make_shared<bh2d::svg::FolderResourceProvider>(folder));
  if (text.empty()) {
    std::fprintf(stderr, "render2d inline-styles: %s is not a readable SVG or one of its style sheets fails\n",
                 file.c_str());
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

RENDER2D_COMMAND(inline_styles, "inline-styles", "FILE.svg (prints the rewritten SVG)", RunInlineStyles);

}  // namespace render2d_tool
