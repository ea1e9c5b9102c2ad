#pragma once
// The selector subset of SVG style sheets: types, universal, classes, ids, attribute tests,
// structural pseudo-classes and the four combinators; parsed from sheet text and matched against a
// node path of a Dom (ancestors from the path, siblings from the document).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavcore/render2d/svg/Dom.h"

namespace bh2d::css {

using Dom = svg::Dom;
using NodePath = svg::Dom::Path;

// A node path as the matchers read it: a prefix of a path, its last node possibly replaced by a
// sibling, without copying.
class PathView {
 public:
  PathView(const NodePath& path)
      : nodes_(path.data()), size_(path.size()), last_(path.empty() ? nullptr : path.back()) {}
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Dom::Node* operator[](size_t i) const { return i + 1 == size_ ? last_ : nodes_[i]; }
  const Dom::Node* back() const { return last_; }
  PathView Prefix(size_t size) const {
    return PathView(nodes_, size, size == size_ ? last_ : nodes_[size - 1]);
  }
  PathView WithLast(const Dom::Node* node) const { return PathView(nodes_, size_, node); }

 private:
  PathView(const Dom::Node* const* nodes, size_t size, const Dom::Node* last)
      : nodes_(nodes), size_(size), last_(last) {}
  const Dom::Node* const* nodes_;
  size_t size_;
  const Dom::Node* last_;
};

enum class Combinator : int32_t { Descendant = 0, Child = 1, NextSibling = 2, SubsequentSibling = 3 };

enum class AttributeMatch : int32_t {
  Exists = 0,
  Contains = 1,
  Word = 2,
  Equals = 3,
  DashMatch = 4,
  Prefix = 5,
  Suffix = 6,
};

// ids, classes (class names, attribute tests and pseudo-classes), types, universals. All zero:
// no match.
struct Specificity {
  std::array<int32_t, 4> counts{0, 0, 0, 0};

  bool IsZero() const { return counts == std::array<int32_t, 4>{0, 0, 0, 0}; }
  explicit operator bool() const { return !IsZero(); }
  Specificity operator+(const Specificity& other) const;
  auto operator<=>(const Specificity&) const = default;
};

struct AttributeSelector {
  AttributeMatch match = AttributeMatch::Exists;
  std::string name;
  std::string value;

  bool Match(const Dom& dom, PathView path) const;
  bool operator==(const AttributeSelector&) const = default;
};

enum class PseudoClassKind : int32_t { Empty = 0, First = 1, Last = 2, Only = 3, Nth = 4, NthLast = 5 };

struct PseudoClass {
  PseudoClassKind kind = PseudoClassKind::Empty;
  bool ofType = false;
  // The nth pseudo-classes' An+B: the positions step * k + offset for k = 0, 1, 2...
  int32_t step = 0;
  int32_t offset = 0;

  bool Match(const Dom& dom, PathView path) const;
  // Whether a position among the counted siblings, from 1, is one of the argument's.
  bool IsNth(int64_t position) const;
  bool operator==(const PseudoClass&) const = default;
};

struct CompoundSelector {
  std::string type;  // empty: none given; "*": universal
  std::vector<std::string> classNames;
  std::vector<std::string> ids;  // each must be the element's id; each counts in the specificity
  std::vector<AttributeSelector> attributes;
  std::vector<PseudoClass> pseudoClasses;

  Specificity Match(const Dom& dom, PathView path) const;
};

struct Selector {
  std::vector<CompoundSelector> compounds;
  std::vector<Combinator> combinators;  // one fewer than compounds

  Specificity Match(const Dom& dom, PathView path) const;
};

struct Rule {
  std::vector<Selector> selectors;
  std::string declarations;

  Specificity Match(const Dom& dom, PathView path) const;
};

using Cursor = const char*;

// Stands where a comment parted two characters that would otherwise run into one name or number
// ("svg/**/rect"): no part of a selector, and a space in declarations.
constexpr char kTokenBreak = '\x01';

// Moves over space, tab, line feed, vertical tab, form feed and carriage return; false at the end.
bool SkipWhitespace(Cursor& cursor, Cursor end);
// Where a scan of sheet text stops: the first of `stops` outside quotes and outside blocks nested in
// what is scanned, or the end. A block opened inside ("{", "[" or "(") runs to its own closing bracket,
// as CSS reads blocks.
Cursor ScanTo(Cursor at, Cursor end, std::string_view stops);
std::optional<std::vector<Selector>> ParseSelectorList(Cursor& cursor, Cursor end);
std::optional<Selector> ParseSelector(Cursor& cursor, Cursor end);
std::optional<CompoundSelector> ParseCompoundSelector(Cursor& cursor, Cursor end);
// The text between the square brackets.
std::optional<AttributeSelector> ParseAttributeSelector(std::string_view text);
std::optional<PseudoClass> ParsePseudoClass(std::string_view name, std::optional<std::string_view> argument);
// The word as a whole word of the text, in any letter case; anything but a letter, digit or
// underscore separates words. The word is compared literally: no character of it is special.
bool ContainsWord(std::string_view text, std::string_view word);

}  // namespace bh2d::css
