#pragma once
// Folds the CSS of an SVG document (style elements, style-sheet links under svg elements and the
// sheets they import) into the "style" attributes of the elements the rules select, and writes the
// document back as XML text for a renderer that reads style attributes only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavcore/render2d/svg/Css.h"
#include "tavcore/render2d/svg/Dom.h"

namespace bh2d::svg {

// Where a document's referenced files come from.
class ResourceProvider {
 public:
  virtual ~ResourceProvider() = default;
  // The bytes of `name` (relative to `path` when not empty); nothing when it cannot be read.
  virtual std::optional<std::string> load(std::string_view path, std::string_view name) const = 0;
};

// Files of one folder: the folder joined with the name.
class FolderResourceProvider final : public ResourceProvider {
 public:
  explicit FolderResourceProvider(std::string folder) : folder_(std::move(folder)) {}
  std::optional<std::string> load(std::string_view path, std::string_view name) const override;

 private:
  std::string folder_;
};

using RuleList = std::vector<css::Rule>;

// Sheets imported inside each other beyond this depth are failed loads.
constexpr int kMaxImportDepth = 16;
// Elements nested deeper than this fail the document.
constexpr size_t kMaxElementDepth = 1000;

// The rewritten document, or an empty text when it cannot be read or any sheet of it fails.
std::string InlineStyles(std::string_view document, std::shared_ptr<const ResourceProvider> resources);

// The sheet names being read, outermost first: a name already among them is a failed load.
using ImportChain = std::vector<std::string>;

bool WriteNode(const ResourceProvider& resources, const Dom& dom, Dom::Path& path, RuleList& rules,
               std::string& output);
bool ParseStyleSheet(const ResourceProvider& resources, std::string_view text, RuleList& rules,
                     ImportChain* chain = nullptr);
std::string ComputeStyle(const Dom& dom, const Dom::Path& path, const RuleList& rules);
std::string_view Trim(std::string_view text);

// An "@import" statement at the start of `text`: the sheet name and the length of the statement up to
// and including its ";". Nothing when the text does not start with one.
struct ImportStatement {
  std::string name;
  size_t length = 0;
};
std::optional<ImportStatement> MatchImport(std::string_view text);

}  // namespace bh2d::svg
