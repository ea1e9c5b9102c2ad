#pragma once
// Cuts RTF text into a tree of groups, control-word tokens, text runs and separators. Knows only
// braces, backslashes, semicolons and white space; what the words mean is the reader's business.
#include <memory>

#include "tavcore/text/rtf/Tokens.h"

namespace bhtext::rtf {

// Deeper nesting than this fails the parse: no real document comes near it, and the tree, its
// destruction and the reader walk all recurse per level.
constexpr int kMaxGroupDepth = 400;

// The root group of the text's first outermost group, groups the text leaves open closed at its end;
// an empty pointer when there is none (text before the first brace, nesting beyond kMaxGroupDepth).
// Never throws for any input: a word whose parameter does not fit 32 bits is dropped like an
// unknown word.
std::unique_ptr<tokens::Group> ParseGroups(const icu::UnicodeString& text);

}  // namespace bhtext::rtf
