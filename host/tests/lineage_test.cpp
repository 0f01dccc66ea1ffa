// fork, execve, waitpid and shared pipes, through a real run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(LineageTest, ForkExecWaitAndSharedPipes) {
  // mkdtemp replaces the X's in place, so pattern has to be a writable array; afterwards it holds
  // the real directory name.
  char pattern[] = "/tmp/velmora-lineage-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  fs::path initfs = pattern;
  fs::copy_file(VELMORA_GUEST_PROBE, initfs / "probe");
  std::ofstream(initfs / "notelf") << "#!/bin/sh\necho not a velmora program\n";
  fs::permissions(initfs / "notelf", fs::perms::owner_all);
  std::string command = std::string(VELMORA_HOST_KERNEL) + " run --initfs " + initfs.string() +
                        " " + VELMORA_LINEAGE_PROBE + " 2>/dev/null";
  int status = std::system(command.c_str());
  // The directory goes before the checks, because a failing ASSERT_TRUE returns from the test at
  // once and would leave it behind.
  fs::remove_all(initfs);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
