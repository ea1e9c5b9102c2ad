#include "tavcore/text/rtf/GroupParser.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tavcore/text/rtf/TokenProvider.h"

namespace bhtext::rtf {

using namespace tokens;
using icu::UnicodeString;

namespace {

// Every character the parser acts on is ASCII, so the text is walked by UTF-16 unit: a surrogate
// pair is never split from its partner because both halves go to the same text run.
struct GroupCursor {
  const char16_t* text;
  int32_t position = 0;
  int32_t end = 0;
  bool failed = false;  // nesting too deep: every level gives up
};

// Destinations that other writers fill with text that is not document text (document
// information, pictures, field instructions, page headers, the stand-in for a nested table's row
// end kept for readers that do not read "\nestcell"). They are not optional groups, so without
// this their words would be dropped and their text read as slide text.
bool IsHiddenDestination(std::u16string_view word) {
  static constexpr std::u16string_view kWords[] = {
      u"info",    u"pict",   u"object",  u"nonshppict", u"fldinst", u"header",   u"headerl",     u"headerr",
      u"headerf", u"footer", u"footerl", u"footerr",    u"footerf", u"footnote", u"nonesttables"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// After a backslash, these keep their own meanings: a space ends an empty word, a line break
// makes a paragraph break.
bool EndsAnEmptyWord(char16_t c) { return c == u' ' || c == u'\r' || c == u'\n'; }

// Looked up per character of every run, so a table rather than a switch.
constexpr std::array<bool, 128> kSpecial = [] {
  std::array<bool, 128> special{};
  for (char c : {'{', '}', '\\', ';', ' ', '\t', '\v', '\r', '\n'}) special[static_cast<size_t>(c)] = true;
  return special;
}();

bool IsSpecial(char16_t c) { return c < kSpecial.size() && kSpecial[c]; }

class GroupParser {
 public:
  explicit GroupParser(int depth) : depth_(depth) {}

  std::unique_ptr<Group> Run(GroupCursor& cursor) {
    while (cursor.position < cursor.end) {
      if (cursor.failed) return nullptr;
      char16_t c = cursor.text[cursor.position++];
      // A backslash and one character that is not a letter are a control symbol, whole at once:
      // what follows is text again.
      if (inControlWord_ && pending_.empty() && !IsAsciiLetter(c) && !EndsAnEmptyWord(c)) {
        ControlSymbol(cursor, c);
        continue;
      }
      switch (c) {
        case u'{':
          OpenGroup(cursor);
          break;
        case u'}':
          if (inControlWord_) {
            FinishControlWord();
            return EndLevel();
          }
          if (!pending_.empty()) {
            FlushText();
            return EndLevel();
          }
          if (!group_) return nullptr;
          return EndLevel();
        case u'\\':
          if (inControlWord_) {
            FinishControlWord();
          } else {
            if (!pending_.empty())
              FlushText();
            else if (!group_)
              return nullptr;
          }
          inControlWord_ = true;
          break;
        case u';':
          if (!AddDelimiter()) return nullptr;
          break;
        case u' ':
          if (!group_) break;
          if (!inControlWord_) {
            TakeRun(cursor);
          } else if (FinishControlWord()) {
            --cursor.position;
          }
          break;
        case u'\t':
        case u'\v':
          if (!pending_.empty()) {
            if (inControlWord_)
              FinishControlWord();
            else
              FlushText();
          }
          if (group_) {
            if (c == u'\t')
              group_->Add(std::make_unique<TabCharacter>());
            else
              group_->Add(std::make_unique<VerticalTab>());
          }
          break;
        case u'\r':
        case u'\n':
          LineBreak();
          break;
        default:
          if (!group_) return nullptr;
          TakeRun(cursor);
      }
    }
    // The text ends with groups still open (a file cut short, a writer that forgot its last braces):
    // they hold what they hold, as WordPad reads them.
    if (!group_) return nullptr;
    if (inControlWord_)
      FinishControlWord();
    else
      FlushText();
    return EndLevel();
  }

 private:
  // The whole run of ordinary characters from the one just read, at once; in text, spaces belong
  // to the run.
  void TakeRun(GroupCursor& cursor) {
    const int32_t start = cursor.position - 1;
    if (inControlWord_) {
      while (cursor.position < cursor.end && !IsSpecial(cursor.text[cursor.position])) ++cursor.position;
    } else {
      while (cursor.position < cursor.end &&
             (cursor.text[cursor.position] == u' ' || !IsSpecial(cursor.text[cursor.position])))
        ++cursor.position;
    }
    Take(cursor.text + start, cursor.position - start);
  }

  // Every word and text run is one stretch of the text (each is finished before the next begins),
  // so the parser holds a view of it and copies only the text that goes into the tree.
  void Take(const char16_t* from, int32_t length) {
    if (pending_.empty()) {
      pending_ = std::u16string_view(from, static_cast<size_t>(length));
    } else if (pending_.data() + pending_.size() == from) {
      pending_ = std::u16string_view(pending_.data(), pending_.size() + static_cast<size_t>(length));
    } else {  // never met; kept whole all the same
      joined_.assign(pending_).append(from, static_cast<size_t>(length));
      pending_ = joined_;
    }
  }

  std::unique_ptr<Group> EndLevel() {
    if (!keepGroup_) return nullptr;
    return std::move(group_);
  }

  void FlushText() {
    if (pending_.empty()) return;
    if (group_)
      group_->Add(std::make_unique<PlainText>(pending_.data(), static_cast<int32_t>(pending_.size())));
    pending_ = {};
    ignorableStart_ = false;  // the group no longer starts with its marker alone
  }

  // The symbol is the one character, or a "'" with the two hexadecimal digits of its byte; a
  // symbol nobody knows is dropped alone.
  void ControlSymbol(GroupCursor& cursor, char16_t c) {
    const int32_t start = cursor.position - 1;
    if (c == u'\'') {
      for (int digits = 0;
           digits < 2 && cursor.position < cursor.end && IsHexDigit(cursor.text[cursor.position]); ++digits)
        ++cursor.position;
    } else if (U16_IS_LEAD(c) && cursor.position < cursor.end && U16_IS_TRAIL(cursor.text[cursor.position])) {
      ++cursor.position;
    }
    pending_ = std::u16string_view(cursor.text + start, static_cast<size_t>(cursor.position - start));
    FinishControlWord();
  }

  void OpenGroup(GroupCursor& cursor) {
    if (inControlWord_) {
      FinishControlWord();
    } else if (!pending_.empty()) {
      FlushText();
    }
    if (!group_) {
      group_ = std::make_unique<Group>();
      group_->tokens.reserve(4);  // most groups hold a run's few words and its text
      return;
    }
    if (depth_ + 1 >= kMaxGroupDepth) {
      cursor.failed = true;
      return;
    }
    --cursor.position;
    GroupParser nested(depth_ + 1);
    if (std::unique_ptr<Group> child = nested.Run(cursor)) group_->Add(std::move(child));
  }

  // Returns true when the character that ended the word is document text after all.
  bool FinishControlWord() {
    bool result = false;
    for (;;) {
      std::u16string_view remainder;
      std::unique_ptr<TokenBase> token;
      try {
        token = TokenProvider::GetToken(pending_, remainder);
      } catch (const std::exception&) {
        // A parameter beyond 32 bits: the word is dropped like an unknown one.
        token.reset();
        remainder = {};
      }
      if (!token) {
        if (ignorableStart_ || (group_ && group_->tokens.empty() && IsHiddenDestination(pending_))) {
          keepGroup_ = false;
          ignorableStart_ = false;
        }
        pending_ = {};
        result = false;
        break;
      }
      bool isText = token->IsText();
      ignorableStart_ =
          token->GetType() == Type(TokenType::ExtendedMarker) && group_ && group_->tokens.empty();
      if (group_) group_->Add(std::move(token));
      pending_ = remainder;
      if (pending_.empty()) {
        result = isText;
        break;
      }
      if (pending_[0] == u'\\') continue;
      FlushText();
      result = true;
      break;
    }
    inControlWord_ = false;
    return result;
  }

  bool AddDelimiter() {
    if (!pending_.empty()) {
      if (inControlWord_)
        FinishControlWord();
      else
        FlushText();
    }
    if (!group_) return false;
    group_->Add(std::make_unique<GroupDelimiter>());
    return true;
  }

  void LineBreak() {
    if (pending_.empty()) {
      if (inControlWord_) {
        if (group_) group_->Add(std::make_unique<ParagraphBreak>());
        inControlWord_ = false;
      }
      return;
    }
    if (inControlWord_)
      FinishControlWord();
    else
      FlushText();
  }

  int depth_;
  std::u16string_view pending_;
  std::u16string joined_;
  bool inControlWord_ = false;
  std::unique_ptr<Group> group_;
  bool keepGroup_ = true;
  bool ignorableStart_ = false;
};

}  // namespace

std::unique_ptr<Group> ParseGroups(const UnicodeString& text) {
  GroupCursor cursor{text.getBuffer(), 0, text.length()};
  if (!cursor.text) return nullptr;
  GroupParser root(0);
  std::unique_ptr<Group> group = root.Run(cursor);
  if (cursor.failed) return nullptr;
  return group;
}

}  // namespace bhtext::rtf
