// This build's native code as the board's provider: the SH-2 dovivailer
// behind the board's engine interface, both start-up self-checks, and the
// BLQ DSP's native code installed for set_native.
#include "rec/blqdsp/blqdsp_native.h"
#include "rec/sh2/sh2rec.h"
#include "wkz/native.h"

namespace wkz {

namespace {

class rec_engine final : public native_engine {
 public:
  sh2::dovivailer& dovivailer() override { return rec_; }
  void set_attached(bool on) override { rec_.attached = on; }
  bool code_map_empty() const override { return rec_.code_map.empty(); }
  bool marks(uint32_t offset, uint32_t size) const override { return rec_.marks(offset, int(size)); }
  void code_written(uint32_t offset, uint32_t size) override { rec_.code_written(offset, int(size)); }
  bool has_code() const override { return rec_.has_code(); }
  size_t recheck() override { return size_t(rec_.recheck()); }
  bool valid(uint16_t opcode) const override { return sh2rec::valid(opcode); }
  bool build(std::vector<uint8_t>& wram_h, const uint32_t* entries, size_t count, native_build_stats& stats) override {
    // The engine gets a bare pointer without a size, so a buffer shorter than sh2rec::wram_size
    // has to be turned away here. On either failure stats keeps the caller's values, since they
    // are copied over only after a build that worked.
    if (wram_h.size() < sh2rec::wram_size) return false;
    sh2rec::Stats st;
    if (!rec_.build(wram_h.data(), entries, count, &st)) return false;
    stats.instructions = st.instructions;
    stats.native_instructions = st.native;
    stats.code_bytes = st.code_bytes;
    return true;
  }
  std::vector<uint32_t> vector_entries(const std::vector<uint8_t>& wram_h, const uint32_t* vbrs,
                                       size_t count) const override {
    // The same size check as in build(), answered with an empty list as the interface's default
    // does.
    if (wram_h.size() < sh2rec::wram_size) return {};
    return sh2rec::vector_entries(wram_h.data(), vbrs, count, nullptr, 0);
  }

 private:
  // Held by value, so the reference dovivailer() hands out lasts only as long as this object.
  sh2rec::Rec rec_;
};

}  // namespace

// Sets three of the provider's functions and leaves code_maps alone, so code maps assigned earlier
// stay in place.
void use_native_code() {
  install_blqdsp_native();
  native_provider& p = native_code();
  p.sh2_self_check = [](std::string& report) { return sh2rec::self_check(report); };
  // Each call makes a new engine, which the caller owns.
  p.make_engine = [] { return std::unique_ptr<native_engine>(new rec_engine); };
  p.blqdsp_self_check = [](std::string& report) { return blqdsp_self_check(report); };
}

}  // namespace wkz
