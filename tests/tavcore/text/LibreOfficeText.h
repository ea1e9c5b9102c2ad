#pragma once
// The RTF fixtures of the text tests (tests/tavcore/text/fixtures) and LibreOffice's plain text of
// them, to compare a reading of ours with.
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace texttest {

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TAV_SOURCE_DIR) + "/tests/tavcore/text/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The non-empty lines of LibreOffice's text export of a fixture, as LibreOffice wrote them (a list
// paragraph's label after its indent), with the private-use codes it keeps for the Symbol font's
// letters and spaces read as that font's signs, and the U+00B7 it keeps from a "\\u183" in that font
// read as the bullet the font draws for it.
inline std::vector<std::string> LibreOfficeLines(const std::string& name) {
  std::string text = Fixture(name);
  if (text.rfind("\xef\xbb\xbf", 0) == 0) text.erase(0, 3);
  const std::pair<const char*, const char*> kSymbolSigns[] = {{"\uf061", "\u03b1"},
                                                              {"\uf062", "\u03b2"},
                                                              {"\uf067", "\u03b3"},
                                                              {"\uf020", " "},
                                                              {"\u00b7", "\u2022"}};
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    for (const auto& [code, sign] : kSymbolSigns)
      for (size_t at; (at = line.find(code)) != std::string::npos;)
        line.replace(at, std::string(code).size(), sign);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace texttest
