/*
 * Checks the machine description sysinfo builds, from the finished line down to the pieces it is
 * put together from. The parsers take their text as arguments, and the core count reads a tree
 * laid out under a temporary folder, so their expected values don't depend on the machine running
 * the tests. One check asks the real machine, and it only wants some text back.
 */
#include "frame/sysinfo.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

TEST(Sysinfo, Line) {
  sysinfo::machine_facts f;
  f.brand = "Intel(R) Core(TM) i7";
  f.performance_cores = 8;
  f.efficiency_cores = 4;
  f.logical_processors = 16;
  f.system = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0";
  EXPECT_EQ(sysinfo::describe_from(f),
            "Intel(R) Core(TM) i7, 8 performance cores, 4 efficiency cores, 16 logical processors; "
            "Debian GNU/Linux 12 (bookworm), Linux 6.1.0");
  f.efficiency_cores = 0;
  f.brand.clear();
  // With no efficiency cores the word "performance" goes too; the 25 characters end just after "8
  // cores, ".
  EXPECT_EQ(sysinfo::describe_from(f).substr(0, 25), "an unknown CPU, 8 cores, ");
  f.performance_cores = -1;
  f.hardware_threads = 8;
  EXPECT_NE(sysinfo::describe_from(f).find(", 8 threads, 16 logical processors; "), std::string::npos);
  EXPECT_FALSE(sysinfo::describe().empty());
}

TEST(Sysinfo, ProcessorName) {
  EXPECT_EQ(sysinfo::brand_from_cpuinfo("processor\t: 0\nvendor_id\t: X\nmodel name\t:   Fast CPU  \t\n"), "Fast CPU");
  EXPECT_EQ(sysinfo::brand_from_cpuinfo("processor : 0\nHardware : Board 3 \n"), "Board 3");
  // The key has to start its line, so "old model name" doesn't count.
  EXPECT_EQ(sysinfo::brand_from_cpuinfo("old model name : no\nprocessor : 0\n"), "");
  EXPECT_EQ(sysinfo::brand_from_cpuinfo(""), "");
}

TEST(Sysinfo, Cores) {
  EXPECT_EQ(sysinfo::parse_cpu_list("0-3,8,10-11\n"), (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
  EXPECT_TRUE(sysinfo::parse_cpu_list("").empty());
  temp_folder tmp;
  auto cpu = [&](int n, int package, int core) {
    std::string t = tmp / ("devices/system/cpu/cpu" + std::to_string(n) + "/topology/");
    put_file(t + "core_id", std::to_string(core) + "\n");
    put_file(t + "physical_package_id", std::to_string(package) + "\n");
  };
  int p = 0, e = 0;
  // An empty tree is a failure, not a count of zero.
  EXPECT_FALSE(sysinfo::count_cores(tmp.path, p, e));
  // Four cores of two threads each.
  put_file(tmp / "devices/system/cpu/online", "0-7\n");
  // i % 4 puts CPUs 0 and 4 on core 0, 1 and 5 on core 1, and so on.
  for (int i = 0; i < 8; ++i) cpu(i, 0, i % 4);
  ASSERT_TRUE(sysinfo::count_cores(tmp.path, p, e));
  EXPECT_EQ(p, 4);
  EXPECT_EQ(e, 0);
  // A hybrid processor: CPUs 0-3 two performance cores, 4-7 four efficiency cores.
  put_file(tmp / "devices/cpu_core/cpus", "0-3\n");
  put_file(tmp / "devices/cpu_atom/cpus", "4-7\n");
  for (int i = 0; i < 4; ++i) cpu(i, 0, i / 2);
  // Core ids 12 to 15 differ from each other, so each CPU is a core of its own.
  for (int i = 4; i < 8; ++i) cpu(i, 0, 8 + i);
  ASSERT_TRUE(sysinfo::count_cores(tmp.path, p, e));
  EXPECT_EQ(p, 2);
  EXPECT_EQ(e, 4);
}

TEST(Sysinfo, System) {
  EXPECT_EQ(sysinfo::system_text("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0"),
            "Debian GNU/Linux 12 (bookworm), Linux 6.1.0");
  EXPECT_EQ(sysinfo::system_text("", "6.1.0"), "Linux 6.1.0");
}
