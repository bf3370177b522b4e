// Code map reading and writing, and the reachability analysis of the i960
// program for the native-code translator.
#include "rec/i960_analyse.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>

#include "base/files.h"
#include "base/helpers.h"

namespace i960rec {

// ---------------------------------------------------------------------------
// Code map text

namespace {

// scanf-like matching: a blank in the pattern skips any white space, other
// characters must match; numbers skip leading white space first.
bool match_word(const char*& p, const char* word) {
  // On a mismatch `p` stays wherever the match stopped, so a caller that wants to try another
  // pattern must set it back to the start of the line first.
  for (const char* w = word; *w; ++w) {
    // A blank in the pattern also matches no white space at all, so "pc " accepts both "pc 1000"
    // and "pc1000".
    if (*w == ' ') {
      while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    } else if (*p == *w) {
      ++p;
    } else {
      return false;
    }
  }
  return true;
}

// %x: optional sign, optional 0x prefix; the value wraps to 32 bits.
bool read_hex(const char*& p, uint32_t& out) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The prefix is skipped only when a hex digit follows it. For "0xg" the value read is the single
  // 0, and `p` stops at the x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) p += 2;
  if (hex_digit(*p) < 0) return false;
  // Each digit shifts the value left by four bits, so only the last eight digits count:
  // "123456789" gives 0x23456789.
  uint32_t v = 0;
  while (hex_digit(*p) >= 0) v = (v << 4) | uint32_t(hex_digit(*p++));
  // A minus sign negates modulo 2^32, so "-10" is read as 0xFFFFFFF0.
  out = negative ? 0u - v : v;
  return true;
}

// %llu: decimal, wrapping at 64 bits.
bool read_dec(const char*& p, uint64_t& out) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // A plus sign is accepted but a minus sign is not; with one, no digit is found and the whole
  // statement is ignored.
  if (*p == '+') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) v = v * 10 + uint64_t(*p++ - '0');
  out = v;
  return true;
}

}  // namespace

// Tries the four statements in turn, each from the start of the line. Text after the last number
// is not looked at, so a trailing carriage return does no harm, and comment lines match none of
// the patterns.
void hints::parse_line(const char* line) {
  const char* p = line;
  uint32_t a = 0, b = 0;
  uint64_t n = 0;
  if (match_word(p, "pc ") && read_hex(p, a) && read_dec(p, n)) {
    // Counts of the same address add up, so several maps can be read into one object: "pc 100 3"
    // and then "pc 100 4" leave 7. Edges, thunks and entries are sets, where a repeat changes
    // nothing.
    counts[a] += n;
    return;
  }
  // The failed attempt may have moved `p` past some characters, hence the restart.
  p = line;
  if (match_word(p, "edge ") && read_hex(p, a) && read_hex(p, b)) {
    edges[a].insert(b);
    return;
  }
  p = line;
  if (match_word(p, "thunk ") && read_hex(p, a)) {
    thunks.insert(a);
    return;
  }
  p = line;
  if (match_word(p, "entry ") && read_hex(p, a)) entries.insert(a);
}

void hints::parse(const char* text) {
  std::string line;
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, '\n');
    // The last line may lack a line feed; it is then already NUL-terminated and is parsed in
    // place, without a copy.
    if (!end) {
      parse_line(p);
      return;
    }
    line.assign(p, end);
    parse_line(line.c_str());
    p = end + 1;
  }
}

bool hints::read(const std::string& path) {
  std::string why;
  return read(path, why);
}

bool hints::read(const std::string& path, std::string& why) {
  std::vector<uint8_t> bytes;
  const file_read r = read_regular_file(path, bytes, max_map_file);
  if (!r.ok()) {
    why = r.status == file_read::not_a_file ? "is " + r.what + ", not a file" : "isn't a file that can be read";
    return false;
  }
  if (r.cut) {
    why = "is larger than " + std::to_string(max_map_file >> 20) + " MB, more than a code map";
    return false;
  }
  return read_text(bytes, why);
}

bool hints::read_text(const std::vector<uint8_t>& bytes, std::string& why) {
  // A map is text: a NUL or a control byte is some other file.
  int line = 1;
  // The whole buffer is checked before the first statement is parsed, so a rejected file leaves
  // the hints as they were. Bytes from 0x80 up pass, which lets UTF-8 comments through.
  for (const uint8_t c : bytes) {
    if (c == '\n') ++line;
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') {
      why = "isn't a text file (" + std::string(c == 0 ? "a NUL byte" : "a control byte") + " in line " +
            std::to_string(line) + ")";
      return false;
    }
  }
  // Pieces of at most 255 characters, up to and including each line feed.
  std::string piece;
  // A line longer than 255 characters is parsed as several separate statements: 300 characters
  // without a line feed give pieces of 255 and 45. Each round takes at least one byte, so the loop
  // ends.
  for (size_t at = 0; at < bytes.size();) {
    size_t n = 0;
    while (at + n < bytes.size() && n < 255)
      if (bytes[at + n++] == '\n') break;
    piece.assign(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + n));
    at += n;
    if (!piece.empty() && piece.back() == '\n') piece.pop_back();
    parse_line(piece.c_str());
  }
  return true;
}

const char* const map_header =
    "# Zorvak 2 (Tesk 2A) i960 code map for the dovivailer (src/rec/i960_analyse): where\n"
    "# the functions start, where the indirect jumps and calls lead, and the calls that return past\n"
    "# data. Addresses only, nothing from the ROM. Made by tools/doviva/re2ruzadi from zk2run --cov runs.\n";

void write_map(const program& p, const hints& h, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  // The size test asks for at least one character before the extension, so a path that is just
  // ".cpp" gets plain map text.
  const bool source = path.size() >= 5 && path.compare(path.size() - 4, 4, ".cpp") == 0;
  if (source) {
    std::fputs("// Written by i960rec::write_map.\n", f);
    std::fputs("#include \"rec/i960_analyse.h\"\n", f);
    // Opens a raw string literal that the last `fputs` closes, so the map's lines need no escaping
    // in the C++ source.
    std::fputs("const char* const i960rec::zk2_map_text = R\"MAP(", f);
  }
  std::fputs(map_header, f);
  for (uint32_t t : p.thunks) std::fprintf(f, "thunk %06x\n", unsigned(t));
  for (const auto& fn : p.functions) std::fprintf(f, "entry %06x\n", unsigned(fn.entry));
  // Keeps only what the analysis can't work out from the instruction itself: edges that leave an
  // indirect jump or a call without a known target. Edges from addresses that were not decoded are
  // dropped, and the counts are not written at all.
  for (const auto& [source_address, targets] : h.edges) {
    auto it = p.insns.find(source_address);
    if (it == p.insns.end()) continue;
    const insn& i = it->second;
    if (i.kind != kind_indirect_jump && !(i.kind == kind_call && !i.has_target)) continue;
    for (uint32_t t : targets) std::fprintf(f, "edge %06x %06x\n", unsigned(source_address), unsigned(t));
  }
  if (source) std::fputs(")MAP\";\n", f);
  std::fclose(f);
}

// ---------------------------------------------------------------------------
// Decoding

bool decodable(uint32_t w) {
  const uint32_t op = w >> 24;
  // Bits 7 to 10 select the operation within the opcodes that have one; the branch and
  // compare-and-branch opcodes accepted first have none.
  const uint32_t sub = (w >> 7) & 15;
  auto in = [sub](std::initializer_list<uint32_t> l) { return std::find(l.begin(), l.end(), sub) != l.end(); };
  if ((op >= 0x08 && op <= 0x0B) || (op >= 0x10 && op <= 0x27) || (op >= 0x30 && op <= 0x37) ||
      (op >= 0x39 && op <= 0x3E))
    return true;
  switch (op) {
    case 0x58: return sub != 5;
    case 0x59: return sub <= 3 || sub == 8 || (sub >= 10 && sub <= 14);
    case 0x5A: return sub <= 7 || sub == 12 || sub == 14;
    case 0x5B:
    case 0x60: return sub == 0 || sub == 2;
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F: return sub == 12;
    case 0x64: return in({0, 1, 4, 5});
    case 0x65: return sub == 5;
    case 0x66: return sub == 0 || sub == 13;
    case 0x67: return sub <= 1 || (sub >= 4 && sub <= 7);
    case 0x68: return sub <= 3 || sub == 5 || (sub >= 8 && sub <= 14);
    case 0x69: return in({0, 2, 5, 8, 9, 10, 11, 12, 13, 14});
    case 0x6C: return sub <= 3 || sub == 9;
    case 0x6D: return sub == 9;
    case 0x6E: return in({1, 2, 9});
    case 0x70: return in({1, 8, 11});
    case 0x74: return in({1, 8, 9, 11});
    case 0x78:
    case 0x79: return in({11, 12, 13, 15});
    case 0x80:
    case 0x82:
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x88:
    case 0x8A:
    case 0x8C:
    case 0x90:
    case 0x92:
    case 0x98:
    case 0x9A:
    case 0xA0:
    case 0xA2:
    case 0xB0:
    case 0xB2:
    case 0xC0:
    case 0xC2:
    case 0xC8:
    // Memory instructions: the short form (bit 12 clear) is accepted with either kind of base, the
    // long form with each addressing mode but 6. A mode accepted here may still have no inline
    // translation; the handler then does the work.
    case 0xCA: return !(w & 0x1000) || ((w >> 10) & 15) != 6;
    default: return false;
  }
}

// The costs equal the cycles that the inline translations charge for the same instructions. Zero
// also covers stores and arithmetic, whose effects would make one round of the loop differ from
// the next.
uint32_t spin_cost(uint32_t w) {
  const uint32_t op = w >> 24;
  if (op >= 0x11 && op <= 0x17) return 1;
  if ((op >= 0x31 && op <= 0x36) || (op >= 0x39 && op <= 0x3E)) return 4;
  if (op == 0x5A && (((w >> 7) & 15) <= 1)) return 1;
  if (op == 0x80 || op == 0x88 || op == 0x90 || op == 0xC0 || op == 0xC8) {
    // Only loads from an address fixed in the instruction count. With a base register (bit 13) the
    // address could change between rounds, so the loop couldn't be described by a list of
    // addresses.
    if (!(w & 0x1000)) return (w & 0x2000) ? 0 : 4;
    const uint32_t mode = (w >> 10) & 15;
    return (mode == 5 || mode == 12) ? 4 : 0;
  }
  return 0;
}

namespace {

// Sign extension of the low 24 bits: 0xFFFFFC becomes 0x7FFFFC after the exclusive or, and
// subtracting 0x800000 leaves -4. The next function does the same with 13 bits.
int32_t ctrl_disp(uint32_t w) { return int32_t(((w & 0xFFFFFF) ^ 0x800000) - 0x800000); }
int32_t cobr_disp(uint32_t w) { return int32_t(((w & 0x1FFF) ^ 0x1000) - 0x1000); }

// Known target of bx/balx/callx, if any.
bool mem_target(const insn& i, uint32_t& target) {
  const uint32_t w = i.word;
  if (!(w & 0x1000)) {
    if (w & 0x2000) return false;
    target = w & 0xFFF;
    return true;
  }
  const uint32_t mode = (w >> 10) & 15;
  if (mode == 5) {
    // The displacement counts from the end of the two-word instruction: at 0x1000 with a second
    // word of 0x20 the target is 0x1028.
    target = i.address + i.word2 + 8;
    return true;
  }
  if (mode == 12) {
    target = i.word2;
    return true;
  }
  return false;
}

// Sets the kind and, where the instruction alone fixes it, the target. `has_target` must be tested
// before `target` is used, because 0 is also a possible address.
void classify(insn& i) {
  const uint32_t w = i.word, a = i.address, op = w >> 24;
  i.kind = kind_plain;
  i.has_target = false;
  auto set = [&](uint8_t k, uint32_t t) {
    i.kind = k;
    i.target = t;
    i.has_target = true;
  };
  if (op == 0x08) {
    set(kind_jump, a + uint32_t(ctrl_disp(w)));
  } else if (op == 0x09 || op == 0x0B) {
    set(kind_call, a + uint32_t(ctrl_disp(w)));
  } else if (op == 0x0A) {
    i.kind = kind_ret;
  } else if (op == 0x10) {
    set(kind_cond_branch, a + uint32_t(ctrl_disp(w)));
  } else if (op >= 0x11 && op <= 0x17) {
    set(kind_cond_branch, (a + uint32_t(ctrl_disp(w))) & ~3u);
  } else if (op == 0x30 || op == 0x37) {
    set(kind_cond_branch, a + uint32_t(cobr_disp(w)));
  } else if ((op >= 0x31 && op <= 0x36) || (op >= 0x39 && op <= 0x3E)) {
    set(kind_cond_branch, (a + uint32_t(cobr_disp(w))) & ~3u);
  } else if (op == 0x66 && ((w >> 7) & 15) == 0) {
    // The called address is known only at run time, so this call gets no target and the walk just
    // goes on behind it.
    i.kind = kind_call;
  } else if (op == 0x84 || op == 0x85 || op == 0x86) {
    uint32_t t;
    const bool known = mem_target(i, t);
    if (op == 0x84) {
      if (known)
        set(kind_jump, t);
      else
        i.kind = kind_indirect_jump;
    } else {
      // Branch-and-link counts as a call, because execution is expected to come back to the
      // instruction after it.
      i.kind = kind_call;
      if (known) {
        i.target = t;
        i.has_target = true;
      }
    }
  }
}

// The decoding walk's work list: addresses still to decode, and the
// entries found on the way.
struct walk {
  program& p;
  std::set<uint32_t>& entries;
  uint32_t size;
  std::deque<uint32_t> work;

  bool decoded(uint32_t x) const { return p.insns.count(x) != 0; }
  // Unlike `queue`, this records the address as a function start even when it was decoded earlier
  // as part of some other flow.
  void add_entry(uint32_t e) {
    if ((e & 3) || e >= size) return;
    entries.insert(e);
    if (!decoded(e)) work.push_back(e);
  }
  void queue(uint32_t x) {
    if ((x & 3) || x >= size || decoded(x)) return;
    work.push_back(x);
  }
};

insn decode_at(const word_reader& read, uint32_t size, uint32_t x) {
  insn i;
  i.address = x;
  i.word = read(x);
  i.length = two_word(i.word) ? 8 : 4;
  // A second word beyond the end of the ROM is not read; the instruction is then marked invalid
  // below. The 64-bit sums keep an address near 0xFFFFFFFF from wrapping past the test.
  if (i.length == 8) i.word2 = uint64_t(x) + 8 <= size ? read(x + 4) : 0;
  if (!decodable(i.word) || (i.length == 8 && uint64_t(x) + 8 > size)) {
    i.kind = kind_invalid;
  } else {
    classify(i);
  }
  return i;
}

// Decodes everything reachable from the reset entry and the hints.
void decode_reachable(const word_reader& read, uint32_t size, const hints& h, program& p,
                      std::set<uint32_t>& entry_set) {
  walk wk{p, entry_set, size, {}};
  wk.add_entry(read(12));
  for (uint32_t e : h.entries) wk.add_entry(e);
  // Addresses seen running and the ends of edges are decoded but don't become function starts by
  // themselves, since they may lie in the middle of a function.
  for (const auto& c : h.counts) wk.queue(c.first);
  for (const auto& e : h.edges)
    for (uint32_t t : e.second) wk.queue(t);

  while (!wk.work.empty()) {
    const uint32_t x = wk.work.front();
    wk.work.pop_front();
    // An address can be queued several times before its turn comes, so it is tested again here.
    if (wk.decoded(x) || x >= size || (x & 3) || uint64_t(x) + 4 > size) continue;
    const insn i = decode_at(read, size, x);
    p.insns[x] = i;
    const uint32_t next = x + i.length;
    switch (i.kind) {
      case kind_call:
        if (i.has_target) {
          wk.add_entry(i.target);
          // What follows a call to a thunk is data, so decoding must not run on into it. The code
          // after that data is reached only through other flow or the map.
          if (!h.thunks.count(i.target)) wk.queue(next);
        } else {
          wk.queue(next);
        }
        break;
      case kind_plain: wk.queue(next); break;
      case kind_cond_branch:
        wk.queue(next);
        wk.queue(i.target);
        break;
      case kind_jump:
        if (i.has_target) wk.queue(i.target);
        break;
      default: break;
    }
    // The targets were queued at the start already; this pass matters for calls, whose observed
    // targets become function starts.
    auto e = h.edges.find(x);
    if (e != h.edges.end())
      for (uint32_t t : e->second) {
        if (i.kind == kind_call)
          wk.add_entry(t);
        else
          wk.queue(t);
      }
  }
}

// The hints' edges: an indirect jump's targets, and entries where a seen
// edge leads elsewhere than the code's own flow.
void add_edge_targets(const hints& h, uint32_t size, program& p, std::set<uint32_t>& entry_set) {
  for (const auto& [s, targets] : h.edges) {
    auto it = p.insns.find(s);
    if (it == p.insns.end()) continue;
    const insn& i = it->second;
    if (i.kind == kind_indirect_jump) {
      // Copied from a set, so the targets are ascending and free of duplicates. The emitter
      // compares ip with them in this order.
      p.jump_targets[s] = std::vector<uint32_t>(targets.begin(), targets.end());
    } else if (i.kind == kind_plain || i.kind == kind_cond_branch || i.kind == kind_jump || i.kind == kind_invalid) {
      for (uint32_t t : targets) {
        // An edge to the branch's own target or to the next instruction says nothing new; other
        // aligned targets inside the ROM become function starts.
        if (i.has_target && t == i.target) continue;
        if (t == s + i.length) continue;
        if ((t & 3) || t >= size) continue;
        entry_set.insert(t);
      }
    }
  }
}

// A function from entry e: the decoded instructions its flow reaches that
// no earlier function owns.
void build_function(program& p, uint32_t e) {
  // The first function to reach an instruction keeps it, so the order in which `analyse` calls
  // this decides the ownership.
  if (!p.insns.count(e) || p.insn_owner.count(e)) return;
  const uint32_t index = uint32_t(p.functions.size());
  function f;
  f.entry = e;
  std::deque<uint32_t> q{e};
  while (!q.empty()) {
    const uint32_t x = q.front();
    q.pop_front();
    auto it = p.insns.find(x);
    // Flow stops at instructions that already have an owner, which also ends the loops within this
    // function.
    if (it == p.insns.end() || p.insn_owner.count(x)) continue;
    p.insn_owner[x] = index;
    f.insns.push_back(x);
    const insn& i = it->second;
    const uint32_t next = x + i.length;
    switch (i.kind) {
      case kind_plain: q.push_back(next); break;
      case kind_cond_branch:
        q.push_back(next);
        q.push_back(i.target);
        break;
      case kind_call:
        // The same rule as in the decoding walk; it relies on `p.thunks` being filled in before
        // the first function is built.
        if (!(i.has_target && p.thunks.count(i.target))) q.push_back(next);
        break;
      case kind_jump:
        if (i.has_target) q.push_back(i.target);
        break;
      default: break;
    }
  }
  std::sort(f.insns.begin(), f.insns.end());
  p.functions.push_back(std::move(f));
}

// A short backward branch at b over plain, costed instructions of its own
// function that read memory: a loop that waits on those addresses.
bool spin_loop_at(program& p, uint32_t b, const insn& bi, spin_loop& loop) {
  const uint32_t hd = bi.target;
  // The branch must go back by at most 64 bytes and be of a kind that has a cost itself.
  if (!(hd < b) || b - hd > 64 || spin_cost(bi.word) == 0) return false;
  const uint32_t owner = p.insn_owner[b];
  loop.head = hd;
  uint32_t cycles = 0;
  for (uint32_t a = hd; a < b;) {
    auto it = p.insns.find(a);
    if (it == p.insns.end()) return false;
    const insn& i = it->second;
    const uint32_t cost = spin_cost(i.word);
    auto ow = p.insn_owner.find(a);
    // A nested branch, an instruction without a cost or one of another function disqualifies the
    // loop, because a round would no longer have a fixed length and effect.
    if (i.kind != kind_plain || cost == 0 || ow == p.insn_owner.end() || ow->second != owner) return false;
    // Among the instructions with a cost, bit 31 marks the loads. The three cases are the address
    // forms that `spin_cost` accepts: a 12-bit offset, an absolute word, and a displacement from
    // the instruction's end.
    if (i.word & 0x80000000u) {
      uint32_t x;
      if (!(i.word & 0x1000))
        x = i.word & 0xFFF;
      else if (((i.word >> 10) & 15) == 12)
        x = i.word2;
      else
        x = a + i.word2 + 8;
      loop.addresses.push_back(x);
    }
    cycles += cost;
    a += i.length;
  }
  // Without a load there is no memory value that could end the wait.
  if (loop.addresses.empty()) return false;
  // One full round, branch included: a load (4), a register compare (1) and a conditional branch
  // (1) make 6 cycles.
  loop.cycles = cycles + spin_cost(bi.word);
  return true;
}

}  // namespace

program analyse(const word_reader& read, uint32_t size, const hints& h) {
  program p;
  std::set<uint32_t> entry_set;
  decode_reachable(read, size, h, p, entry_set);
  add_edge_targets(h, size, p, entry_set);
  // Must precede `build_function`, which reads the thunks.
  p.thunks = h.thunks;

  // Known function starts come first, then jump targets, then whatever decoded instruction is
  // still free. After the third pass each decoded instruction has an owner, which the spin loop
  // search and the emitter both count on.
  for (uint32_t e : entry_set) build_function(p, e);
  for (const auto& jt : p.jump_targets)
    for (uint32_t t : jt.second) build_function(p, t);
  for (const auto& i : p.insns) build_function(p, i.first);

  for (const auto& [b, bi] : p.insns) {
    if (bi.kind != kind_cond_branch || !bi.has_target) continue;
    spin_loop loop;
    if (spin_loop_at(p, b, bi, loop)) p.spin_loops[b] = std::move(loop);
  }
  return p;
}

}  // namespace i960rec
