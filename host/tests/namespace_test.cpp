/*
 * Checks path handling on two levels: classify_path and normalize_path work on strings alone,
 * while Namespace::open_file runs against real directories. The string tests walk tables of
 * inputs. The confinement tests share a fixture that builds a root tree, an initfs tree and a
 * secret file beside them, opens both trees through one Namespace, and then tries to get out of a
 * tree by dot-dot or by link.
 */
#include "kernel/namespace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

using kernel::classify_path;
using kernel::PathTarget;

// The working directory counts only for relative tree paths: "file:notes" from /home gives
// "home/notes". A tree path comes back without its leading slash, with "." for the top, while a
// scheme keeps its text as written, so "dns:/config" gives "/config".
struct Routing {
  const char* path;
  const char* cwd;
  PathTarget::Kind kind;
  const char* scheme;
  const char* rest;
};

TEST(NamespaceTest, RoutesEveryPathForm) {
  const Routing cases[] = {
      {"/etc/passwd", "/", PathTarget::RootTree, "", "etc/passwd"},
      {"/", "/", PathTarget::RootTree, "", "."},
      {"file:/etc/hostname", "/", PathTarget::RootTree, "", "etc/hostname"},
      {"file:notes", "/home", PathTarget::RootTree, "", "home/notes"},
      {"notes.txt", "/home/user", PathTarget::RootTree, "", "home/user/notes.txt"},
      {"../x", "/a", PathTarget::RootTree, "", "a/../x"},
      {"dir/with:colon", "/", PathTarget::RootTree, "", "dir/with:colon"},
      {"initfs:bin/sh", "/", PathTarget::InitfsTree, "", "bin/sh"},
      {"initfs:/bin/sh", "/", PathTarget::InitfsTree, "", "bin/sh"},
      {"initfs:", "/", PathTarget::InitfsTree, "", "."},
      {":disk", "/", PathTarget::Register, "disk", ""},
      {"disk:0", "/", PathTarget::Scheme, "disk", "0"},
      {"tcp:10.0.2.2:80", "/", PathTarget::Scheme, "tcp", "10.0.2.2:80"},
      {"network:", "/", PathTarget::Scheme, "network", ""},
      {"sys:time", "/", PathTarget::Scheme, "sys", "time"},
      {"dns:/config", "/", PathTarget::Scheme, "dns", "/config"},
  };
  for (const Routing& c : cases) {
    SCOPED_TRACE(c.path);
    auto target = classify_path(c.path, c.cwd);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->kind, c.kind);
    EXPECT_EQ(target->scheme, c.scheme);
    EXPECT_EQ(target->rest, c.rest);
  }
}

TEST(NamespaceTest, RefusesPathsThatCouldNameSomethingElse) {
  EXPECT_FALSE(classify_path("", "/"));
  // The explicit length of 16 (11 characters, the NUL, then 4 more) keeps the NUL inside the view.
  // Built from the bare literal, the view would end at "/etc/passwd" and test nothing.
  EXPECT_FALSE(classify_path(std::string_view("/etc/passwd\0.txt", 16), "/"));
  EXPECT_FALSE(classify_path(std::string(kernel::MAX_PATH + 1, 'a'), "/"));
}

TEST(NamespaceTest, NormalizesByName) {
  const std::pair<const char*, const char*> cases[] = {
      {".", "/"},           {"a/b/../c", "/a/c"}, {"../../x", "/x"},
      {"a//b/./", "/a/b"},  {"/", "/"},           {"a/..", "/"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(kernel::normalize_path(path), want) << path;
}

// A real tree with links that try to leave it.
class ConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-ns-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    base_ = pattern;
    std::filesystem::create_directories(base_ / "root/etc");
    std::filesystem::create_directories(base_ / "initfs/bin");
    std::ofstream(base_ / "root/etc/passwd") << "inside\n";
    std::ofstream(base_ / "secret") << "outside\n";
    // Followed by the host, this link would reach the machine's own /etc/passwd, so reading
    // "inside" proves that it was resolved from the top of the tree.
    std::filesystem::create_symlink("/etc/passwd", base_ / "root/abs-link");
    // Two levels up from root/etc is base_, where the secret really exists; a plain open would
    // therefore succeed.
    std::filesystem::create_symlink("../../secret", base_ / "root/etc/rel-link");
    std::string error;
    ASSERT_TRUE(names_.open((base_ / "root").string(), (base_ / "initfs").string(), error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  // Returns the contents or "error N" with the positive errno, so one string comparison covers
  // both outcomes.
  std::string read_root(const std::string& path) {
    int fd = names_.open_file(kernel::Namespace::Tree::Root, path, O_RDONLY, 0);
    if (fd < 0) return "error " + std::to_string(-fd);
    char buf[64] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    return std::string(buf, n > 0 ? n : 0);
  }

  std::filesystem::path base_;
  kernel::Namespace names_;
};

TEST_F(ConfinementTest, DotDotAtTheTopStaysAtTheTop) {
  EXPECT_EQ(read_root("etc/passwd"), "inside\n");
  EXPECT_EQ(read_root("../../../etc/passwd"), "inside\n");
  // The second dot-dot stops at the top, which turns the path into "secret" inside the tree. No
  // such file is there, hence ENOENT.
  EXPECT_EQ(read_root("etc/../../secret"), "error " + std::to_string(ENOENT));
}

TEST_F(ConfinementTest, LinksResolveInsideTheTree) {
  EXPECT_EQ(read_root("abs-link"), "inside\n");
  EXPECT_EQ(read_root("etc/rel-link"), "error " + std::to_string(ENOENT));
}

TEST_F(ConfinementTest, TreesAreSeparate) {
  int fd = names_.open_file(kernel::Namespace::Tree::Initfs, "../root/etc/passwd", O_RDONLY, 0);
  EXPECT_EQ(fd, -ENOENT);
  if (fd >= 0) close(fd);
}

}  // namespace
