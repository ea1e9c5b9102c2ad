// ark-pack OUT.ark NAME=FILE... : writes a resource archive of the engine: the words 0 and 258, the
// entry count, one 40-byte record per entry (name in 32 bytes padded with zeros, offset from the
// start of the archive, size), then the entries' bytes as they are (little-endian throughout).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void Put32(std::vector<char>& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ark-pack OUT.ark NAME=FILE...\n");
    return 2;
  }
  std::vector<std::string> names;
  std::vector<std::vector<char>> contents;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq > 32) {
      std::fprintf(stderr, "ark-pack: an entry is NAME=FILE with a name of 1 to 32 bytes: %s\n", argv[i]);
      return 2;
    }
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "ark-pack: cannot read %s\n", arg.substr(eq + 1).c_str());
      return 1;
    }
    names.push_back(arg.substr(0, eq));
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<char> out;
  Put32(out, 0);
  Put32(out, 258);
  Put32(out, static_cast<int32_t>(names.size()));
  int64_t offset = 12 + 40 * static_cast<int64_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    name.resize(32, '\0');
    out.insert(out.end(), name.begin(), name.end());
    if (offset + static_cast<int64_t>(contents[i].size()) > INT32_MAX) {
      std::fprintf(stderr, "ark-pack: the archive would pass 2 GB\n");
      return 1;
    }
    Put32(out, static_cast<int32_t>(offset));
    Put32(out, static_cast<int32_t>(contents[i].size()));
    offset += static_cast<int64_t>(contents[i].size());
  }
  for (const auto& content : contents) out.insert(out.end(), content.begin(), content.end());
  std::ofstream file(argv[1], std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  return file ? 0 : 1;
}
