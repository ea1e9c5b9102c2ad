#pragma once
// The stored form of a text box: a graphics text message (RTF data plus attributes, custom
// attributes over character ranges and document settings) read into a document and written back.
#include <memory>

#include "tavcore/text/model/TextDocument.h"
#include "tavcore/text/rtf/DocumentWriter.h"

namespace bh::data {
class Graphics_Text;
class Graphics_Text_Attributes;
class Graphics_Text_Attributes_CustomAttribute;
class Graphics_Text_Attributes_Paragraph;
class Graphics_Text_ChordZiv;
class PresentationSlide_Notes;
}  // namespace bh::data

namespace bhtext {

class ProtoReader {
 public:
  // Mode 1 converts the superscript levels of messages that are not standardised; 0 and 2 read
  // every message as stored.
  explicit ProtoReader(int mode = 2) : mode_(mode == 0 ? 2 : mode) {}

  std::unique_ptr<TextDocument> Read(const bh::data::Graphics_Text& text);
  std::unique_ptr<TextDocument> ReadNotes(const bh::data::PresentationSlide_Notes& notes);

 private:
  void ReadRtf(const std::string& rtf);
  void ReadAttributes(const bh::data::Graphics_Text_Attributes& attributes);
  void ReadParagraphStyle(const bh::data::Graphics_Text_Attributes_Paragraph& paragraph);
  void ReadChordZiv(const bh::data::Graphics_Text_ChordZiv& chord);
  void ParseCustomAttribute(const bh::data::Graphics_Text_Attributes_CustomAttribute& attribute) const;

  std::unique_ptr<TextDocument> document_;
  int mode_;
};

bh::data::Graphics_Text ToGraphicsText(const TextDocument& document);
// The RTF text of a document through a writer; empty for no document.
icu::UnicodeString WriteDocument(rtf::IDocumentWriter& writer, const TextDocument* document);

}  // namespace bhtext
