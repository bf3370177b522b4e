// The releases answer's reader over arbitrary bytes: whatever it is given, a
// result it keeps names a release version and a release page of the program.
#include <cstdlib>

#include "frame/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const char* version : {"v0.1.26", "v0.1.26-beta1"}) {
    const update_check::result r = update_check::judge(200, body, version, update_check::repository);
    update_check::version v;
    if (r.status != 2 &&
        (!update_check::parse_version(r.tag, v) || !update_check::release_page_ok(r.url, update_check::repository)))
      std::abort();
  }
  return 0;
}
