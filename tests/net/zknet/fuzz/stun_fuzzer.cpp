// The STUN decoder over arbitrary datagrams: whatever decodes encodes back to
// a message that decodes the same, and no read leaves the datagram.
#include <cstdlib>
#include <cstring>

#include "net/zknet/stun.h"

using namespace zknet::stun;

// The raw datagram goes to the integrity check before decoding, so the check meets texts that
// Message::decode refuses. The results of the getters are ignored: they run only to have their
// reads exercised.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> key = long_term_key("user", "realm", "pass");
  integrity_ok(data, size, key);
  Message m;
  if (!Message::decode(data, size, m)) return 0;
  Address a;
  for (const uint16_t t :
       {attr_mapped_address, attr_xor_mapped_address, attr_xor_peer_address, attr_xor_relayed_address})
    if (m.get_address(t, a)) a.text();
  m.error_code();
  m.get_string(attr_realm);
  // The comparison is between the two decoded messages, not with the input bytes, so an encoding
  // that differs from the input still passes if it means the same.
  const std::vector<uint8_t> again = m.encode({});
  Message back;
  if (!Message::decode(again.data(), again.size(), back) || back.type != m.type ||
      back.attributes.size() != m.attributes.size() || std::memcmp(back.tid, m.tid, 12) != 0)
    std::abort();
  for (size_t i = 0; i < m.attributes.size(); ++i)
    if (back.attributes[i].value != m.attributes[i].value) std::abort();
  // Signing adds 24 bytes, a 4-byte attribute header and a 20-byte HMAC-SHA1. STUN's 16-bit length
  // counts what follows the 20-byte header, so a message of 65531 bytes can still be signed and
  // one of 65532 can't.
  if (again.size() + 24 <= 20 + 65535) {
    Message plain = m;
    plain.attributes.clear();
    // Integrity attributes from the input are left out, so the one that encode adds with the key
    // is the one checked.
    for (const Attribute& at : m.attributes)
      if (at.type != attr_message_integrity) plain.attributes.push_back(at);
    const std::vector<uint8_t> signed_bytes = plain.encode(key);
    if (!integrity_ok(signed_bytes.data(), signed_bytes.size(), key)) std::abort();
  }
  return 0;
}
