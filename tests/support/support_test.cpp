#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace {

// Sets an environment variable (or unsets it) for one scope.
struct env_as {
  std::string name;
  std::optional<std::string> old;
  env_as(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~env_as() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

TEST(TempFolder, MadeInTmpdirElseTmpAndGoneAfterwards) {
  temp_folder outer;
  std::string slashes = outer.path + "//";
  struct {
    const char* tmpdir;
    std::string parent;
  } cases[] = {
      {outer.path.c_str(), outer.path},
      {slashes.c_str(), outer.path},
      {"", "/tmp"},
      {nullptr, "/tmp"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    env_as env("TMPDIR", c.tmpdir);
    std::string made;
    {
      temp_folder tmp;
      made = tmp.path;
      EXPECT_EQ(std::filesystem::path(made).parent_path(), c.parent);
      EXPECT_TRUE(std::filesystem::is_directory(made));
      struct stat st {};
      ASSERT_EQ(stat(made.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      temp_folder other;
      EXPECT_NE(other.path, made);
    }
    EXPECT_FALSE(std::filesystem::exists(made));
  }
}

TEST(TempFolder, OneThatCantBeMadeThrowsNamingTheFolder) {
  temp_folder outer;
  env_as env("TMPDIR", (outer / "missing").c_str());
  try {
    temp_folder tmp;
    ADD_FAILURE() << "made " << tmp.path;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "no temporary folder in " + outer.path + "/missing: No such file or directory");
  }
}

}  // namespace
