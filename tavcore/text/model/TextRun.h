#pragma once
// A run: a piece of a paragraph with one set of character settings. Plain runs hold text; tab
// runs stand for one or more tab characters so that the layout can put them on tab stops.
#include <unicode/unistr.h>

#include <memory>

#include "tavcore/text/model/RunSettings.h"

namespace bhtext {

enum RunKind : int { kPlainRun = 0, kTabRun = 1 };

class RunBase {
 public:
  explicit RunBase(const RunSettings& settings) : settings_(settings) {}
  virtual ~RunBase() = default;
  virtual int GetKind() const = 0;
  int GetLength() const { return GetText().length(); }
  virtual icu::UnicodeString GetText() const = 0;
  virtual bool IsEmpty() const = 0;
  virtual void Clear() = 0;
  bool IsSameKind(const RunBase& other) const { return other.GetKind() == GetKind(); }
  virtual void Append(const RunBase& other) = 0;
  bool IsValidPosition(int position) const { return position >= 0 && position <= GetLength(); }
  // Cuts at `position` (never inside a surrogate pair); this run keeps the text before the cut.
  virtual std::unique_ptr<RunBase> Split(int position) = 0;
  virtual void RemoveCharacterAt(int position) = 0;
  virtual std::unique_ptr<RunBase> Clone() const = 0;
  bool HasSameText(const RunBase& other) const { return GetText() == other.GetText(); }

  RunSettings& GetSettings() { return settings_; }
  const RunSettings& GetSettings() const { return settings_; }

 private:
  RunSettings settings_;
};

class PlainTextRun final : public RunBase {
 public:
  PlainTextRun(const icu::UnicodeString& text, const RunSettings& settings)
      : RunBase(settings), text_(text) {}
  int GetKind() const override { return kPlainRun; }
  icu::UnicodeString GetText() const override { return text_; }
  const icu::UnicodeString& Text() const { return text_; }
  bool IsEmpty() const override { return text_.isBogus() || text_.isEmpty(); }
  void Clear() override { text_.remove(); }
  void Append(const RunBase& other) override { text_.append(other.GetText()); }
  std::unique_ptr<RunBase> Split(int position) override;
  void RemoveCharacterAt(int position) override;
  std::unique_ptr<RunBase> Clone() const override {
    return std::make_unique<PlainTextRun>(text_, GetSettings());
  }
  void SetText(const icu::UnicodeString& text) { text_ = text; }
  void AppendText(const icu::UnicodeString& text) { text_.append(text); }

 private:
  icu::UnicodeString text_;
};

class TabRun final : public RunBase {
 public:
  TabRun(int count, const RunSettings& settings);
  int GetKind() const override { return kTabRun; }
  icu::UnicodeString GetText() const override { return tabs_; }
  bool IsEmpty() const override { return tabs_.isEmpty(); }
  void Clear() override { tabs_.remove(); }
  void Append(const RunBase& other) override { tabs_.append(other.GetText()); }
  std::unique_ptr<RunBase> Split(int position) override;
  void RemoveCharacterAt(int) override {
    if (!tabs_.isEmpty()) tabs_.truncate(tabs_.length() - 1);
  }
  std::unique_ptr<RunBase> Clone() const override {
    return std::make_unique<TabRun>(tabs_.length(), GetSettings());
  }
  int GetTabCount() const { return tabs_.length(); }

 private:
  icu::UnicodeString tabs_;
};

}  // namespace bhtext
