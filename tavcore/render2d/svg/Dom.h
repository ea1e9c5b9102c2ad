#pragma once
// A small XML document: elements with their attributes in document order and text nodes, read with
// expat. No external entity, external DTD or network access; nodes live in one arena, so neither
// building nor freeing a deep document recurses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bh2d::svg {

class Dom {
 public:
  enum class Type { Element, Text };
  struct Node {
    Type type = Type::Element;
    std::string name;  // element name; the text of a text node
    std::vector<std::pair<std::string, std::string>> attributes;
    const Node* parent = nullptr;
    const Node* firstChild = nullptr;
    const Node* nextSibling = nullptr;
    const Node* previousSibling = nullptr;
  };
  using Path = std::vector<const Node*>;

  Dom() = default;
  Dom(const Dom&) = delete;
  Dom& operator=(const Dom&) = delete;

  // The root element, or null when the bytes are not a well-formed document.
  const Node* build(const char* data, size_t size);
  const Node* getRootNode() const { return root_; }

  static const std::string& getName(const Node* node) { return node->name; }
  static Type getType(const Node* node) { return node->type; }
  // The attribute's value, or null when the element has none of that name.
  static const std::string* findAttr(const Node* node, const char* name);
  // With a name, only elements of that name count.
  static const Node* getFirstChild(const Node* node, const char* name = nullptr);
  static const Node* getNextSibling(const Node* node, const char* name = nullptr);

 private:
  friend struct DomBuilder;
  Node* NewNode();
  std::vector<std::vector<Node>> blocks_;
  size_t used_ = 0;
  const Node* root_ = nullptr;
};

}  // namespace bh2d::svg
