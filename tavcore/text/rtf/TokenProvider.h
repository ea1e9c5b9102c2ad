#pragma once
// Turns one control word (as the group parser collected it, without its backslash) into a typed
// token. The table is built once per process; lookups go through an index on the word's leading
// letters, so a word costs one hash probe instead of a trial of every pattern.
#include <memory>
#include <string_view>

#include "tavcore/text/rtf/Tokens.h"

namespace bhtext::rtf {

class TokenProvider {
 public:
  // An empty pointer for a word no entry takes. `remainder` receives the text the word's token
  // left over (for "\uN", "\'xx", "\~" and the escapes). Throws std::out_of_range for a parameter
  // beyond 32 bits.
  static std::unique_ptr<tokens::TokenBase> GetToken(const icu::UnicodeString& word,
                                                     icu::UnicodeString& remainder);
  // The same on a view; `remainder` views the end of `word`.
  static std::unique_ptr<tokens::TokenBase> GetToken(std::u16string_view word, std::u16string_view& remainder);

  struct TokenInfo;

 private:
  static void BuildTable();
};

}  // namespace bhtext::rtf
