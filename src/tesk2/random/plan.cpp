// Fighter plans: what a made fighter is, from a names-table entry (its name
// decides everything) or from a plain number (which also gives it a new
// blended name). Plans are the same on every machine.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tesk2/random/random_fighters.h"

namespace {

// The regular fighters, the boss left out.
constexpr int donor_table[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};

// Advances the state through a reference, so the caller's variable holds the new state after each
// draw: a local in `make_plan`, the member `rng` in `make_numeric`.
struct draws {
  uint32_t& x;
  uint32_t next() {
    // Zero is a fixed point of an xorshift generator and would repeat for ever, so a zero state
    // starts from 1. Plain number 0 therefore gives the same draws as number 1.
    if (x == 0) x = 1;
    x = random_fighters::xorshift(x);
    return x;
  }
};

template <size_t N>
int count_of(const int (&v)[N], int value) {
  int n = 0;
  for (int e : v) n += e == value;
  return n;
}

// Every value 0, 1 and 2 appears: a missing one replaces an entry whose
// value appears at least twice (the entry's index from `pick`).
template <size_t N, typename Pick>
void cover_three(int (&v)[N], draws& d, Pick pick) {
  // Only values with a duplicate are replaced, so filling one gap never opens another. With
  // {0,0,0,0,0,0,1}, value 2 is missing: index 6 is refused because its 1 is the only one, and
  // index 3 is accepted.
  for (int want = 0; want < 3; ++want) {
    if (count_of(v, want) > 0) continue;
    size_t i;
    // Ends only if some value is repeated, which holds when entries are 0 to 2, one of these is
    // missing and N is at least 3. `pick` must return an index below N.
    do {
      i = pick(d.next());
    } while (count_of(v, v[i]) < 2);
    v[i] = want;
  }
}

// ZK2_PLAN: nine numbers that replace the first donor, the head and the
// seven parts of every plan made from the names table.
struct plan_override {
  bool on = false;
  int v[9] = {};
};
const plan_override& override_of_env() {
  // The environment is read once, on the first call. Fewer than nine numbers leave `on` false, and
  // the values already parsed are then ignored.
  static const plan_override o = [] {
    plan_override r;
    if (const char* e = std::getenv("ZK2_PLAN"))
      r.on = std::sscanf(e, "%d,%d,%d,%d,%d,%d,%d,%d,%d", &r.v[0], &r.v[1], &r.v[2], &r.v[3], &r.v[4], &r.v[5], &r.v[6],
                         &r.v[7], &r.v[8]) == 9;
    return r;
  }();
  return o;
}

// Fixes the part order that the override values and the weights rely on: index 0 must stay the
// torso, since the loops that weigh parts treat it apart.
int32_t* part_slot(random_fighters::plan& p, int k) {
  switch (k) {
    case 0: return &p.torso;
    case 1: return &p.arms[0];
    case 2: return &p.arms[1];
    case 3: return &p.hands;
    case 4: return &p.legs[0];
    case 5: return &p.legs[1];
    default: return &p.legs[2];
  }
}

// The largest weight as a whole percentage of the sum, rounded down: weights 6, 3 and 2 give 600 /
// 11 = 54. An empty map gives 100 and avoids a division by zero.
int share_of(const std::map<std::string, int>& weights) {
  int sum = 0, top = 0;
  for (const auto& [name, w] : weights) {
    sum += w;
    top = std::max(top, w);
  }
  return sum ? top * 100 / sum : 100;
}

}  // namespace

// Only the low byte of the key counts. Key 0x0205 has low byte 5, so index 4 and group 6; a low
// byte of 0 or above 7 falls into group 7.
int random_fighters::move_group(uint16_t key) {
  static const int table[7] = {0, 1, 2, 7, 6, 4, 5};
  const int i = int(key & 0xFF) - 1;
  return i >= 0 && i < 7 ? table[i] : 7;
}

int random_fighters::size_class(int slot) const {
  const uint32_t r = read32(0x200620C + 4 * uint32_t(slot));
  const float f = read_float(read32(r + 4) + 12);
  return f < 0.34f ? 0 : f > 0.385f ? 2 : 1;
}

random_fighters::plan random_fighters::make_plan(uint32_t number) const {
  plan p;
  // Numbers count from 1. Anything outside the table returns a default plan, recognisable by its
  // number 0 and empty name.
  if (number == 0 || number > name_list.size()) return p;
  const name_entry& e = name_list[number - 1];
  const int n = e.donors[2] < 0 ? 2 : 3;
  p.name = e.name;
  p.number = int32_t(number);
  for (int i = 0; i < 3; ++i) p.donors[i] = e.donors[i];
  p.head = e.head;
  p.voice = e.voice;

  // The seed is the name alone, so moving a row within the table does not change its fighter,
  // while renaming it does. The member `rng` stays untouched.
  uint32_t x = fnv1a(p.name);
  draws d{x};
  int g[8];
  for (int& v : g) v = int(d.next() % 3);
  cover_three(g, d, [](uint32_t r) { return size_t(r & 7); });
  // With two donors the modulo folds 2 onto 0, so the first donor gets the choices of both values;
  // `cover_three` still ensures that each donor is used.
  for (int k = 0; k < 8; ++k) p.group_donor[k] = g[k] % n;
  int b[7];
  for (int& v : b) v = int(d.next() % 3);
  cover_three(b, d, [](uint32_t r) { return size_t(r % 7); });
  for (int k = 0; k < 7; ++k) {
    const uint32_t r = d.next();
    *part_slot(p, k) = p.donors[b[k] % n] + ((r & 1) ? 13 : 0);
  }
  // Arms of another size class than the torso are replaced together with the hands, even when only
  // one arm differs. The legs keep their choice.
  if (size_class(p.torso) != size_class(p.arms[0]) || size_class(p.torso) != size_class(p.arms[1]))
    p.arms[0] = p.arms[1] = p.hands = p.torso;

  const plan_override& o = override_of_env();
  // Applied after the size check, so forced parts are kept as given, and before the moves, so
  // these come from the forced donor. Head 15 becomes head 2 with `head_second` set.
  if (o.on) {
    p.donors[0] = o.v[0];
    p.head = o.v[1] % 13;
    p.head_second = o.v[1] > 12;
    for (int k = 0; k < 7; ++k) *part_slot(p, k) = o.v[2 + k];
  }

  // Moves: every key of the donors' lists, each from the donor its group
  // chose, or the next one that has it.
  auto holds = [&](int c, uint16_t key) {
    const int f = p.donors[c];
    if (f < 0 || f > 12) return false;
    for (const move& m : move_lists[f])
      if (m.key == key) return true;
    return false;
  };
  std::vector<uint16_t> seen;
  for (int i = 0; i < n; ++i) {
    const int f = p.donors[i];
    if (f < 0 || f > 12) continue;
    for (const move& m : move_lists[f])
      if (std::find(seen.begin(), seen.end(), m.key) == seen.end()) seen.push_back(m.key);
  }
  for (uint16_t key : seen) {
    // Tries the chosen donor, then the others in turn: with three donors and choice 2, the order
    // is 2, 0, 1. Each key came from a donor's list, so one of them holds it.
    int c = p.group_donor[move_group(key)];
    if (!holds(c, key)) {
      c = (c + 1) % n;
      if (!holds(c, key)) {
        c = (c + 1) % n;
        if (n == 3 && !holds(c, key)) c = (c + 1) % n;
      }
    }
    p.keys.push_back({key, c});
  }

  // Head 4, torso 3 and six other parts at 1 make 13 when all are in range. A fighter giving head,
  // torso and two parts has 9, a share of 69.
  int weight[13] = {};
  auto add = [&](int f, int w) {
    if (f >= 0 && f < 13) weight[f] += w;
  };
  add(p.head, 4);
  add(p.torso % 13, 3);
  for (int k = 1; k < 7; ++k) add(*part_slot(p, k) % 13, 1);
  int sum = 0, top = 0;
  for (int w : weight) {
    sum += w;
    top = std::max(top, w);
  }
  p.share = sum ? top * 100 / sum : 100;
  p.head_is_torso = p.head == p.torso % 13;
  return p;
}

random_fighters::plan random_fighters::make_numeric(uint32_t number) {
  plan p;
  rng = number;
  // Every choice below takes from this one stream, so adding, dropping or reordering a draw
  // changes the fighters that existing numbers stand for.
  draws d{rng};
  p.donors[0] = donor_table[d.next() % 10];
  do p.donors[1] = donor_table[d.next() % 10];
  while (p.donors[1] == p.donors[0]);
  do p.donors[2] = donor_table[d.next() % 10];
  while (p.donors[2] == p.donors[0] || p.donors[2] == p.donors[1]);

  int a[7];
  for (int& v : a) v = int(d.next() % 3);
  cover_three(a, d, [](uint32_t r) { return size_t(r % 7); });

  int name_weight[13] = {}, share_weight[13] = {};
  for (int k = 0; k < 7; ++k) {
    int base = p.donors[a[k]];
    bool wild = false;
    // The torso is never wild and takes no draw here. A wild part counts towards the share but not
    // towards the name.
    if (k > 0 && d.next() % 4 == 0) {
      wild = true;
      if (d.next() % 12 != 0) base = donor_table[d.next() % 10];
    }
    const bool second = (d.next() & 1) != 0;
    *part_slot(p, k) = base + (second ? 13 : 0);
    if (!wild) name_weight[base] += k == 0 ? 2 : 1;
    share_weight[base] += k == 0 ? 3 : 1;
  }
  if (size_class(p.torso) != size_class(p.arms[0]) || size_class(p.torso) != size_class(p.arms[1]))
    p.arms[0] = p.arms[1] = p.hands = p.torso;

  p.head = p.donors[0];
  if (d.next() % 5 == 0) {
    if (d.next() % 12 == 0)
      p.head = 9;
    else
      p.head = donor_table[d.next() % 10];
  }
  // The name credits the first donor even if the head was swapped, while the share credits the
  // head actually worn.
  name_weight[p.donors[0]] += 4;
  share_weight[p.head] += 4;

  // Move categories: equal in all three donors, or shared out among them.
  bool has[256] = {};
  for (int i = 0; i < 3; ++i)
    for (const auto& [c, values] : move_values[p.donors[i]]) has[c] = true;
  static const std::vector<uint32_t> none;
  auto values_of = [&](int i, int c) -> const std::vector<uint32_t>& {
    // Uses `find` because indexing the map would insert an empty list into the member
    // `move_values`.
    const auto found = move_values[p.donors[i]].find(uint8_t(c));
    return found != move_values[p.donors[i]].end() ? found->second : none;
  };
  std::vector<uint8_t> differing;
  for (int c = 0; c < 256; ++c) {
    if (!has[c]) continue;
    if (values_of(0, c) == values_of(1, c) && values_of(1, c) == values_of(2, c))
      p.categories[uint8_t(c)] = 0;
    else
      differing.push_back(uint8_t(c));
  }
  // Shuffles the categories, then deals them round the donors from a random start, so their counts
  // differ by at most one: seven categories with start 2 give donor 2 three and the others two.
  for (size_t m = differing.size(); m >= 2; --m) std::swap(differing[m - 1], differing[d.next() % m]);
  const uint32_t o = d.next() % 3;
  for (size_t i = 0; i < differing.size(); ++i) {
    const int k = int((i + o) % 3);
    p.categories[differing[i]] = k;
    name_weight[p.donors[k]] += 1;
  }

  std::map<std::string, int> by_name, share_by_name;
  for (int f = 0; f < 13; ++f) {
    if (name_weight[f]) by_name[cast_name(f)] = name_weight[f];
    if (share_weight[f]) share_by_name[cast_name(f)] = share_weight[f];
  }
  p.name = blend_name(by_name);
  p.share = share_of(share_by_name);
  p.head_is_torso = p.head == p.torso % 13;
  p.voice = p.donors[0];
  return p;
}
