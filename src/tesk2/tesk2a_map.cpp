// The i960's memory map: plain memory on fast paths, everything else through
// the device paths on aligned words with a byte-lane mask.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/tarv.h"
#include "tesk2/tesk2a.h"

namespace {

// Bytes are copied, not cast, so p needs no alignment and the uint32_t buffers can be read as
// bytes. Nothing is swapped, so the value is little-endian only on a little-endian host.
template <typename T>
inline T load_le(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void store_le(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Region numbers for stamp(), each passed with an offset into that RAM. The texture, colour,
// palette and luma writers skip the stamp when the value stays the same; the tile, character and
// framebuffer writers stamp anyway.
enum paged : int { P_TILE, P_CHAR, P_PALETTE, P_COLOUR, P_FB_A, P_FB_B, P_TEX0, P_TEX1, P_LUMA };

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// Clearing bits 16 and 20 folds four images onto one: 0x1110004 becomes 0x1000004.
bool is_tile(uint32_t a) { return in(a & ~0x00110000u, 0x1000000, 0x100FFFF); }
// Bit 20 is ignored, so 0x1180000-0x11FFFFF is a second image of the character RAM.
bool is_char(uint32_t a) { return in(a & ~0x00100000u, 0x1080000, 0x10FFFFF); }

// A lane counts as touched when at least one of its mask bits is set, so a single byte write still
// reaches its 16-bit half, with the mask protecting the other byte.
inline bool low_lane(uint32_t mask) { return (mask & 0xFFFF) != 0; }
inline bool high_lane(uint32_t mask) { return mask >= 0x10000; }

}  // namespace

// The plain memory of the fast paths, by 4 KB page: RAM pages read and
// written in place, ROM pages read in place (writes to them are dropped);
// every other page, and a region with no storage, goes to the device path.
void tesk2a::map_pages() {
  // Both tables are cleared first, so a second call leaves no old pointer behind. They hold raw
  // pointers into the RAM and ROM storage: if that storage moves, this must run again before the
  // next access.
  page_read.assign(plain_pages, nullptr);
  page_write.assign(plain_pages, nullptr);
  auto map = [&](uint32_t address, uint32_t bytes, uint8_t* host, bool writable) {
    for (uint32_t o = 0; o < bytes; o += 0x1000) {
      page_read[(address + o) >> 12] = host + o;
      if (writable) page_write[(address + o) >> 12] = host + o;
    }
  };
  auto& prog = set.regions[0];
  auto& data = set.regions[1];
  // A program ROM shorter than its window is left out whole; a partial mapping would let the fast
  // path read past its end. Its reads then reach dev_read and count as unmapped.
  if (prog.size() >= 0x200000) map(0, 0x200000, prog.data(), false);
  map(0x200000, 0x40000, ram.data(), true);
  map(0x500000, 0x100000, work_ram.data(), true);
  // Four images of the same 128 KB. This is also the memory list_store fills, so words sent
  // through the list port can be read back here.
  for (uint32_t m = 0x900000; m < 0x980000; m += 0x20000)
    map(m, 0x20000, reinterpret_cast<uint8_t*>(buffer_ram.data()), true);
  map(0x1A00000, 0x4000, comm_ram.data(), true);
  map(0x1A10000, 0x4000, comm_ram.data(), true);
  map(0x1D00000, 0x4000, backup_ram.data(), true);
  // The second window repeats the upper 16 MB of the data ROM: 0x6000000 and 0x3000000 are the
  // same byte.
  if (data.size() >= 0x2000000) {
    map(0x2000000, 0x2000000, data.data(), false);
    map(0x6000000, 0x1000000, data.data() + 0x1000000, false);
  }
}

// On the device path the mask names the one byte wanted, because some reads have side effects. A
// read at 0x1C00002 becomes word 0x1C00000 with mask 0xFF0000, which calls io_read(1) and leaves
// port 0 alone.
uint8_t tesk2a::read_byte(uint32_t a) {
  if (a < plain_limit)
    if (const uint8_t* p = page_read[a >> 12]) return p[a & 0xFFF];
  const int sh = int(a & 3) * 8;
  return uint8_t(dev_read(a & ~3u, 0xFFu << sh) >> sh);
}

// Bit 0 of the address is dropped on both paths: 0x200003 reads the halfword at 0x200002.
uint16_t tesk2a::read_word(uint32_t a) {
  if (a < plain_limit)
    if (const uint8_t* p = page_read[a >> 12]) return load_le<uint16_t>(p + (a & 0xFFE));
  const int sh = (a & 2) ? 16 : 0;
  return uint16_t(dev_read(a & ~3u, 0xFFFFu << sh) >> sh);
}

// The low two address bits are dropped, so an access across two words has to be split by the
// caller.
uint32_t tesk2a::read_dword(uint32_t a) {
  if (a < plain_limit)
    if (const uint8_t* p = page_read[a >> 12]) return load_le<uint32_t>(p + (a & 0xFFC));
  return dev_read(a & ~3u, 0xFFFFFFFFu);
}

void tesk2a::write_byte(uint32_t a, uint8_t v) {
  if (a < plain_limit) {
    if (uint8_t* p = page_write[a >> 12]) {
      p[a & 0xFFF] = v;
      return;
    }
    // A page that can be read but not written is ROM. The test must follow the page_write lookup;
    // without it the write would go on to dev_write and count as unmapped.
    if (page_read[a >> 12]) return;  // ROM
  }
  // Value and mask move to the same lane and the other lanes are zero. Device paths that ignore
  // the mask, such as the list port, take those zeros as data.
  const int sh = int(a & 3) * 8;
  dev_write(a & ~3u, uint32_t(v) << sh, 0xFFu << sh);
}

void tesk2a::write_word(uint32_t a, uint16_t v) {
  if (a < plain_limit) {
    if (uint8_t* p = page_write[a >> 12]) {
      store_le<uint16_t>(p + (a & 0xFFE), v);
      return;
    }
    if (page_read[a >> 12]) return;  // ROM
  }
  const int sh = (a & 2) ? 16 : 0;
  dev_write(a & ~3u, uint32_t(v) << sh, 0xFFFFu << sh);
}

void tesk2a::write_dword(uint32_t a, uint32_t v) {
  if (a < plain_limit) {
    if (uint8_t* p = page_write[a >> 12]) {
      store_le<uint32_t>(p + (a & 0xFFC), v);
      return;
    }
    if (page_read[a >> 12]) return;  // ROM
  }
  dev_write(a & ~3u, v, 0xFFFFFFFFu);
}

// Bit 0 says whether a multi-word access moves on to the next address after a word; 0 keeps it at
// the same address. The list port's handlers use it once they run past the port's end.
uint16_t tesk2a::flags(uint32_t a) {
  if (a < plain_limit && page_read[a >> 12]) return 1;             // plain memory
  // Both halves of 0x880000-0x887FFF are settled here: the lower half steps, while the FIFO half
  // stays at one address so that successive words use the same port.
  if ((a >> 15) == (0x880000 >> 15)) return a < 0x884000 ? 1 : 0;  // the DSP's ports
  // This holds for the program ROM's window even when map_pages gave it no pages.
  if (a < 0x240000) return 1;
  if (in(a, 0x500000, 0x5FFFFF) || in(a, 0x804000, 0x807FFF) || in(a, 0x880000, 0x883FFF) || in(a, 0x900000, 0x97FFFF))
    return 1;
  if (is_tile(a)) return 1;
  if (in(a, 0x1020000, 0x1020003) || in(a, 0x1120000, 0x1120003)) return 1;
  if (is_char(a)) return 1;
  if (in(a, 0x1800000, 0x1803FFF) || in(a, 0x1810000, 0x181BFFF)) return 1;
  if (in(a, 0x1A00000, 0x1A03FFF) || in(a, 0x1A10000, 0x1A13FFF) || in(a, 0x1D00000, 0x1D03FFF)) return 1;
  if (in(a, 0x2000000, 0x3FFFFFF) || in(a, 0x6000000, 0x6FFFFFF)) return 1;
  if (in(a, 0x11600000, 0x116FFFFF) || in(a, 0x12000000, 0x1281FFFF)) return 1;
  return 0;
}

// The words of an access at the FIFO port (0x884000-0x887FFF, every word at
// the one address) or the list port (0x804000-0x807FFF, successive words),
// each as the device path takes it (dev_read, dev_write), until a read
// stalls on an empty FIFO.
void tesk2a::attach_ports(i960rec::runtime& rt) {
  // The handlers have no captures and find the machine through ctx, so this object must stay at
  // its address while the runtime can call them. Each returns the number of words completed; fewer
  // than n means the i960 stalled.
  auto& fifo = rt.ports[0];
  fifo.first = 0x884000;
  fifo.last = 0x887FFF;
  fifo.ctx = this;
  fifo.load = [](void* ctx, uint32_t, uint32_t* words, int n) {
    tesk2a& b = *static_cast<tesk2a*>(ctx);
    // The bulk pop has to take n words or none, since the loop after it starts again at word 0.
    if (b.fifo_pop_words(1, words, n)) return n;
    for (int k = 0; k < n; ++k) {
      const uint32_t v = b.copro_fifo_r();
      // The stall shows only after the read, and that value is thrown away. With two words waiting
      // and n = 4, the third read stalls and the result is 2.
      if (b.cpu.stalled) return k;
      words[k] = v;
    }
    return n;
  };
  fifo.store = [](void* ctx, uint32_t a, const uint32_t* words, int n) {
    tesk2a& b = *static_cast<tesk2a*>(ctx);
    // The bulk route is only for the plain case. A tap must see each word, and with bit 31 of
    // copro_ctl1 set the words have to go through copro_fifo_w.
    if (!b.port_tap && !(b.copro_ctl1 & 0x80000000u) && !b.cpu.stalled) {
      // Words for the DSP: a push never stalls the i960.
      if (!b.fifo_push_words(0, words, n))
        for (int k = 0; k < n; ++k) b.fifo_push(0, words[k]);
      return n;
    }
    for (int k = 0; k < n; ++k) {
      if (b.port_tap) b.port_tap('w', a - 0x880000, words[k]);
      b.copro_fifo_w(words[k]);
      if (b.cpu.stalled) return k;
    }
    return n;
  };
  auto& list = rt.ports[1];
  list.first = 0x804000;
  list.last = 0x807FFF;
  list.ctx = this;
  // Past the port's end the words take the bus's own way.
  list.load = [](void* ctx, uint32_t a, uint32_t* words, int n) {
    tesk2a& b = *static_cast<tesk2a*>(ctx);
    for (int k = 0; k < n; ++k) {
      // The step is decided from the address before the access. For four words from 0x807FF8, two
      // read as all ones inside the port, then both others read 0x808000, because flags() gives 0
      // there.
      const bool next = a <= 0x807FFF || (b.tesk2a::flags(a) & 1);
      const uint32_t v = a <= 0x807FFF ? 0xFFFFFFFFu : b.tesk2a::read_dword(a);
      if (b.cpu.stalled) return k;
      words[k] = v;
      if (next) a += 4;
    }
    return n;
  };
  list.store = [](void* ctx, uint32_t a, const uint32_t* words, int n) {
    tesk2a& b = *static_cast<tesk2a*>(ctx);
    // The last word's address is tested, not the first, so a run that crosses the port's end takes
    // the slow loop.
    if (a + 4u * uint32_t(n - 1) <= 0x807FFF && !(b.list_port_ctl & 0x80000000u) && !b.cpu.stalled) {
      // Inside the port, into the list: nothing here stalls the i960.
      uint32_t* const list = b.buffer_ram.data();
      uint32_t at = b.list_pointer;
      // The pointer is masked only when used: after 0x1FFFC it becomes 0x20000 and the store wraps
      // to entry 0. The unwrapped value is kept, as the i960 can read it at 0x802008.
      for (int k = 0; k < n; ++k, at += 4) list[(at & 0x1FFFC) >> 2] = words[k];
      b.list_pointer = at;
      return n;
    }
    for (int k = 0; k < n; ++k) {
      const bool next = a <= 0x807FFF || (b.tesk2a::flags(a) & 1);
      if (a > 0x807FFF)
        b.tesk2a::write_dword(a, words[k]);
      else if (b.list_port_ctl & 0x80000000u)
        b.list_port_skipped += 1;
      else
        b.list_store(words[k]);
      if (b.cpu.stalled) return k;
      if (next) a += 4;
    }
    return n;
  };
}

void tesk2a::unmapped(uint32_t a, bool write) {
  // Addresses arrive here word-aligned, so bit 0 is free to keep reads and writes of one address
  // under separate keys.
  const uint32_t key = a | (write ? 1u : 0u);
  int& n = unmapped_counts[key];
  n += 1;
  // The environment is looked up once, at the first unmapped access; setting the variable later
  // has no effect. Counting goes on without it, and each key is printed only the first time.
  static const bool log = std::getenv("ZK2_LOG_UNMAPPED") != nullptr;
  if (n == 1 && log) std::fprintf(stderr, "unmapped %s %08x (pc %08x)\n", write ? "write" : "read", a, i960_pip());
}

// Callers pass a word-aligned address and get the whole word back, then shift out their lane. The
// mask matters only where a lane has its own device or side effect. Reads can change state: the
// FIFO pops, and some I/O ports count.
uint32_t tesk2a::dev_read(uint32_t a, uint32_t mask) {
  if (in(a, 0x884000, 0x887FFF)) return copro_fifo_r();
  if (in(a, 0xE00000, 0xE00037)) return load_le<uint32_t>(cpu_ctl.data() + (a - 0xE00000));  // CPU control RAM
  if (in(a, 0x880000, 0x883FFF)) {
    unmapped(a, false);
    return 0;
  }
  if (in(a, 0x804000, 0x807FFF)) return 0xFFFFFFFFu;
  if (in(a, 0x800000, 0x800FFF)) return 0;
  if (in(a, 0x801000, 0x803FFF)) {
    if (a == 0x802008) return list_pointer;
    if (a == 0x803008) return video.list_address;
    return 0;
  }
  if (in(a, 0x980000, 0x98003F)) {
    switch (a) {
      case 0x980000: return copro_ctl1;
      // This is the FIFO that reads at 0x884000 take from, so a program can test for 1 (empty)
      // before a read that would stall.
      case 0x980004: return fifos[1].main.empty() ? 1u : 0u;
      // Bit 2 comes from the frame counter: its bit 1 when geo_ctl[1] is 0, its bit 0 when it is
      // 1. With frame_low = 2 and geo_ctl[1] = 0, 2 << 1 gives 4.
      case 0x98000C: return (geo_mode & 3) | ((frame_low << ((geo_ctl[1] + 1) & 31)) & 4);
      case 0x980030:
      case 0x980034:
      case 0x980038:
      case 0x98003C: {
        const uint8_t* id = set.id_table.data() + (a - 0x980030);
        return load_le<uint32_t>(id);
      }
      default: unmapped(a, false); return 0;
    }
  }
  if (a == 0xE80000 || a == 0xE80004) return irq_read(a);
  if (in(a, 0xF00000, 0xF0000F)) return counter_read(int((a >> 2) & 3));
  if (is_tile(a)) {
    // The index is in halfwords and even, and the mask removes the image bits: 0x1110004 gives
    // entry 2, with entry 3 in the upper half.
    const uint32_t i = (a >> 1) & 0x7FFE;
    return uint32_t(tile_ram[i]) | (uint32_t(tile_ram[i + 1]) << 16);
  }
  if (is_char(a)) {
    const uint32_t i = (((a & 0xFFFFC) - 0x80000) >> 1) & 0x3FFFE;
    return uint32_t(char_ram[i]) | (uint32_t(char_ram[i + 1]) << 16);
  }
  if (in(a, 0x1800000, 0x1803FFF)) {
    // Palette, colour table, texture and luma accesses wait for the renderer first; the tile,
    // character and framebuffer paths do not.
    render_wait();
    const uint32_t i = (a - 0x1800000) >> 1;
    return uint32_t(palette[i]) | (uint32_t(palette[i + 1]) << 16);
  }
  if (in(a, 0x1810000, 0x181BFFF)) {
    render_wait();
    const uint32_t i = (a - 0x1810000) >> 1;
    return uint32_t(colour_tables[i]) | (uint32_t(colour_tables[i + 1]) << 16);
  }
  if (a == 0x1A04000 || a == 0x1A14000) {
    uint32_t v = 0;
    // The two control bits sit in separate lanes, bit 0 at bit 0 and bit 1 at bit 16, with fixed
    // ones around them. With both set, a full read gives 0x7F00FF.
    if (low_lane(mask)) v |= (comm_ctl & 1) | 0xFE;
    if (high_lane(mask)) v |= (uint32_t((comm_ctl >> 1) & 1) << 16) | 0x7E0000;
    return v;
  }
  if (in(a, 0x1C00000, 0x1C0001F)) {
    // Each word holds two ports, the even one in byte 0 and the odd one in byte 2. Only the lanes
    // asked for are read, since ports 6 and 15 can change when read.
    const int k = int((a - 0x1C00000) / 4);
    uint32_t v = 0;
    if (low_lane(mask)) v |= io_read(2 * k);
    if (high_lane(mask)) v |= uint32_t(io_read(2 * k + 1)) << 16;
    return v;
  }
  if (a == 0x1C80000) return high_lane(mask) ? ((uint32_t(uart_status) << 16) | 0x800000) : 0;
  if (in(a, 0x10000000, 0x101FFFFF)) return (uint32_t(geo_ctl[2]) << 14) | (uint32_t(geo_ctl[1]) << 2) | geo_ctl[0];
  if (in(a, 0x10400000, 0x105FFFFF)) return video3d->polygon_count_r();
  if (a == 0x10800000) return 0;
  if (in(a, 0x11680000, 0x116FFFFF)) {
    const uint32_t i = (a - 0x11680000) >> 1;
    return uint32_t(framebuffer_b[i]) | (uint32_t(framebuffer_b[i + 1]) << 16);
  }
  if (in(a, 0x11600000, 0x1167FFFF)) {
    const uint32_t i = (a - 0x11600000) >> 1;
    return uint32_t(framebuffer_a[i]) | (uint32_t(framebuffer_a[i + 1]) << 16);
  }
  if (in(a, 0x12000000, 0x127FFFFF)) {
    render_wait();
    const auto& t = a >= 0x12400000 ? texture_ram1 : texture_ram0;
    return t[(a & 0x1FFFFC) >> 2];
  }
  if (in(a, 0x12800000, 0x1281FFFF)) {
    render_wait();
    // Each luma byte occupies a whole word of address space, in its low lane.
    return low_lane(mask) ? luma_ram[(a - 0x12800000) >> 2] : 0;
  }
  unmapped(a, false);
  return 0;
}

// The mask keeps the store inside the 128 KB buffer however far the pointer has run.
void tesk2a::list_store(uint32_t word) {
  buffer_ram[(list_pointer & 0x1FFFC) >> 2] = word;
  list_pointer += 4;
}

// Packs a write into one list word: the command number from address bits 4-9 goes to bits 23-28,
// and the low 20 bits of data stay. A write of 0x123 to 0x800010 stores 0x00800123.
void tesk2a::geo_command(uint32_t a, uint32_t data) {
  const uint32_t off = a - 0x800000;
  const uint32_t c = (a >> 4) & 0x3F;
  uint32_t word;
  if (data & 0x80000000u) {
    word = (c << 23) | (data & 0x800FFFFFu);
  } else {
    // Without bit 31 in the data, only the first word of each 16-byte slot produces a list word;
    // the other three are dropped.
    if ((a & 0xF) != 0) return;
    word = (c << 23) | (data & 0xFFFFFu);
    // For command 1 in the upper part of the window, address bits 10-11 go to bits 29-30: a write
    // of 5 to 0x800410 stores 0x20800005.
    if (off >= 0x400 && c == 1) word |= (off << 19) & 0x60000000u;
  }
  list_store(word);
}

void tesk2a::tile_write(uint32_t i, uint16_t data, uint16_t mask) {
  i &= 0x7FFF;
  stamp(P_TILE, uint64_t(i) * 2);
  const uint16_t old = tile_ram[i];
  const uint16_t v = uint16_t((data & mask) | (old & ~mask));
  // Only a real change in the first 0x4000 entries marks something for redrawing; the rest of the
  // RAM is stored and stamped without a mark.
  if (v != old && i < 0x4000) {
    dirty[i] = 1;
    tile_dirty = true;
    pic->tile.mark_tile(int(i));
  }
  tile_ram[i] = v;
}

void tesk2a::char_write(uint32_t i, uint16_t data, uint16_t mask) {
  i &= 0x3FFFF;
  stamp(P_CHAR, uint64_t(i) * 2);
  const uint16_t old = char_ram[i];
  const uint16_t v = uint16_t((data & mask) | (old & ~mask));
  if (v != old) {
    // A character is 16 halfwords, and its flags follow the 0x4000 tile flags in the same array: i
    // = 0x25 is character 2, flag 0x4002.
    dirty[0x4000 + ((i >> 4) & 0x3FFF)] = 1;
    char_dirty = true;
    char_changes += 1;
    pic->tile.mark_char(int(i / 16));
  }
  char_ram[i] = v;
}

void tesk2a::fb_write(std::vector<uint16_t>& fb, int region, uint32_t i, uint16_t data, uint16_t mask) {
  i &= 0x3FFFF;
  stamp(region, uint64_t(i) * 2);
  fb[i] = uint16_t((data & mask) | (fb[i] & ~mask));
}

void tesk2a::colour_write(uint32_t i, uint16_t data, uint16_t mask) {
  if (i >= colour_tables.size()) return;
  const uint16_t old = colour_tables[i];
  const uint16_t v = uint16_t((data & mask) | (old & ~mask));
  if (v == old) return;
  // This must come before the store, because it may draw waiting pictures that still need the old
  // value.
  before_3d_ram_change(0, i, old, v);
  stamp(P_COLOUR, uint64_t(i) * 2);
  colour_tables[i] = v;
  // Of each 256 entries set_pen reads only number 0x40 (byte 128 of a 512-byte row), so a change
  // elsewhere leaves the pens valid.
  if ((i & 0xFF) == 0x40) {
    pens_stale = true;
    pic->pens_stale();
  }
}

void tesk2a::texture_write(int n, uint32_t a, uint32_t data) {
  auto& t = n ? texture_ram1 : texture_ram0;
  // A stored word spans eight bytes of address space, and address bit 2 picks the half that
  // receives the low 16 data bits. A write of 0x1234 to 0x1200000C sets the upper half of word 1.
  const uint32_t w = (a >> 3) & 0x3FFFF;
  const uint32_t old = t[w];
  const uint32_t v = (a & 4) ? ((old & 0x0000FFFFu) | ((data & 0xFFFFu) << 16))
                             : ((old & 0xFFFF0000u) | (data & 0xFFFFu));
  if (v == old) return;
  before_3d_ram_change(1 + n, w, old, v);
  stamp(n ? P_TEX1 : P_TEX0, uint64_t(w) * 4);
  t[w] = v;
}

void tesk2a::palette_w(uint32_t index, uint16_t data, uint16_t mask) {
  render_wait();
  if (index >= palette.size()) return;
  const uint16_t old = palette[index];
  // Only bits under the mask are compared, so a write that changes nothing costs no stamp, log
  // entry or pen update.
  if (((data ^ old) & mask) == 0) return;
  const uint16_t v = uint16_t((data & mask) | (old & ~mask));
  // The 3D reads entries 0x1000 to 0x13FF only: a 2D pen's change leaves
  // a waiting picture as it is.
  if (index > 4095) before_3d_ram_change(4, index, old, v);
  stamp(P_PALETTE, uint64_t(index) * 2);
  palette[index] = v;
  // Must follow the store, as set_pen takes the colour from palette[index].
  set_pen(int(index));
  if (index < 4096) pic->palette_written(int(index));
}

void tesk2a::set_pen(int index) {
  if (index < 0 || size_t(index) >= palette.size()) return;
  const uint16_t p = palette[size_t(index)];
  // Each 5-bit level picks a 512-byte row in its own 0x4000-byte table, and byte 128 of that row
  // goes through the gamma table. For p = 0x7C00, blue is 31 and reads byte 0xBE80.
  const uint32_t r5 = p & 0x1F, g5 = (p >> 5) & 0x1F, b5 = (p >> 10) & 0x1F;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(colour_tables.data());
  const uint32_t red = gamma_table[t[r5 * 512 + 128]];
  const uint32_t green = gamma_table[t[0x4000 + g5 * 512 + 128]];
  const uint32_t blue = gamma_table[t[0x8000 + b5 * 512 + 128]];
  pens[size_t(index)] = 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// Pictures still waiting to be drawn read these RAMs: with the motion
// smoothing on the change is logged (so that they can be drawn with the
// RAMs of their frame later), else they are drawn first.
void tesk2a::before_3d_ram_change(int kind, uint32_t index, uint32_t old_value, uint32_t new_value) {
  // Kinds are 0 for colour tables, 1 and 2 for the texture RAMs, 3 for luma and 4 for palette;
  // index counts entries of that RAM. Callers come here only for a real change and store the new
  // value afterwards.
  render_wait();
  note_gpu_ram(kind);
  const bool logging = video3d->smooth_on;
  auto& log = pic->ram_log;
  // A full log also forces the drawing: the waiting pictures need its entries, so they must be
  // drawn before it is cleared below.
  if (video3d->pending_any && (!logging || log.size() >= ram_log_limit)) {
    const auto t0 = std::chrono::steady_clock::now();
    if (logging)
      pic->draw_deferred_logged();
    else
      video3d->draw_deferred();
    deferred_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    deferred_draws += 1;
  }
  ram_change_count += 1;
  if (!logging) return;
  if (log.size() >= ram_log_limit) {
    log.clear();
    // The log now reaches back only to this frame, since the older entries are gone.
    video3d->ram_log_start = frame_count;
  }
  log.push_back({frame_count, uint8_t(kind), index, old_value, new_value});
}

void tesk2a::dev_write(uint32_t a, uint32_t data, uint32_t mask) {
  if (in(a, 0xE00000, 0xE00037)) {  // CPU control RAM
    uint8_t* p = cpu_ctl.data() + (a - 0xE00000);
    store_le<uint32_t>(p, (data & mask) | (load_le<uint32_t>(p) & ~mask));
    return;
  }
  // The tap comes before both DSP branches, as each of them returns.
  if (in(a, 0x880000, 0x887FFF) && port_tap) port_tap('w', a - 0x880000, data);
  if (in(a, 0x884000, 0x887FFF)) {
    copro_fifo_w(data);
    return;
  }
  if (in(a, 0x880000, 0x883FFF)) {
    const uint32_t off = a - 0x880000;
    // The port's address carries the function number: offset bits 4-11 go to bits 23-30. A write
    // of 5 to 0x880120 pushes 0x09000005.
    fifo_push(0, (data & 0x800FFFFFu) | (((off >> 4) & 0xFF) << 23));
    return;
  }
  if (in(a, 0x804000, 0x807FFF)) {
    if (list_port_ctl & 0x80000000u)
      list_port_skipped += 1;
    else
      list_store(data);
    return;
  }
  if (in(a, 0x800000, 0x800FFF)) {
    geo_command(a, data);
    return;
  }
  if (in(a, 0x801000, 0x803FFF)) {
    if (a == 0x801008)
      list_pointer = data & 0xFFFFF;
    else if (a == 0x803008)
      video3d->list_start = video.list_address = data & 0xFFFFF;
    else
      std::fprintf(stderr, "geo_w: %08x = %08x\n", a - 0x800000, data);
    return;
  }
  if (in(a, 0x980000, 0x98003F)) {
    switch (a) {
      case 0x980000: copro_ctl1_w(data, mask); return;
      case 0x980008:
        // The skipped count restarts only when bit 31 goes from 0 to 1 and no other bit changes.
        // The test needs the old control word, so it precedes the assignment.
        if ((data & 0x80000000u) && (data ^ list_port_ctl) == 0x80000000u) list_port_skipped = 0;
        list_port_ctl = data;
        return;
      case 0x98000C: geo_mode = (data & mask) | (geo_mode & ~mask); return;
      default: unmapped(a, true); return;
    }
  }
  if (a == 0xE80000 || a == 0xE80004) {
    irq_write(a, data, mask);
    return;
  }
  if (in(a, 0xF00000, 0xF0000F)) {
    counter_write(int((a >> 2) & 3), data, mask);
    return;
  }
  if (is_tile(a)) {
    const uint32_t i = (a >> 1) & 0x7FFE;
    if (low_lane(mask)) tile_write(i, uint16_t(data), uint16_t(mask));
    if (high_lane(mask)) tile_write(i + 1, uint16_t(data >> 16), uint16_t(mask >> 16));
    return;
  }
  const uint32_t a20 = a & ~0x00100000u;
  // Accepted and dropped, which keeps these addresses out of the unmapped counts.
  if (a20 == 0x1020000 || a20 == 0x1070000) return;
  if (a20 == 0x1040000 || a20 == 0x1060000) {
    if (low_lane(mask)) {
      if (a20 == 0x1040000) {
        video.hsync = uint16_t(data);
        video3d->horizontal_sync_w(uint16_t(data));
      } else {
        video.vsync = uint16_t(data);
        video3d->vertical_sync_w(uint16_t(data));
      }
    }
    return;
  }
  if (is_char(a)) {
    const uint32_t i = (((a & 0xFFFFC) - 0x80000) >> 1) & 0x3FFFE;
    if (low_lane(mask)) char_write(i, uint16_t(data), uint16_t(mask));
    if (high_lane(mask)) char_write(i + 1, uint16_t(data >> 16), uint16_t(mask >> 16));
    return;
  }
  if (in(a, 0x1800000, 0x1803FFF)) {
    const uint32_t i = (a - 0x1800000) >> 1;
    if (low_lane(mask)) palette_w(i, uint16_t(data), uint16_t(mask));
    if (high_lane(mask)) palette_w(i + 1, uint16_t(data >> 16), uint16_t(mask >> 16));
    return;
  }
  if (in(a, 0x1810000, 0x181BFFF)) {
    render_wait();
    const uint32_t i = (a - 0x1810000) >> 1;
    if (low_lane(mask)) colour_write(i, uint16_t(data), uint16_t(mask));
    if (high_lane(mask)) colour_write(i + 1, uint16_t(data >> 16), uint16_t(mask >> 16));
    return;
  }
  if (a == 0x181C000) {
    if (mask & 0xFF) {
      video.zclip = uint8_t(data);
      video3d->tesk2_3d_zclip_w(data & 0xFF);
    }
    return;
  }
  if (a == 0x1A04000 || a == 0x1A14000) {
    if (low_lane(mask)) {
      // Clearing bit 0 clears bit 1 as well. The upper lane is handled afterwards, so a full write
      // of 0x00010000 still ends with bit 1 set.
      comm_ctl = uint8_t((comm_ctl & ~1u) | (data & 1));
      if (!(data & 1)) comm_ctl &= uint8_t(~2u);
    }
    if (high_lane(mask)) comm_ctl = uint8_t((comm_ctl & ~2u) | (((data >> 16) & 1) << 1));
    return;
  }
  if (in(a, 0x1C00000, 0x1C0001F)) {
    const int k = int((a - 0x1C00000) / 4);
    if (low_lane(mask)) io_write(2 * k, uint8_t(data));
    if (high_lane(mask)) io_write(2 * k + 1, uint8_t(data >> 16));
    return;
  }
  if (a == 0x1C00040) return;
  if (a == 0x1C80000) {
    if (mask & 0xFF) uart_write(0, uint8_t(data));
    if (mask & 0xFF0000) uart_write(1, uint8_t(data >> 16));
    return;
  }
  if (in(a, 0x10000000, 0x101FFFFF)) {
    geo_ctl[0] = uint8_t(data & 1);
    geo_ctl[1] = uint8_t((data >> 2) & 1);
    geo_ctl[2] = uint8_t((data >> 14) & 1);
    return;
  }
  if (in(a, 0x11680000, 0x116FFFFF)) {
    const uint32_t i = (a - 0x11680000) >> 1;
    if (low_lane(mask)) fb_write(framebuffer_b, P_FB_B, i, uint16_t(data), uint16_t(mask));
    if (high_lane(mask)) fb_write(framebuffer_b, P_FB_B, i + 1, uint16_t(data >> 16), uint16_t(mask >> 16));
    return;
  }
  if (in(a, 0x11600000, 0x1167FFFF)) {
    const uint32_t i = (a - 0x11600000) >> 1;
    if (low_lane(mask)) fb_write(framebuffer_a, P_FB_A, i, uint16_t(data), uint16_t(mask));
    if (high_lane(mask)) fb_write(framebuffer_a, P_FB_A, i + 1, uint16_t(data >> 16), uint16_t(mask >> 16));
    return;
  }
  if (in(a, 0x12000000, 0x127FFFFF)) {
    render_wait();
    // The mask is not passed on: texture_write replaces a whole 16-bit half, even for a byte
    // write.
    texture_write(a >= 0x12400000 ? 1 : 0, a, data);
    return;
  }
  if (in(a, 0x12800000, 0x1281FFFF)) {
    render_wait();
    if (!low_lane(mask)) return;
    const uint32_t b = (a - 0x12800000) >> 2;
    const uint8_t old = luma_ram[b], v = uint8_t(data);
    if (v == old) return;
    // As with the other 3D RAMs, the old value must still be in place here.
    before_3d_ram_change(3, b, old, v);
    stamp(P_LUMA, b);
    luma_ram[b] = v;
    return;
  }
  unmapped(a, true);
}

uint8_t tesk2a::in0_r() {
  // While selected, the EEPROM's output replaces bit 5, bits 4, 6 and 7 read as ones and the low
  // four inputs stay. With those inputs at 0x0F, an output of 0 reads 0xDF and 1 reads 0xFF.
  if (eeprom_select & 1) return uint8_t(0xD0 | (in0 & 0x0F) | ((eeprom.do_r(now()) & 1) << 5));
  return in0;
}

uint8_t tesk2a::io_read(int port) {
  switch (port) {
    // For ports 0-6 a set direction bit makes the port an input; a clear one reads back the last
    // byte written.
    case 0: return (io_direction & 1) ? 0xFF : io_latch[0];
    case 1: return (io_direction & 2) ? in0_r() : io_latch[1];
    case 2: return (io_direction & 4) ? player_in[0] : io_latch[2];
    case 3: return (io_direction & 8) ? player_in[1] : io_latch[3];
    case 4: return (io_direction & 0x10) ? 0xFF : io_latch[4];
    case 5: return (io_direction & 0x20) ? 0xFF : io_latch[5];
    case 6:
      if (io_port14 & 0x80) {
        // In this mode each read steps the latch's low three bits and keeps the upper five: 0x0F
        // becomes 0x08. A stray read would therefore shift the count.
        io_latch[6] = uint8_t((io_latch[6] & 0xF8) | ((io_latch[6] + 1) & 7));
        return 0;
      }
      return (io_direction & 0x40) ? system_in : io_latch[6];
    case 7:
    case 8:
    case 9:
    case 10:
    case 14: return 0xFF;
    case 11:
    case 12: return 0;
    case 13: return 12;
    case 15: io_port15 = uint8_t((io_port15 + 1) & 7); return 0xFF;
    default: return 0xFF;
  }
}

void tesk2a::io_write(int port, uint8_t data) {
  if (port >= 0 && port <= 6) {
    // The latch is filled whatever the direction, so a port switched to output later shows the
    // byte written earlier.
    io_latch[port] = data;
    if (port == 0) {
      eeprom_select = data & 1;
      // Each write to port 0 also drives the EEPROM's pins, even when the byte is unchanged, and
      // now() gives the chip the time of the write.
      eeprom_pins(eeprom, data, now());
    }
    return;
  }
  switch (port) {
    case 8: io_direction = data; break;
    case 14: io_port14 = data; break;
    // Sets the three-bit count that each read of port 15 advances; after 7 it returns to 0.
    case 15: io_port15 = data & 7; break;
    default: break;
  }
}
