#include "tavcore/text/model/TextRun.h"

namespace bhtext {

std::unique_ptr<RunBase> PlainTextRun::Split(int position) {
  if (position < 0) position = 0;
  if (position < text_.length()) position = text_.getChar32Start(position);
  if (position >= text_.length()) return std::make_unique<PlainTextRun>(icu::UnicodeString(), GetSettings());
  auto rest = std::make_unique<PlainTextRun>(text_.tempSubString(position), GetSettings());
  text_.truncate(position);
  return rest;
}

void PlainTextRun::RemoveCharacterAt(int position) {
  if (position < 0 || position >= text_.length()) return;
  int32_t start = text_.getChar32Start(position);
  int32_t end = text_.moveIndex32(start, 1);
  text_.remove(start, end - start);
}

TabRun::TabRun(int count, const RunSettings& settings) : RunBase(settings) {
  for (int i = 0; i < count; ++i) tabs_.append(u'\t');
}

std::unique_ptr<RunBase> TabRun::Split(int position) {
  if (position < 0) position = 0;
  int length = tabs_.length();
  auto rest = std::make_unique<TabRun>(length - position, GetSettings());
  if (position < length) tabs_.truncate(position);
  return rest;
}

}  // namespace bhtext
