// The Tesk 2 board of the first game: its RAMs and ROM regions, the i960's
// memory map, the geometry DSP and its FIFOs, the interrupt controller and
// down-counters, the EEPROM on port 0, and the time-slice scheduler that runs
// the processors and 33 timers on one attosecond time line.
//
// The UART carries the game's sound commands to the sound side: a 68000 on
// its own bus with the ZAVO sound chip, rebuilt at every reset. Save states
// ("ZK2S" blobs) hold everything but the sound side. The game's settings
// block in backup RAM and the guarded program patches are here too.
//
// The board owns the 3D unit (`video3d`) and the picture code (`pic`); its
// picture entry points forward to `pic`. Its i960 program runs as native
// code when that can be built, else on the interpreter. The board owns its
// random fighters (src/tesk2/random), made on first use, and the ranking
// names of made fighters.
#pragma once
#include <array>
#include <csetjmp>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "tesk2/video/culling.h"
#include "cpu/common/tarv_bus32.h"
#include "cpu/i960/i960.h"
#include "cpu/mb86233/mb86233.h"
#include "cpu/m68000/m68000.h"
#include "dev/eeprom93c46.h"
#include "rec/i960rec.h"
#include "tesk2/random/random_fighters.h"
#include "tesk2/ring.h"
#include "tesk2/romset.h"
#include "tesk2/state.h"
#include "tesk2/video/picture.h"
#include "tesk2/video/tesk2_video.h"
#include "tesk2/zavo/zavo.h"

class job_worker;

using u128 = unsigned __int128;

// Where a board's frames spend their time, for benchmarks: processor ticks
// charged to the part that runs (the innermost one when parts nest).
struct board_meter {
  enum part { other, i960, dsp, m68k, chip, video, parts };
  uint64_t ticks[parts] = {};
  void enter(int p) {
    const uint64_t t = now();
    ticks[stack_[depth_]] += t - last_;
    stack_[++depth_] = p;
    last_ = t;
  }
  void leave() {
    const uint64_t t = now();
    ticks[stack_[depth_]] += t - last_;
    --depth_;
    last_ = t;
  }
  // Starts charging to `other`; stop charges the time since the last change.
  void start() {
    depth_ = 0;
    last_ = now();
  }
  void stop() {
    const uint64_t t = now();
    ticks[stack_[depth_]] += t - last_;
    last_ = t;
  }
  static uint64_t now();

 private:
  int stack_[32] = {};
  int depth_ = 0;
  uint64_t last_ = 0;
};

class tesk2a : public tarv_bus32 {
 public:
  // One scheduled processor clock.
  struct cpu_sched {
    u128 local_time = 0;  // attoseconds
    u128 period = 0;      // attoseconds per cycle
    uint64_t cycles = 0;
    uint32_t div_shift = 0;
    uint32_t divisor = 0;
    uint32_t suspend = 0;
    uint32_t next_suspend = 0;
    bool eat = false;
    bool next_eat = false;
    uint64_t reciprocal = 0;  // (2^64 - 1) / divisor, for the per-slice division
    // For whole periods: (2^64 - 1) / period, and how much shorter than a
    // period the divisor's time is (period - (divisor << div_shift)).
    uint64_t period_reciprocal = 0;
    uint64_t shortfall = 0;
    void set_rate(uint64_t rate);
    // Whether every way of cutting a span from where the clock stands exact
    // into steps (cycles_in each) lands it at the span's last whole period,
    // as one step does: a step of n cycles counts one more when its rest
    // lies within (n + 1) x the shortfall of a whole period, n is at most
    // one more than the whole periods in the span, and such a step lands on
    // a whole period at most that far past its target; so the span's rest
    // must lie more than (whole periods + 2) x the shortfall, and `extra`,
    // short of a whole period.
    [[gnu::always_inline]] bool steps_whole(u128 span, uint64_t extra) const {
      if (span >> 64) return false;
      // The shortfall is below 2^div_shift and a period at least
      // 2^(31 + div_shift): whole periods times it stay below 2^34.
      const uint64_t p = uint64_t(period), whole = periods_in(uint64_t(span)), rest = uint64_t(span) - whole * p;
      return rest + (whole + 2) * shortfall + extra < p;
    }
    // Whole periods in a span below 2^64 attoseconds.
    uint64_t periods_in(uint64_t span) const {
      uint64_t m = uint64_t((u128(span) * period_reciprocal) >> 64);
      if (span - m * uint64_t(period) >= uint64_t(period)) ++m;
      return m;
    }
    // Whole cycles in a span of time: (span >> div_shift) / divisor, capped
    // well inside an int.
    uint64_t cycles_in(u128 span) const {
      const u128 q = span >> div_shift;
      uint64_t c;
      if ((q >> 64) == 0) {
        // The estimate is the quotient or one below it.
        const uint64_t x = uint64_t(q);
        c = uint64_t((u128(x) * reciprocal) >> 64);
        if (x - c * divisor >= divisor) ++c;
      } else {
        const u128 wide = q / divisor;
        c = (wide >> 64) ? ~0ull : uint64_t(wide);
      }
      return c > 0x3FFFFFFFull ? 0x3FFFFFFFull : c;
    }
    // The clock moves on by `ran` cycles (negative moves it back).
    void advance(int64_t ran) {
      if (ran >= 0)
        local_time += u128(uint64_t(ran)) * uint64_t(period);
      else
        local_time = u128(__int128(local_time) + __int128(ran) * __int128(period));
      cycles += uint64_t(ran);
    }
  };

  struct timer {
    u128 expire = 0;
    u128 start = 0;
    u128 period = 0;  // 0: one-shot
    uint64_t seq = 0;
    bool enabled = false;
    uint32_t param = 0;
  };

  struct fifo {
    t2::ring<uint32_t> main;      // at most 8 words
    t2::ring<uint32_t> overflow;  // no limit
    bool empty_blocked = false;
    bool full_blocked = false;
  };

  // The DSP's view of the board.
  class vqn_bus : public mb86233_bus {
   public:
    explicit vqn_bus(tesk2a& owner);
    uint32_t program_read(uint32_t address) override;
    uint32_t internal_read(uint16_t address) override;
    void internal_write(uint16_t address, uint32_t value) override;
    uint32_t external_read(uint16_t address) override;
    void external_write(uint16_t address, uint32_t value) override;
    uint32_t io_read(uint32_t port) override;
    void io_write(uint32_t port, uint32_t value) override;

    tesk2a& owner;
    mb86233_device dsp;
    std::vector<uint32_t> program_ram = std::vector<uint32_t>(4096, 0);
    std::vector<uint32_t> ram_a = std::vector<uint32_t>(256, 0);
    std::vector<uint32_t> ram_b = std::vector<uint32_t>(512, 0);
    std::array<uint32_t, 8> ext_regs{};
    const uint8_t* tables = nullptr;  // region 7, little-endian words
    size_t table_words = 0;

    uint32_t table(uint32_t index) const;
  };

  // Timer numbers.
  static constexpr int T_UART = 0, T_FRAME_START = 1, T_FRAME_END = 2, T_COUNTER0 = 3, T_IRQ_ENABLE = 7,
                       T_FIFO0_EMPTY = 8, T_FIFO0_FULL = 9, T_FIFO1_EMPTY = 10, T_FIFO1_FULL = 11, T_SOUND0 = 12,
                       T_SOUND_UPDATE = 17, T_LINE0 = 18, TIMER_COUNT = 33;
  static constexpr int CPU_I960 = 0, CPU_DSP = 1, CPU_68K = 2, CPU_CLOCK = 3;
  static constexpr int LINE_I960_WAIT = 4, LINE_DSP_HALT = 5, LINE_DSP_RESET = 6, LINE_COUNT = 15;
  static constexpr uint32_t frame_cycles = 434600;     // i960 cycles from frame start to frame start
  static constexpr uint32_t frame_end_cycles = 41000;  // frame end after frame start

  tesk2a(romset::result&& set, bool native);
  ~tesk2a() override;
  tesk2a(const tesk2a&) = delete;
  tesk2a& operator=(const tesk2a&) = delete;

  void power_on();
  void reset();
  void run_frame();
  void render_wait();

  // The picture (forwarded to `pic`).
  const bitmap_rgb32& render(bool smooth);
  void render_into(uint32_t* dst, uint64_t pitch, bool smooth);
  void render_async(uint32_t* dst, uint64_t pitch);
  void render_smooth(float fraction, uint32_t* dst, uint64_t pitch, bool async);
  bool render_parts(float fraction, uint32_t* dst, uint64_t pitch, bool async, tesk2_pic::picture_parts& parts,
                    const tesk2_pic::hook_fn* hook, bool sides_decline, bool cpu_copy);
  void set_render_scale(int s);
  // Draws a described picture again (the last one is `pic->last_desc`).
  void redraw_into(const tesk2_pic::picture_desc& desc, uint32_t* dst, uint64_t pitch);
  // Finds the objects of the two fighters' models for the free camera.
  void freecam_fighters();
  // Sets the picture's aspect, then the scenery culling for its width, or
  // `culling` when that is 0 or more (an online match keeps its 2).
  void set_aspect(float aspect, int culling = -1);
  bool wide_frame() const;
  bool freecam_scene() const;
  std::vector<std::string> screen_names() const;
  bool load_screen(const std::string& name, std::vector<uint32_t> pixels, int width, int height);
  // The scenery culling level now in the program copy (0 as shipped).
  int culling_level() const { return culling_level_; }
  // Rewrites the program copy to that level (0..2; online matches use 2).
  void set_scenery_culling(int level) { set_culling(level); }
  // Builds native code for the program from a code map (empty path: the
  // built-in map); false leaves the interpreter in use, with why.
  bool use_native(const std::string& map_path, i960rec::native_stats* stats, std::string* why = nullptr);
  bool has_native() const { return native && native->native(); }
  // The user's code map file the native code was built from; empty: the built-in map.
  std::string code_map_used;
  // Why the user's code map was not used (the built-in one was), empty when it was.
  std::string code_map_problem;
  const i960rec::native_stats& native_statistics() const { return native_stats_; }

  mb86233_device& vqn() { return vqn_bus_->dsp; }
  vqn_bus& dsp_bus() { return *vqn_bus_; }

  // Clocks.
  uint64_t now() const;
  uint64_t vqn_now() const;
  u128 time() const;
  void run_until(uint64_t i960_cycles);

  // The bus (tarv_bus32).
  uint8_t read_byte(uint32_t address) override;
  uint16_t read_word(uint32_t address) override;
  uint32_t read_dword(uint32_t address) override;
  void write_byte(uint32_t address, uint8_t value) override;
  void write_word(uint32_t address, uint16_t value) override;
  void write_dword(uint32_t address, uint32_t value) override;
  uint16_t flags(uint32_t address) override;
  // Native code's loads and stores at the FIFO port and the list port go to
  // them whole.
  void attach_ports(i960rec::runtime& rt);

  // Scheduler.
  void timer_adjust(int t, u128 delay, uint32_t param, u128 period);
  void timer_now(int t);  // armed to fire at once
  void timer_disable(int t);
  int timer_head() {
    if (head_timer < 0) head_timer = find_head();
    return head_timer;
  }
  // Brings the enabled-timer mask in line with the timer records (after
  // they were written whole, as a state load does).
  void timers_written();
  void timeslice();
  void abort_timeslice();
  void suspend(int cpu, uint32_t reasons);
  void resume(int cpu, uint32_t reasons);
  void apply_suspend_changes();
  void set_input_line(int line, int value);
  void apply_line(int line);
  void apply_line_value(int line, int value);
  void sync_line(int line, int value);
  void timer_fired(int t);

  // The interrupt controller and the down-counters (tesk2a_irq.cpp).
  uint32_t irq_read(uint32_t address) const;
  void irq_write(uint32_t address, uint32_t data, uint32_t mask);
  void irq_update();
  uint32_t counter_read(int counter);
  void counter_write(int counter, uint32_t data, uint32_t mask);
  void timer_fire(int counter);

  // Memory map internals.
  uint32_t dev_read(uint32_t address, uint32_t mask);
  void dev_write(uint32_t address, uint32_t data, uint32_t mask);
  void unmapped(uint32_t address, bool write);
  uint8_t io_read(int port);
  void io_write(int port, uint8_t data);
  uint8_t in0_r();
  void palette_w(uint32_t index, uint16_t data, uint16_t mask);
  void set_pen(int index);
  void before_3d_ram_change(int kind, uint32_t index, uint32_t old_value, uint32_t new_value);
  static constexpr size_t ram_log_limit = 1000000;  // the RAM log starts again when it holds this many

  // DSP link.
  // The usual cases in place (no wait line, no overflow), the rest in the
  // full steps.
  void fifo_push(int f, uint32_t value) {
    fifo& q = fifos[f];
    if (!q.overflow.empty())
      q.overflow.push_back(value);  // behind the words already waiting
    else if (q.main.size() < 8 && !q.empty_blocked)
      q.main.push_back(value);
    else
      fifo_push_steps(f, value);
  }
  uint32_t fifo_pop(int f) {
    fifo& q = fifos[f];
    if (q.main.empty()) return fifo_pop_empty(f);
    const uint32_t v = q.main.front();
    q.main.pop_front();
    if (!q.overflow.empty()) {
      // The oldest waiting word moves up; the last one frees the writer.
      q.main.push_back(q.overflow.front());
      q.overflow.pop_front();
      if (q.overflow.empty() && q.full_blocked) {
        q.full_blocked = false;
        set_input_line(f | 4, 0);
      }
    }
    return v;
  }
  // n words pushed or popped at once, when they all fit the main queue (or
  // are all in it) and nothing waits; false: nothing done. The pops are the
  // i960's, with nothing watching the port.
  bool fifo_push_words(int f, const uint32_t* words, int n) {
    fifo& q = fifos[f];
    if (!q.overflow.empty() || q.empty_blocked || q.main.size() + size_t(n) > 8) return false;
    for (int k = 0; k < n; ++k) q.main.push_back(words[k]);
    return true;
  }
  bool fifo_pop_words(int f, uint32_t* words, int n) {
    fifo& q = fifos[f];
    if (port_tap || !q.overflow.empty() || q.main.size() < size_t(n)) return false;
    for (int k = 0; k < n; ++k) {
      words[k] = q.main.front();
      q.main.pop_front();
    }
    return true;
  }
  void fifo_push_steps(int f, uint32_t value);
  uint32_t fifo_pop_empty(int f);
  void fifo_sync_empty(int f);
  void fifo_sync_full(int f);
  void copro_fifo_w(uint32_t value);
  uint32_t copro_fifo_r();

  void copro_ctl1_w(uint32_t data, uint32_t mask);
  void copro_boot();

  // UART link to the sound side.
  void uart_write(int port, uint8_t value);  // port 0 data, 1 control
  void uart_clock_tick();
  void uart_transmit_clock();
  void uart_start_tx();
  void link_schedule();
  void link_event();
  u128 link_next_step(u128 t) const;
  static u128 link_edges(u128 t) { return t / link_step; }
  void snd_link_byte();
  void uart_txd(int bit);
  void uart_tx_ready_changed();
  static constexpr u128 link_step = 2000000000000ull;  // 2 us

  // Sound side.
  class snd_bus : public m68000_bus {
   public:
    explicit snd_bus(tesk2a& owner) : board(owner) {}
    uint16_t read(int space, uint32_t address, uint16_t mem_mask) override;
    void write(uint32_t address, uint16_t data, uint16_t mem_mask) override;
    uint16_t read_direct(uint32_t address) override;

    tesk2a& board;
    uint64_t next_edge = 0;  // next E-clock edge, in 68000 cycles
    char ram_marker = 0, chip_marker = 0;

   private:
    // One wait cycle for the area; false when the access must wait for the next slice.
    bool wait_cycle(void* marker);
  };
  void sound_reset();
  void take_audio();
  void set_volumes(float music, float effects);
  void sound_bytes(const uint8_t* data, size_t count);
  void sound_ready();
  void sound_update_tick();
  zavo_device::host sound_host();

  // Save states.
  void save_state(std::vector<uint8_t>& blob, std::vector<t2::StateSection>* sections = nullptr);
  bool load_state(const uint8_t* data, size_t size);
  // The reason the last load_state failed (empty after a good load).
  const std::string& load_error() const { return load_error_; }
  void save_memories(std::vector<uint8_t>& blob, std::vector<t2::StateSection>* sections);
  bool state_header_ok(const uint8_t* data, size_t size);
  void load_memories(const uint8_t* data, bool same_board, uint32_t blob_gen);
  void after_load(bool same_board, uint32_t blob_gen);
  size_t fixed_state_size() const;
  bool state_sane() const;
  void keep_2d();
  uint8_t* paged_base(int n);
  size_t paged_bytes(int n) const;
  void note_gpu_ram(int kind);

  // Random fighters (src/tesk2/random). None of these may run while a frame runs.
  struct random_deleter {
    void operator()(random_fighters* r) const;
  };
  random_fighters& randoms();  // made on first use
  bool random_fighters_on() const;
  const std::map<std::string, uint32_t>& random_fighter_names();
  // "" no made fighter, "*" a random one, else a made fighter's name;
  // false when no made fighter has that name.
  bool set_random_player(int side, const std::string& text);
  bool set_random_player_place(int side, unsigned place);
  void set_random_opponents(bool on);
  void set_random_seed(uint32_t seed);
  // False when made fighters were wanted but the program is not the known one.
  bool apply_random_fighters();
  void random_fighters_decode();
  void random_fighters_forget();
  void random_frame();
  void random_select_inputs();
  bool random_select_hidden() const;
  void random_state(t2::StateWriter& w);
  void random_state(t2::StateReader& r);
  bool random_section_usable(const random_fighters::section_image& s);
  // After a load: the blob's section, or null when it had none.
  void random_section_loaded(const random_fighters::section_image* s);
  std::string random_fighter_name(int side) const;
  // The made fighters' names the head-up overlay shows (under the HUD mutex).
  void set_random_names(const std::string& first, const std::string& second);
  void set_random_select(uint8_t bits);  // the 2D's text-hide mask
  // A word of the texture region (the texture headers), for the video too.
  void texture_rom_write(uint32_t word, uint16_t value);
  void write_tile_cell(uint32_t index, uint16_t value);
  // Ranking names of made fighters ("ranking_names.txt").
  void ranking_frame();
  std::string ranking_names() const;
  void set_ranking_names(const std::string& text);
  std::map<std::string, std::string> rank_names;
  uint32_t rank_changes = 0;
  bool rank_overlay_on = false;

  // Game settings block (backup RAM) and program patches.
  enum class game_assignment : int { row0, vs_rounds, ring_size, row3, row4, row5, row6 };
  // Values of the user's copy of the game, from the set description.
  struct game_constants {
    bool have_title = false;
    std::array<uint8_t, 16> title{};
    bool have_warning_crc = false, have_table_crc = false, have_record_crc = false, have_text_crc = false;
    uint32_t warning_crc = 0, table_crc = 0, record_crc = 0, text_crc = 0;
    bool have_sites = false;
    uint32_t site_first[12] = {}, site_last[12] = {};
    // The four scenery blocks as shipped: built in, the set description's
    // culling_crcs may name others.
    uint32_t culling_crcs[4] = {t2_culling::shipped_crcs[0], t2_culling::shipped_crcs[1], t2_culling::shipped_crcs[2],
                                t2_culling::shipped_crcs[3]};
  };
  // Reads the keys of the set description; a key that is missing or bad
  // leaves its feature off and is named in `problems`.
  static game_constants read_game_constants(const set_description& d, std::string* problems = nullptr);
  static int settings_block_valid(const std::vector<uint8_t>& bram, const game_constants& c);
  static int read_assignment(const std::vector<uint8_t>& bram, const game_constants& c, game_assignment row);
  static uint16_t crc16_xmodem(const uint8_t* p, size_t n);
  static uint32_t read_code_word(const std::vector<uint8_t>& rom, uint32_t offset);
  int coin_setting() const;
  bool set_coin_setting(int n);
  bool free_play() const;
  bool force_free_play() { return set_coin_setting(25); }
  int assignment(game_assignment row) const;
  bool set_assignment(game_assignment row, int value);
  static bool set_vs_rounds_in(std::vector<uint8_t>& bram, const game_constants& c, int rounds);
  bool set_ring_width(int width);
  void fight_cheats(int infinite_energy, bool one_hit_ko, bool no_time_limit, int ring_cheat, int brevan_bird);
  int hide_free_play_text();
  void show_free_play_text();
  bool patch_program(uint32_t at, const uint8_t* bytes, size_t length, uint32_t check_at, size_t check_length,
                     uint32_t crc);
  bool patch_data_rom(uint32_t offset, const uint8_t* bytes, size_t length, uint32_t check_offset, size_t check_length,
                      uint32_t crc);
  bool shorten_warning();
  void restore_warning();
  int select_slot_fighter(int slot) const;
  bool set_secret_character(int fighter);
  void use_interpreter();
  // Tells the native code that program words changed, so it drops what they cover.
  void code_changed(uint32_t address, uint32_t length);
  std::function<void(uint32_t, uint32_t)> code_change_tap;  // sees each code_changed; empty by default

  // Content hash of the ROM regions (the same on both sides of a match).
  static uint64_t hash_regions(const std::vector<std::vector<uint8_t>>& regions);

  // --- members, in the board's order ---
  std::function<void(const std::string&)> log_sink;
  std::function<void(char, uint32_t, uint32_t)> port_tap;
  std::function<void(uint32_t)> i960_hook, m68k_hook;
  std::function<void(int)> timer_tap;       // sees each timer as it fires; empty by default
  std::map<uint32_t, int> unmapped_counts;  // key: address | 1 for writes
  uint8_t in0 = 0xFF;
  uint8_t player_in[2] = {0xFF, 0xFF};
  uint8_t system_in = 0xFF;
  bool bit14_flag = false;
  std::vector<int16_t> samples;
  std::function<void(uint8_t)> uart_tap;
  std::function<void(int)> uart_line_tap;  // sees each level put on the sound chip's receive line
  uint64_t irq_counts[4] = {0, 0, 0, 0};
  uint32_t last_upload_size = 0;
  uint64_t dsp_cycles_total = 0;
  int32_t uart_bytes_sent = 0;
  std::vector<uint32_t> page_gens[9];
  uint32_t instance_id = 0;
  int32_t reset_count = 0;
  int32_t page_generation = 1;
  uint64_t rom_hash = 0;
  romset::result set;
  i960_device cpu;
  // Native code for `cpu`, or none; it reads and writes the board's plain
  // memory directly, so those buffers are never reallocated while it exists.
  std::unique_ptr<i960rec::runtime> native;
  i960rec::native_stats native_stats_{};
  void map_plain_pages(i960rec::runtime& rt);
  // The bus's plain memory by 4 KB page below plain_limit (map_pages).
  static constexpr uint32_t plain_limit = 0x7000000, plain_pages = plain_limit >> 12;
  std::vector<uint8_t*> page_read, page_write;
  void map_pages();
  const uint32_t* state_table[38] = {};
  std::unique_ptr<vqn_bus> vqn_bus_;
  std::unique_ptr<mb86233_native> dsp_native;  // the DSP's native code, with the i960's

  std::vector<uint8_t> ram;             // 256 KB at 0x200000
  std::vector<uint8_t> work_ram;        // 1 MB at 0x500000
  std::vector<uint32_t> buffer_ram;     // 128 KB at 0x900000
  std::vector<uint8_t> backup_ram;      // 16 KB at 0x1D00000
  std::vector<uint8_t> cpu_ctl;         // 56 bytes at 0xE00000
  std::vector<uint16_t> palette;        // 8192 entries
  std::vector<uint16_t> colour_tables;  // 0x6000 entries
  std::vector<uint16_t> framebuffer_a, framebuffer_b;
  std::vector<uint32_t> texture_ram0, texture_ram1;
  std::vector<uint8_t> luma_ram;
  std::vector<uint8_t> comm_ram;  // 16 KB, "t2comm"

  // 2D layer state.
  std::vector<uint16_t> char_ram;  // 0x40000 entries
  std::vector<uint16_t> tile_ram;  // 0x8000 entries
  uint64_t char_changes = 0;
  bool all_dirty = true;
  std::vector<uint8_t> dirty;  // 32,768 marks
  bool tile_dirty = false;
  bool char_dirty = false;
  std::mutex picture_lock;

  timer timers[TIMER_COUNT];
  uint64_t timer_seq = 0;
  cpu_sched cpus[4];
  int run_order[4] = {0, 1, 2, 3};
  bool suspend_changes = false;
  u128 base_time = 0;
  int running_cpu = -1;
  bool in_timer = false;
  u128 fire_time = 0;
  t2::ring<int> line_queues[LINE_COUNT];
  uint64_t frame_count = 0;
  uint64_t vqn_cycle_mark = 0;
  int head_timer = -1;
  int firing_timer = -1;
  bool firing_rearmed = false;
  uint64_t timer_mask = 0;  // bit t set while timers[t] is enabled
  // Time per part of the frames while set (benchmarks); none by default.
  board_meter* meter = nullptr;
  // The scheduler's exact shortcuts (on): the i960 going on in place at its
  // slice ends, eaters owing their landings, quiet clock ticks taken in
  // place, online rounds in a loop of their own.
  // Off, every step is taken one by one (the reference for tests).
  bool shortcuts = true;
  // Added to the margins within which the eaters' owed rounds are taken
  // again one by one (tests raise it to take that way).
  uint64_t eater_margin_extra = 0;
  // How often the shortcuts were taken: eaters' landings owed, eaters'
  // rounds stepped one by one, owed rounds taken again one by one (found
  // unclean), rounds of link_rounds.
  struct shortcut_counts {
    uint64_t owed = 0, stepped = 0, retaken = 0, link_rounds = 0;
  } shortcuts_taken;

  fifo fifos[2];
  uint32_t irq_request = 0, irq_enable = 0;
  uint32_t counters[4] = {0xFFFFF, 0xFFFFF, 0xFFFFF, 0xFFFFF};
  uint32_t counter_reload[4] = {0xFFFFF, 0xFFFFF, 0xFFFFF, 0xFFFFF};
  bool counter_running[4] = {false, false, false, false};
  uint32_t copro_ctl1 = 0, upload_index = 0;
  uint32_t list_port_ctl = 0, list_port_skipped = 0, list_pointer = 0;

  // The video's registers as the bus last wrote them (the 3D unit keeps its
  // own copies; these stay for callers and tests).
  struct video_regs {
    uint32_t list_address = 0;  // 20 bits, at 0x803008
    uint16_t hsync = 0, vsync = 0;
    uint8_t zclip = 0;
    uint8_t display_flag = 0;                // the video's third register (its z clip) from the last load
    uint32_t ram_changes[4] = {0, 0, 0, 0};  // colour tables, texture RAM 0 and 1, luma RAM
  } video;
  uint64_t ram_change_count = 0;
  // The drawing of deferred pictures that a RAM change forced: its total
  // time and the number of such draws.
  double deferred_ms = 0;
  uint64_t deferred_draws = 0;

  bool sound_on = false, sound_only = false;
  std::deque<uint8_t> link_queue;
  u128 next_link_time = 0;
  float group_gains[2] = {1.0f, 1.0f};
  float master_volume = 1.0f, limiter_gain = 1.0f;
  bool frame_end_on = true;
  // A frame's 3D picture is finished at its end only while this is 1; at 0
  // it waits as a deferred one does, drawn only if a picture shows it.
  uint8_t draw_flag = 1;
  uint32_t geo_mode = 0;
  uint32_t frame_low = 0;
  uint8_t geo_ctl[3] = {0, 0, 0};
  std::vector<uint32_t> pens;
  uint8_t gamma_table[256] = {};
  bool pens_stale = false;
  bitmap_rgb32 picture, layers[3];

  // Per-frame scroll records (two rings of 16, indexed by frame & 15).
  struct scroll_record {
    uint64_t frame = ~0ull;
    uint16_t word_5002 = 0, word_5006 = 0;
  };
  struct camera_record {
    uint64_t frame = ~0ull;
    int16_t camera_x = 0;
    uint16_t camera_y = 0;
    bool match = false;
  };
  scroll_record ring_a[16];
  camera_record ring_b[16];
  int16_t camera_x = 0;
  uint16_t camera_y = 0;

  std::unique_ptr<job_worker> picture_worker;
  bool picture_in_flight = false;
  double render_wait_ms = 0;

  // I/O ports.
  uint8_t io_latch[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t io_direction = 0xFF;
  uint8_t io_port14 = 0;
  uint8_t io_port15 = 0;
  // The EEPROM, timed in i960 cycles; a READ gives 16 0s after the word,
  // then 1s.
  static dev::eeprom93c46 new_eeprom() { return dev::eeprom93c46(25000000, 0x0000); }
  // A write of v to I/O port 0 at i960 cycle t: DI is bit 5, CS bit 6, CLK
  // bit 7; the clock is taken before the chip select. (Bit 0, the data-out
  // select, is the board's.)
  static void eeprom_pins(dev::eeprom93c46& e, uint8_t v, uint64_t t) {
    e.di_w(v >> 5);
    e.clk_w(v >> 7, t);
    e.cs_w(v >> 6, t);
  }
  dev::eeprom93c46 eeprom = new_eeprom();
  uint8_t eeprom_select = 0;  // bit 0 of the last port-0 write: EEPROM data-out on port 1

  // UART.
  int uart_phase = 0;  // 0 mode, 1 two sync characters, 2 one, 3 command expected
  uint8_t uart_status = 0x05, uart_command = 0, uart_mode = 0, uart_data = 0;
  int uart_divisor = 1;
  bool uart_tx_latched = false;  // command bit 0 at the last data write
  int uart_bit_count = 0;
  uint16_t uart_shift = 0;
  int uart_divider = 0;
  uint8_t uart_clock_phase = 0;
  bool link_mode_request = false, link_mode = false;
  uint64_t link_base_step = 0;
  u128 link_next_time = 0;
  bool link_in_flight = false, link_in_event = false;
  uint8_t link_byte = 0;
  std::vector<uint8_t> uart_sent;  // the first 4,096 bytes sent
  uint8_t comm_ctl = 0;            // bits 0 and 1 of the communication control

  // Sound side: the 68000's RAM, the chip, the bus and the CPU, the last
  // three rebuilt at every reset. `m68k` is the scheduled sound CPU (the
  // 68000 of sound_reset; tests may put another core there).
  std::vector<uint16_t> sound_ram;
  std::unique_ptr<zavo_device> zavo;
  std::unique_ptr<snd_bus> snd_bus_;
  std::unique_ptr<cpu_device> m68k;
  m68000_device* m68k_core = nullptr;  // the 68000 that sound_reset made
  bool raw_samples_on = false;
  std::vector<float> raw_samples;
  uint64_t serial_zero_levels = 0;

  // Settings block and patches.
  game_constants constants;
  int ring_width = 0;
  struct kept_bytes {
    uint32_t offset;
    std::vector<uint8_t> bytes;
  };
  std::vector<kept_bytes> free_play_kept;
  float ring_remembered = 0;
  bool ring_is_remembered = false;
  int cheat_log_state = 0;  // 1 "not set yet" written, 2 values written

  // The 3D unit and the picture code, over the RAMs above (declared last, so
  // they go first).
  std::unique_ptr<tesk2_video> video3d;
  std::unique_ptr<tesk2_picture> pic;
  std::unique_ptr<random_fighters, random_deleter> random_;  // goes before the video

 private:
  std::string load_error_;
  std::vector<uint8_t> culling_saved_;
  int culling_level_ = 0;
  void make_video();
  void set_culling(int level);
  void resize_screen();
  void setup_pages();
  void stamp(int region, uint64_t byte_offset);
  void fill_gamma();
  u128 i960_period() const { return cpus[CPU_I960].period; }
  uint32_t i960_pip() const { return cpu.pip; }
  void tile_write(uint32_t index, uint16_t data, uint16_t mask);
  void char_write(uint32_t index, uint16_t data, uint16_t mask);
  void fb_write(std::vector<uint16_t>& fb, int region, uint32_t index, uint16_t data, uint16_t mask);
  void colour_write(uint32_t index, uint16_t data, uint16_t mask);
  void texture_write(int n, uint32_t address, uint32_t data);
  void geo_command(uint32_t address, uint32_t data);
  void list_store(uint32_t word);
  void sched_log(u128 t, const std::string& text) const;
  bool sched_log_on(u128 t) const;
  static bool sched_log_wanted();
  const bool sched_logging_ = sched_log_wanted();  // ZK2_SCHED_LOG is set
  // Where the scheduler is inside a timeslice: running the processors to
  // `target` from place `k` of run_order, or firing the due timers.
  struct sched_cursor {
    bool active = false;
    bool running = false;
    u128 target = 0;
    int k = 0;
  } cursor_;
  // The i960's slice has run (or runs) but is not yet counted.
  bool leader_open_ = false;
  uint64_t leader_cycles_ = 0;
  // While run_frame runs frame `nest_frame_`, the end of one of the i960's
  // slices runs the schedule on from inside the i960 until the i960 is to
  // run again, and the i960 goes on at once: the same order of events
  // without leaving and re-entering its code.
  bool nesting_ = false;
  uint64_t nest_frame_ = 0;
  std::jmp_buf* outer_trap_ = nullptr;
  std::exception_ptr nested_exception_;
  bool start_timeslice();
  bool advance(bool nested);
  bool link_rounds();
  bool link_plan() const;
  int link_kind() const;
  bool link_land(u128 target);
  bool link_fire();
  bool quick_suspend();
  int link_kind_ = -1;  // made with tail_ (link_kind)
  void open_leader(uint64_t cycles);
  void close_leader();
  bool nest_allowed() const;
  bool eats(int p) const;
  // The sound CPU's stop_idle() while nothing has run it or changed its lines (-1: not known).
  mutable int8_t m68k_idle_ = -1;
  // From this place of run_order on only eaters (-1: not known); made with
  // it, the eaters there that move (suspended ones that do not eat left
  // out).
  int tail_ = -1;
  int8_t eater_list_[4] = {0, 0, 0, 0};
  int eater_count_ = 0;
  int eater_mask_ = 0;    // bit p: p is one of them
  int short_clocks_ = 0;  // bit p: p's pre-shifted divisor falls short of its period
  int find_tail();
  void sound_cpu_changed() {
    m68k_idle_ = -1;
    tail_ = -1;
  }
  // The sound CPU ran or its lines changed: whether it eats is found again.
  void sound_cpu_ran() {
    m68k_idle_ = -1;
    tail_check_ = true;
  }
  bool tail_check_ = false, tail_68k_eats_ = false;
  void sound_cpu_ate(uint64_t cycles);
  bool eat_rounds(u128 now_target, int from);
  bool owe_rounds(u128 now_target, int from);
  bool eat_now(u128 now_target, int from);
  bool runners_done(int from, u128 end) const;
  // Inside run_frame, eaters owe their landings: processor p stands where
  // one step to owed_end_ brings it, for each p of owing_ (bit p).
  u128 owed_end_ = 0;
  int owing_ = 0;
  // The rounds owed since the owed end was last found clean (at
  // certified_end_; 0: every eater stood exact), in the order of the tail at
  // place owe_tail_.
  struct owed_round {
    u128 end, first, base;
  };
  static constexpr int owe_room = 64;
  owed_round owe_log_[owe_room];
  int owe_count_ = 0, owe_tail_ = 1;
  u128 certified_end_ = 0;
  void resolve_owed();
  void step_to(int p, u128 to);
  // The owed landing of processor p.
  void settle_owed(int p) {
    if (!(owing_ >> p & 1)) return;
    if (owe_count_) {
      resolve_owed();
      if (!(owing_ >> p & 1)) return;  // the rounds were taken one by one
    }
    owing_ &= ~(1 << p);
    step_to(p, owed_end_);
  }
  void settle_owed();
  void forget_owed() {
    owing_ = 0;
    owe_count_ = 0;
  }
  bool i960_slice_over();
  // The bit-mode clock's quiet ticks: each is taken in place, and the
  // processors that only eat cycles are brought to the last of them when
  // anything else happens (settle_eaters).
  // What quiet_tick did: nothing (the tick is not quiet), fired it and
  // opened the i960's next slice, fired it with other timers to fire, or
  // ran the processors after the i960 with the round to go on.
  enum { tick_not_quiet, tick_opened, tick_fired, tick_resumed };
  int quiet_tick();
  void quick_rounds();
  bool runners_to_tick(int from, int tail, u128 target, uint64_t others_before, u128& now_target, uint64_t& nearest);
  bool tick_is_quiet() const;
  int others_head();
  // The earliest timer: the UART's or the earliest of the others (kept
  // while they stay as they are), in timer order (-1 for none).
  int find_head() {
    const int o = others_head();
    if (!(timer_mask & (uint64_t(1) << T_UART))) return o;
    if (o < 0) return T_UART;
    const timer &u = timers[T_UART], &t = timers[o];
    return (u.expire < t.expire || (u.expire == t.expire && u.seq <= t.seq)) ? T_UART : o;
  }
  int earliest_timer(uint64_t mask) const;
  void adjust_steps(int t, u128 delay, uint32_t param, u128 period);
  void settle_eaters() { settle_owed(); }
  void dance_eaters(u128 at, u128 first, int from);
  void lazy_step(u128 at, int from, uint64_t pull);
  void owe(u128 end, u128 first);
  int others_head_ = -1, others_next_ = -2;
  bool others_dirty_ = true;
  uint64_t others_changes_ = 0;  // counts arming, moving and stopping the others
  bool lazy_allowed_ = false;    // in run_frame, nothing watching the timers
  void fire_due_timers();
  void fire_one(int h);
  template <class F>
  void firing(int h, F&& work);
  void uart_tick_in_place(u128 at);
  int64_t run_cpu(int p, uint64_t cycles);
  // Timer a comes before timer b (both enabled).
  bool timer_before(int a, int b) const {
    const timer &x = timers[a], &y = timers[b];
    return x.expire < y.expire || (x.expire == y.expire && x.seq < y.seq);
  }
  // Timer t (not the UART's) was armed or moved on: the earliest of the
  // others and the one after it stay known where they can (others_next_:
  // -1 none, -2 not known).
  void others_moved(int t) {
    ++others_changes_;
    if (others_dirty_) return;
    if (t == others_head_) {
      others_dirty_ = true;  // it may now come after another
    } else if (others_head_ < 0 || timer_before(t, others_head_)) {
      others_next_ = others_head_;
      others_head_ = t;
    } else if (others_next_ == t) {
      others_next_ = -2;
    } else if (others_next_ == -1 || (others_next_ >= 0 && timer_before(t, others_next_))) {
      others_next_ = t;
    }
  }
  // Arms timer t at time `now_t` (timer_adjust's record and head steps).
  void arm_timer(int t, u128 now_t, u128 delay, uint32_t param, u128 period) {
    if (t == firing_timer) firing_rearmed = true;
    timer& r = timers[t];
    r.param = param;
    r.period = period;
    r.enabled = true;
    timer_mask |= uint64_t(1) << t;
    r.start = now_t;
    r.expire = now_t + delay;
    r.seq = ++timer_seq;
    if (t != T_UART) others_moved(t);
    if (t == head_timer)
      head_timer = -1;
    else if (head_timer >= 0 && r.expire < timers[head_timer].expire)
      head_timer = t;
  }
  void disable_timer(int t) {
    timers[t].enabled = false;
    timer_mask &= ~(uint64_t(1) << t);
    if (t != T_UART) {
      ++others_changes_;
      if (others_dirty_) return;
      if (t == others_head_) {
        if (others_next_ == -2) {
          others_dirty_ = true;
        } else {
          others_head_ = others_next_;
          others_next_ = -2;
        }
      } else if (t == others_next_) {
        others_next_ = -2;
      }
    }
  }
};
