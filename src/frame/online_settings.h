// The online settings kept inside the settings record, and the cleaners that
// typed names, rooms and addresses go through.
#pragma once
#include <functional>
#include <string>

struct OnlineSettings {
  std::string online_name;
  int online_delay = -1;  // -1 automatic
  int online_connection = 1;
  int online_port = 7700;
  std::string online_address;
  std::string online_lobby;  // empty: the default lobby
  bool online_hide_ip = false;
  int online_max_ping = 0;
  bool online_chime = true;
  std::string online_fighter;
  // Not kept in settings.ini: player 1's random-fighter name and the test
  // whether a text names a random fighter, both set by the Online page.
  std::string random_p1_name;
  std::function<bool(const std::string&)> random_name_test;
  std::string online_room_name;
  int online_room_listed = 0;
  int online_rooms_show = 0;
  bool online_quick_listed = true;
  // The room rules.
  bool rule_side = false;
  bool rule_quessa = false;
  bool rule_third = false;
  bool rule_stage = true;
  bool rule_random = false;
  int rule_max = 0;
  bool rule_change = false;
};

namespace online_menu {
// Upper case, only "A-Z0-9 .-!?", at most 10, no blanks around.
std::string clean_name(const std::string& text);
// Upper case, only "A-Z0-9 .-!?'", at most 16, no blanks around.
std::string clean_room(const std::string& text);
// Lower case, only "0-9.:a-z-[]", at most 64.
std::string clean_address(const std::string& text);
}  // namespace online_menu
