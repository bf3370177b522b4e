// Zip archives read whole into memory: the central directory, and members
// stored or deflated. Every bound is checked in 64 bits against the bytes
// read, so a damaged or hostile archive gives a status, never a bad read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct zip_member {
  std::string name;  // the part after the last "/"
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t size = 0;
  uint32_t local_offset = 0;
  uint16_t method = 0;
};

enum class zip_status {
  ok,
  bad_header,  // local header outside the file or with a wrong signature
  too_big,     // larger than the caller's limit
  bad_method,  // neither stored nor deflated (or stored with two sizes)
  bad_data,    // the deflate stream is broken or of the wrong length
  bad_crc,     // unpacked bytes don't match the directory's CRC-32
};

class zip_archive {
 public:
  static constexpr uint64_t min_file = 22;
  static constexpr uint64_t max_file = 256ull << 20;
  static constexpr uint32_t default_member_limit = 64u << 20;

  // Reads the file and its central directory. False when the file is
  // missing, outside 22 bytes to 256 MB, unreadable or not a zip.
  bool open(const std::string& path);
  // The same over bytes already in memory (taken over).
  bool parse(std::vector<uint8_t> bytes);

  const std::vector<zip_member>& members() const { return members_; }
  size_t file_size() const { return bytes_.size(); }

  // Unpacks a member into `out` (resized to the member's size; its capacity
  // is kept, so one buffer serves member after member).
  zip_status extract(const zip_member& m, std::vector<uint8_t>& out, uint32_t limit = default_member_limit) const;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<zip_member> members_;
};

// zlib's CRC-32 of a byte range.
uint32_t zip_crc32(const void* bytes, size_t length);
