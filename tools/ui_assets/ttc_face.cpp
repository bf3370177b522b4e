// ttc_face IN.ttc INDEX OUT.ttf: copies one face of a font collection into a
// standalone font file (its table directory and tables, 4-byte aligned).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
// Neither reader checks bounds; main checks the size before each read.
std::uint32_t be32(const std::vector<unsigned char>& b, std::size_t o) {
  return std::uint32_t(b[o]) << 24 | std::uint32_t(b[o + 1]) << 16 | std::uint32_t(b[o + 2]) << 8 | b[o + 3];
}
std::uint16_t be16(const std::vector<unsigned char>& b, std::size_t o) { return std::uint16_t(b[o] << 8 | b[o + 1]); }
void put32(std::vector<unsigned char>& b, std::size_t o, std::uint32_t v) {
  b[o] = (v >> 24) & 255;
  b[o + 1] = (v >> 16) & 255;
  b[o + 2] = (v >> 8) & 255;
  b[o + 3] = v & 255;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ttc_face IN.ttc INDEX OUT.ttf\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned index = unsigned(std::stoul(argv[2]));
  // The size test comes first so that the 12-byte header can be read. The number is the tag
  // "ttcf".
  if (b.size() < 12 || be32(b, 0) != 0x74746366) {
    std::fprintf(stderr, "ttc_face: %s is not a collection\n", argv[1]);
    return 1;
  }
  std::uint32_t count = be32(b, 8);
  // The whole offset list must fit, not just the chosen entry. Widening count before multiplying
  // keeps a huge count from wrapping in 32 bits.
  if (index >= count || 12 + 4 * std::size_t(count) > b.size()) {
    std::fprintf(stderr, "ttc_face: no face %u\n", index);
    return 1;
  }
  std::size_t dir = be32(b, 12 + 4 * std::size_t(index));
  if (dir + 12 > b.size()) {
    std::fprintf(stderr, "ttc_face: bad directory\n");
    return 1;
  }
  std::uint16_t tables = be16(b, dir + 4);
  // A face's directory is a 12-byte header and 16 bytes per table, so 10 tables take 172 bytes.
  std::size_t head = 12 + 16 * std::size_t(tables);
  if (dir + head > b.size()) {
    std::fprintf(stderr, "ttc_face: bad directory\n");
    return 1;
  }
  // The directory is copied as it stands; tags, checksums and lengths stay valid because the table
  // bytes don't change. The offsets alone are rewritten below.
  std::vector<unsigned char> out(b.begin() + std::ptrdiff_t(dir), b.begin() + std::ptrdiff_t(dir + head));
  for (std::size_t t = 0; t < tables; ++t) {
    std::size_t rec = dir + 12 + 16 * t;
    // Offsets count from the start of the collection, not of the face, so faces may share tables.
    // Each record gets its own copy in the output.
    std::uint32_t off = be32(b, rec + 8), len = be32(b, rec + 12);
    if (std::size_t(off) + len > b.size()) {
      std::fprintf(stderr, "ttc_face: bad table\n");
      return 1;
    }
    while (out.size() % 4) out.push_back(0);
    // Taken after the padding and before the insert, so it is the aligned place where this table
    // will begin.
    put32(out, 12 + 16 * t + 8, std::uint32_t(out.size()));
    out.insert(out.end(), b.begin() + off, b.begin() + off + len);
  }
  while (out.size() % 4) out.push_back(0);
  std::string tmp = std::string(argv[3]) + ".tmp";
  std::ofstream o(tmp, std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  // Closing flushes the last bytes, so the test below also catches a write that fails late. The
  // rename comes only after that, which keeps a half-written font from taking the output's name.
  o.close();
  if (!o || std::rename(tmp.c_str(), argv[3]) != 0) {
    std::fprintf(stderr, "ttc_face: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
