// What reaches the first game from outside, through the real program run
// hidden: special files in the data folder, saves of the wrong size, a disk
// that takes no more saves when the game ends, a huge controller mapping
// file, and the set description and code map beside the set.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/board_port.h"
#include "app/board_setup.h"
#include "app/hidden_run.h"
#include "support/child_process.h"
#include "support/other_pictures.h"
#include "support/png_bombs.h"
#include "base/png.h"
#include "base/zip.h"
#include "support/temp_folder.h"
#include "tesk2/romset.h"
#include "tesk2/tesk2a.h"
#include "tr/tr.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void fifo(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// A PNG of 2 x 1 pixels whose header says it is a grey picture of width x
// height.
std::vector<uint8_t> png_claiming(uint32_t width, uint32_t height) {
  const uint32_t px[2] = {0xFF112233u, 0xFF445566u};
  std::vector<uint8_t> png = png_bytes(px, 2, 1, true);
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = uint8_t(width >> (24 - 8 * i));
    png[20 + i] = uint8_t(height >> (24 - 8 * i));
  }
  png[24] = 8;                                          // bits
  png[25] = 0;                                          // grey
  const uint32_t crc = zip_crc32(png.data() + 12, 17);  // the IHDR chunk's type and data
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

}  // namespace

// A FIFO in the place of every file the first game reads from its data
// folder and of the code map beside the set (and backdrops whose header
// claims 23,170 x 23,170 pixels, or whose chunk claims more than the file
// holds): each is said and left unread, the game runs, and SIGTERM ends it
// at once with its saves.
TEST(OutsideFiles, SpecialFilesInTheDataFolderAreSaidNotWaitedOn) {
  temp_folder tmp;
  make_set(tmp);
  const std::vector<std::string> fifos = {"settings.ini", "backup1",
                                          "eeprom",       "ranking_names.txt",
                                          "arcade_coins", "gamecontrollerdb.txt",
                                          "link.txt",     "backgrounds/select.png"};
  for (const std::string& f : fifos) fifo(tmp / ("data/" + f));
  fifo(tmp / "roms/zk2.map");
  const std::vector<uint8_t> huge = png_claiming(23170, 23170);
  put_file(tmp / "data/backgrounds/select.jpg", std::string(huge.begin(), huge.end()));
  put_file(tmp / "data/backgrounds/select.jpeg", png_bombs::text(png_bombs::lying_chunk()));
  const pid_t pid = start_game(tmp, {"ZK2_PACE_LOG=1"}, {"--no-sound"});
  ASSERT_GT(pid, 0);
  // link.txt is looked at every 60 passes.
  const game_run r = terminated_once(tmp, pid, "frame 120 at ", 60);
  ASSERT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "quit: SIGTERM: the game ends and saves\n")) << r.log;
  for (const std::string& f : fifos)
    EXPECT_TRUE(has(r.log, tmp / ("data/" + f) + " is a FIFO, not a file: not read\n")) << f << "\n" << r.log;
  EXPECT_TRUE(has(r.log, "background: " + tmp / "data/backgrounds/select.jpg" +
                             " is 23170x23170, larger than the picture it fills (at most 19872x2304, 16777216 "
                             "pixels): not used\n"))
      << r.log;
  EXPECT_TRUE(has(r.log, "background: " + tmp / "data/backgrounds/select.jpeg" +
                             ": a chunk claims more bytes than the file holds: not used\n"))
      << r.log;
  EXPECT_TRUE(has(r.log, "the i960 code map " + tmp / "roms/zk2.map" +
                             " is a FIFO, not a file: the built-in one is used instead\n"))
      << r.log;
  // The saves at the end replace the FIFOs of the NVRAM and the settings.
  EXPECT_EQ(get_file(tmp / "data/backup1").substr(0, 4), "ZK2T");
  EXPECT_EQ(get_file(tmp / "data/eeprom").size(), 128u);
  EXPECT_TRUE(fs::is_regular_file(tmp / "data/settings.ini"));
  EXPECT_FALSE(fs::exists(tmp / "data/link.txt")) << "a link.txt that isn't one is taken away";
}

namespace {

struct costly_backdrop {
  const char* what;
  std::vector<uint8_t> file;
  std::string why;
};

// Each file as the game's select.png, in a run of its own after one without
// it: said and not decoded, and the run's peak memory is that of the run
// without it.
void backdrops_cost_no_memory(const std::vector<costly_backdrop>& cases) {
  long plain_mb = -1;
  for (size_t i = 0; i <= cases.size(); ++i) {
    const costly_backdrop* c = i ? &cases[i - 1] : nullptr;
    SCOPED_TRACE(c ? c->what : "no backdrop");
    temp_folder tmp;
    make_set(tmp);
    const std::string path = tmp / "data/backgrounds/select.png";
    if (c) put_file(path, png_bombs::text(c->file));
    // The chime waited for before the board is built: its own board and the
    // game's don't overlap by chance, and the runs' peaks are alike.
    const pid_t pid = start_game(tmp, {"ZK2_QUIT_AFTER=30", "ZK2_TEST_CHIME_WAV=" + tmp / "chime.wav"}, {"--no-sound"});
    ASSERT_GT(pid, 0);
    int status = 0;
    struct rusage use {};
    ASSERT_EQ(::wait4(pid, &status, 0, &use), pid);
    const std::string log = get_file(tmp / "data/log.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    const long peak_mb = use.ru_maxrss / 1024;
    if (!c) {
      plain_mb = peak_mb;
      continue;
    }
    EXPECT_LT(peak_mb, plain_mb + 64) << "a run without it: " << plain_mb << " MB\n" << log;
    EXPECT_TRUE(has(log, "background: " + path + ": " + c->why + ": not used\n")) << log;
    EXPECT_FALSE(has(log, "background: " + path + " (")) << log;
  }
}

}  // namespace

// A small backdrop whose image data inflates to gigabytes, for a picture of
// 1x1 or of the game's 496x384, or whose zlib stream is refused once the
// 1x1 picture's bytes have come out and goes on to gigabytes for a decoder
// reading on.
TEST(OutsideFiles, ABackdropInflatingToGigabytesCostsNoMemory) {
  using png_bombs::refused_block;
  backdrops_cost_no_memory({
      {"1x1 inflating to 2 GB", png_bombs::inflating_to(1, 1, 2048),
       "its image data inflates past the 1x1 of its header"},
      {"496x384 inflating to 2 GB", png_bombs::inflating_to(496, 384, 2048),
       "its image data inflates past the 496x384 of its header"},
      {"2 GB after a dynamic block of 288 codes", png_bombs::refused_past_picture(refused_block::dynamic, 8300000),
       "its image data is damaged (too many length or distance symbols)"},
      {"1 GB after a fixed block starting with 286", png_bombs::refused_past_picture(refused_block::fixed, 4200000),
       "its image data is damaged (invalid literal/length code)"},
  });
}

// A backdrop that is no PNG or JPEG, under a backdrop's name: a small file
// of a kind the decoder knows, claiming a picture of 8192x2048 (within a
// backdrop's bounds), that would cost hundreds of MB (a Radiance HDR's
// float picture, a GIF's buffers before its missing colour table), or of a
// kind it doesn't.
TEST(OutsideFiles, ABackdropOfAnotherKindIsRefusedUnread) {
  backdrops_cost_no_memory({
      {"a Radiance HDR of 8192x2048", other_pictures::hdr(8192, 2048),
       "it is a Radiance HDR picture, not a PNG or JPEG"},
      {"a GIF of 8192x2048", other_pictures::gif(8192, 2048), "it is a GIF picture, not a PNG or JPEG"},
  });
}

// Backdrops the decoder can't read or even size: a header past the limits,
// a text file (no picture of a kind it takes), an empty file, a PNG with
// its header and no image data or nothing after its header, one whose
// decoding would take more than its picture. Each is said for what it is,
// in runs of the game of up to three at once (select.png, .jpg and .jpeg
// are each tried).
TEST(OutsideFiles, ABackdropTheDecoderCantReadIsSaid) {
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
    std::string said;  // after the path
  } cases[] = {
      {"a header of 50000x50000", "select.png",
       png_bombs::text(png_bombs::png(50000, 50000, png_bombs::zeros_packed(5))),
       " is 50000x50000, larger than the picture it fills (at most 19872x2304, 16777216 pixels): not used\n"},
      {"a text file", "select.jpg", "a backdrop, if you please\n", ": it is not a PNG or JPEG picture: not used\n"},
      {"an empty file", "select.jpeg", "", ": the file is empty: not used\n"},
      {"a header and no image data", "select.png", png_bombs::text(png_bombs::header_only(496, 384)),
       ": the decoder can't read it (no IDAT): not used\n"},
      {"a header and the file's end", "select.jpg", png_bombs::text(png_bombs::ends_after_header(496, 384)),
       ": the file ends after its header: not used\n"},
      {"data past the decoder's bound", "select.jpeg", png_bombs::text(png_bombs::apple_form_after_the_data()),
       ": it needs more memory to decode than its 128x128 picture: not used\n"},
  };
  for (size_t first = 0; first < std::size(cases); first += 3) {
    temp_folder tmp;
    make_set(tmp);
    const size_t end = std::min(std::size(cases), first + 3);
    for (size_t i = first; i < end; ++i)
      put_file(tmp / ("data/backgrounds/" + std::string(cases[i].name)), cases[i].bytes);
    const pid_t pid = start_game(tmp, {"ZK2_QUIT_AFTER=30"}, {"--no-sound"});
    ASSERT_GT(pid, 0);
    const game_run r = end_within(tmp, pid, 120);
    ASSERT_EQ(r.code, 0) << r.log;
    for (size_t i = first; i < end; ++i)
      EXPECT_TRUE(has(r.log, "background: " + tmp / ("data/backgrounds/" + std::string(cases[i].name)) + cases[i].said))
          << cases[i].what << "\n"
          << r.log;
  }
}

// Something other than a file in the place of running.lock, the mark of
// the copy that uses the data folder: the start, in either game and with a
// link to hand over, is refused at once with the file named for what it is,
// by the game that refuses it (the folder itself is writable).
TEST(OutsideFiles, ALockThatIsntAFileIsSaidForWhatItIs) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    std::vector<std::string> args;
  } rows[] = {
      {"a folder", [](const std::string& p) { fs::create_directories(p); }, {"--no-sound"}},
      {"a socket",
       [](const std::string& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         ASSERT_LT(p.size(), sizeof a.sun_path);
         std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << p;
         ::close(fd);
       },
       {"--game", "pello", "--no-sound"}},
      {"a FIFO", [](const std::string& p) { fifo(p); }, {"re2ruzadi://zk2/join/ABC-DEF"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_folder tmp;
    make_set(tmp);
    const std::string lock = tmp / "data/running.lock";
    fs::create_directories(tmp / "data");
    row.make(lock);
    const game_run r = end_within(tmp, start_game(tmp, {}, row.args), 60);
    const std::string err = get_file(tmp / "stderr.txt");
    EXPECT_EQ(r.code, 1) << err;
    const std::string game = row.args[0] == "--game" ? "Zorvak Pello" : "Zorvak 2";
    const std::string told = tr::fill(tr::get(tr::DATA_LOCK_NOT_A_FILE, tr::lang::en),
                                      {{"game", game}, {"file", lock}, {"what", row.what}});
    EXPECT_TRUE(has(err, told)) << told << "\n" << err;
    EXPECT_TRUE(has(err, game + " can't use its data folder: ")) << err;
    EXPECT_FALSE(has(err, "can't write to its data folder")) << err;
  }
}

// A folder or a FIFO in the place of a game's zip, in the ROM folder: said
// for what it is, never waited on; the first game then ends without a set,
// the second hands over to the first with a box that says so.
TEST(OutsideFiles, AZipThatIsntAFileIsSaidForWhatItIs) {
  const struct {
    const char* zip;
    const char* what;
    std::vector<std::string> args;
  } rows[] = {{"zk2.zip", "a folder", {"--no-sound"}},
              {"zk2.zip", "a FIFO", {"--no-sound"}},
              {"wkzbios.zip", "a folder", {"--game", "pello", "--no-sound"}},
              {"zkpello.zip", "a FIFO", {"--game", "pello", "--no-sound"}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.zip) + " as " + row.what);
    temp_folder tmp;
    make_set(tmp);
    const std::string zip = tmp / ("roms/" + std::string(row.zip));
    fs::remove(zip);
    if (row.what == std::string("a FIFO"))
      fifo(zip);
    else
      fs::create_directories(zip);
    const game_run r = end_within(tmp, start_game(tmp, {"ZK2_QUIT_AFTER=5"}, row.args), 60);
    const std::string said = zip + " is " + row.what + ", not a file";
    if (row.zip == std::string("zk2.zip")) {
      EXPECT_EQ(r.code, 1) << r.log;
      EXPECT_TRUE(has(r.log, "ROM folder: the ROM set " + said + ": looking in " + tmp / "data/roms next\n")) << r.log;
      const std::string last = "the ROM set " + said + "\n";
      EXPECT_EQ(r.log.substr(r.log.size() - std::min(r.log.size(), last.size())), last) << r.log;
      EXPECT_FALSE(has(r.log, "no zk2.zip in ")) << r.log;
    } else {
      EXPECT_EQ(r.code, 0) << r.log;
      EXPECT_TRUE(has(r.log, "Pello: " + said + ": Zorvak 2 instead\n")) << r.log;
      EXPECT_FALSE(has(r.log, "no wkzbios.zip and zkpello.zip in ")) << r.log;
      // The box says it too, not that the files aren't there.
      const std::string box = tr::fill(tr::get(tr::ZP_FILE_NOT_A_FILE, tr::lang::en),
                                       {{"file", zip}, {"what", row.what}});
      EXPECT_TRUE(has(r.log, "(hidden: no dialog) " + box + "\n")) << box << "\n" << r.log;
      EXPECT_TRUE(has(box, "Zorvak Pello can't read its files: " + zip + " is " + row.what + " instead of a file"))
          << box;
      EXPECT_FALSE(has(r.log, "aren't in")) << r.log;
    }
  }
}

// A data folder on a disk mounted read-only (a bind mount of its own, in a
// mount namespace of the run's: permissions alone don't stop root), with no
// running.lock yet or with one an earlier run left: the start, in either
// game, is refused with the system's reason, by the game that refuses it.
TEST(OutsideFiles, AReadOnlyDataFolderIsRefusedWithTheSystemsReason) {
  const struct {
    const char* what;
    bool lock_left;
    std::vector<std::string> args;
  } rows[] = {{"no lock yet", false, {"--no-sound"}},
              {"no lock yet, the second game", false, {"--game", "pello", "--no-sound"}},
              {"a lock left there", true, {"--no-sound"}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_folder tmp;
    make_set(tmp);
    const std::string data = tmp / "data";
    fs::create_directories(data);
    if (row.lock_left) put_file(data + "/running.lock", "zk2");
    const int code = in_child([&] {
      if (::unshare(CLONE_NEWNS) != 0) {
        // Not root: a user namespace of its own, as its root.
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return child_cannot;
        put_file("/proc/self/setgroups", "deny");
        put_file("/proc/self/uid_map", "0 " + uid + " 1");
        put_file("/proc/self/gid_map", "0 " + gid + " 1");
      }
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return child_cannot;
      return end_within(tmp, start_game(tmp, {}, row.args), 60).code;
    });
    const std::string err = get_file(tmp / "stderr.txt");
    ASSERT_NE(code, child_cannot) << "no read-only mount here";
    EXPECT_EQ(code, 1) << err;
    const std::string game = row.args[0] == "--game" ? "Zorvak Pello" : "Zorvak 2";
    const std::string told = tr::fill(tr::get(tr::DATA_READ_ONLY, tr::lang::en),
                                      {{"game", game}, {"why", std::strerror(EROFS)}, {"folder", data}});
    EXPECT_TRUE(has(err, told)) << told << "\n" << err;
    EXPECT_TRUE(has(err, game + " can't write to its data folder, ")) << err;
    EXPECT_FALSE(has(err, std::strerror(ENOENT))) << err;
  }
}

// FIFOs in the place of the log and of the temporary files the saves
// write: nothing waits on them. The log goes to standard error as it was,
// and the saves they stop are told at the end.
TEST(OutsideFiles, FifosInThePlaceOfTheLogAndOfTemporaryFiles) {
  temp_folder tmp;
  make_set(tmp);
  for (const char* f : {"log.txt", "settings.ini.tmp", "backup1.tmp", "eeprom.tmp"})
    fifo(tmp / ("data/" + std::string(f)));
  const pid_t pid = start_game(tmp, {"ZK2_QUIT_AFTER=60", "ZK2_TEST_SAVES=1"}, {"--no-sound"});
  ASSERT_GT(pid, 0);
  bool ended = false;
  int code = -1;
  for (int i = 0; i < 12000 && !reaped(pid, ended, code); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!ended) {
    ::kill(pid, SIGKILL);
    reaped(pid, ended, code);
  }
  const std::string err = get_file(tmp / "stderr.txt");  // log.txt isn't read: a FIFO
  ASSERT_EQ(code, 0) << err;
  EXPECT_TRUE(has(err, tmp / "data/log.txt is a FIFO, not a file: the log goes to standard error instead\n")) << err;
  EXPECT_TRUE(has(err, "Zorvak 2 Doviva ")) << err;
  const std::string head = tr::get(tr::SAVES_FAILED_AT_END, tr::lang::en);
  EXPECT_TRUE(has(err, head.substr(0, head.find("{files}")))) << err;
  for (const char* f : {"backup1", "eeprom", "settings.ini"})
    EXPECT_TRUE(has(err, "\n" + tmp / ("data/" + std::string(f)) + ": No such device or address\n")) << f << "\n"
                                                                                                     << err;
  EXPECT_FALSE(fs::exists(tmp / "data/settings.ini"));
}

// Saved NVRAM files of the wrong size are no save of this board's: each is
// said, the game starts without it, and the save that replaces it first
// moves it aside, whole.
TEST(OutsideFiles, SavesOfTheWrongSizeAreSaidAndKeptAside) {
  temp_folder tmp;
  std::string error;
  ASSERT_TRUE(synthset::write(tmp / "roms", error)) << error;
  const std::string data = tmp / "data";
  const size_t backup_size = tesk2a(romset::load(tmp / "roms/zk2.zip"), false).backup_ram.size();
  for (const size_t size : {size_t(0), size_t(1), backup_size - 1, backup_size + 1, size_t(10) << 20}) {
    SCOPED_TRACE(size);
    fs::remove_all(data);
    fs::create_directories(data);
    const std::string odd_backup(size, '\x5A'), odd_eeprom(size == backup_size - 1   ? 127
                                                           : size == backup_size + 1 ? 129
                                                                                     : size,
                                                           '\x33');
    put_file(data + "/backup1", odd_backup);
    put_file(data + "/eeprom", odd_eeprom);
    tesk2a b(romset::load(tmp / "roms/zk2.zip"), false);
    std::vector<std::string> said;
    board_start start;
    start.data_folder = data;
    start.sound = false;
    start.show_boot = true;
    start.log = [&](const std::string& line) { said.push_back(line); };
    app_settings s;
    bool dirty = false;
    nvram_saver nvram(data, -1, false);
    nvram.log = start.log;
    auto port = tesk2_board(b);
    uint64_t boot = 0;
    set_up_board(
        b, start, s, dirty, nvram, [&] { return port->nvram(); }, boot);
    EXPECT_NE(b.backup_ram[1], 0x5A) << "not loaded";
    const auto line = [&](const std::string& file, size_t bytes, size_t want) {
      return data + "/" + file + ": " + std::to_string(bytes) + " bytes, not the " + std::to_string(want) +
             " the game keeps there: not loaded, and kept aside before a save replaces it\n";
    };
    EXPECT_NE(std::find(said.begin(), said.end(), line("backup1", odd_backup.size(), backup_size)), said.end());
    EXPECT_NE(std::find(said.begin(), said.end(), line("eeprom", odd_eeprom.size(), 128)), said.end());
    EXPECT_EQ(get_file(data + "/backup1"), odd_backup) << "nothing replaced it yet";

    b.backup_ram[0] ^= 1;  // a change to save
    nvram.save(port->nvram(), true);
    EXPECT_EQ(fs::file_size(data + "/backup1"), backup_size);
    EXPECT_EQ(fs::file_size(data + "/eeprom"), 128u);
    EXPECT_EQ(get_file(data + "/backup1.wrong-size"), odd_backup);
    EXPECT_EQ(get_file(data + "/eeprom.wrong-size"), odd_eeprom);
    EXPECT_NE(std::find(said.begin(), said.end(), data + "/backup1 kept as " + data + "/backup1.wrong-size\n"),
              said.end());
  }
}

// Through the program: a 10 MB backup1 is kept aside at the end, and the
// one kept before it stays too.
TEST(OutsideFiles, AnOddSaveIsKeptAsideByTheRun) {
  temp_folder tmp;
  make_set(tmp);
  const std::string big(size_t(10) << 20, '\x5A');
  put_file(tmp / "data/backup1", big);
  put_file(tmp / "data/backup1.wrong-size", "kept before");
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=60", "ZK2_TEST_SAVES=1"}, {"--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, tmp / "data/backup1: 10485760 bytes, not the ")) << r.log;
  EXPECT_TRUE(has(r.log, tmp / "data/backup1 kept as " + tmp / "data/backup1.wrong-size-2\n")) << r.log;
  EXPECT_EQ(get_file(tmp / "data/backup1").substr(0, 4), "ZK2T");
  EXPECT_EQ(get_file(tmp / "data/backup1.wrong-size"), "kept before");
  EXPECT_EQ(get_file(tmp / "data/backup1.wrong-size-2"), big);
}

// A disk that takes no more saves (here: folders in the way of every
// temporary file) on a first start: the toast over the game claims no old
// settings file, and the end tells which files weren't saved and why:
// the menu's Quit in a box before the window closes, a quit signal on
// standard error. Nothing of the data folder is left half written.
TEST(OutsideFiles, SavesThatFailAtTheEndAreTold) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "the menu's Quit");
    temp_folder tmp;
    make_set(tmp);
    for (const char* f : {"settings.ini.tmp", "backup1.tmp", "eeprom.tmp"})
      put_file(tmp / ("data/" + std::string(f) + "/in the way"), "x");
    // F9 changes a setting; the menu's Quit is the last row of its page.
    const std::vector<std::string> env = {"ZK2_PACE_LOG=1", "ZK2_KEYS=F9@10",
                                          by_signal ? "ZK2_MENU_KEYS=" : "ZK2_MENU_KEYS=esc,up,enter"};
    const pid_t pid = start_game(tmp, env, {"--no-sound"});
    ASSERT_GT(pid, 0);
    const std::string toast = "save failed, the player told: " +
                              std::string(tr::get(tr::SAVE_FAILED_SETTINGS_NEW, tr::lang::en));
    const game_run r = by_signal ? terminated_once(tmp, pid, toast) : end_within(tmp, pid);
    ASSERT_EQ(r.code, 0) << r.log;
    EXPECT_FALSE(has(r.log, tr::get(tr::SAVE_FAILED_SETTINGS, tr::lang::en))) << "there was no file" << r.log;
    const std::string files = tmp / "data/backup1" + ": Is a directory\n" + tmp / "data/eeprom" + ": Is a directory\n" +
                              tmp / "data/settings.ini" + ": Is a directory";
    const std::string told = tr::fill(tr::get(tr::SAVES_FAILED_AT_END, tr::lang::en), {{"files", files}});
    EXPECT_TRUE(has(r.log, told)) << told << "\n" << r.log;
    EXPECT_EQ(has(r.log, "(hidden: no dialog) " + told), !by_signal) << r.log;
    EXPECT_FALSE(fs::exists(tmp / "data/settings.ini"));
    EXPECT_FALSE(fs::exists(tmp / "data/backup1"));
    EXPECT_TRUE(fs::exists(tmp / "data/settings.ini.tmp/in the way"));
  }
}

// A controller mapping file of 200,000 mappings: the first 4096 of this
// system's are given to SDL, the rest is said, and a SIGTERM during the
// start ends the program at once, with its saves.
TEST(OutsideFiles, AHugeMappingFileKeepsTheStartShortAndSignalsAnswered) {
  temp_folder tmp;
  make_set(tmp);
  std::string db = "# a mapping database grown large\n";
  char line[160];
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(line, sizeof line, "03000000%08x%016x,Pad %d,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n", unsigned(i), 0u,
                  i);
    db += line;
  }
  put_file(tmp / "data/gamecontrollerdb.txt", db);
  const pid_t pid = start_game(tmp, {}, {"--no-sound"});
  ASSERT_GT(pid, 0);
  const std::string bounded = "pads: " + tmp / "data/gamecontrollerdb.txt" +
                              " has more than 4096 mappings for this system: the first 4096 taken\n";
  const game_run r = terminated_once(tmp, pid, bounded);
  ASSERT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "quit: SIGTERM: the game ends and saves\n")) << r.log;
  EXPECT_TRUE(has(r.log, "pads: 4096 mappings from " + tmp / "data/gamecontrollerdb.txt\n")) << r.log;
  EXPECT_FALSE(fs::exists(tmp / "data/running.pid"));
}
