// Outside links through an opener program (a stand-in for xdg-open): no shell, no waiting,
// no child left behind, and a failure reported as one warning line.
#include "hosts/posix/xdg_link_opener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "test_support.h"

namespace story {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

bool waitForFile(const std::filesystem::path& p) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(p);
}

// An opener that writes each argument on a line of args.txt, waits for "go" if asked to, then
// exits with the status in the file "status".
std::filesystem::path fakeOpener(const std::filesystem::path& dir) {
  const auto script = dir / "fake-opener";
  writeFile(script,
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.tmp\"\n"
            "mv \"$d/args.tmp\" \"$d/args.txt\"\n"
            "[ -f \"$d/wait\" ] && while [ ! -f \"$d/go\" ]; do sleep 0.01; done\n"
            "touch \"$d/done\"\n"
            "exit $(cat \"$d/status\" 2>/dev/null || echo 0)\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(LinkOpener, TheAddressIsOneArgumentAndNoShellReadsIt) {
  TempDir dir;
  testing::CollectWarnings warnings;
  XdgLinkOpener opener(warnings, fakeOpener(dir.path()).string());
  const std::string url = "https://a.example/x?y=1;touch${IFS}pwned&z=$(id)'\"`id`";
  opener.open(url);
  ASSERT_TRUE(waitForFile(dir.path() / "args.txt"));
  EXPECT_EQ(readFile(dir.path() / "args.txt"), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
  EXPECT_TRUE(warnings.lines.empty());
}

TEST(LinkOpener, OpeningDoesNotWaitForTheOpenerAndLeavesNoChild) {
  TempDir dir;
  writeFile(dir.path() / "wait", "");
  testing::CollectWarnings warnings;
  XdgLinkOpener opener(warnings, fakeOpener(dir.path()).string());
  opener.open("https://a.example/");
  // The opener is still waiting for "go": open() came back without waiting for it.
  ASSERT_TRUE(waitForFile(dir.path() / "args.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "done"));
  writeFile(dir.path() / "go", "");
  ASSERT_TRUE(waitForFile(dir.path() / "done"));
  // The middle process was reaped and the opener is not ours: no child is left to wait for.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(LinkOpener, AFailingOpenerIsOneWarningLine) {
  TempDir dir;
  writeFile(dir.path() / "status", "3\n");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  testing::CollectWarnings warnings;
  const auto program = fakeOpener(dir.path()).string();
  {
    XdgLinkOpener opener(warnings, program, fds[1]);
    opener.open("https://a.example/page");
  }
  ASSERT_TRUE(waitForFile(dir.path() / "done"));
  // The report comes from the opener's own watcher; read until its line is complete.
  std::string got;
  char buf[256];
  while (got.find('\n') == std::string::npos) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[1]);
  ::close(fds[0]);
  EXPECT_EQ(got,
            "school-story: warning: cannot open https://a.example/page: " + program + " failed\n");
}

TEST(LinkOpener, AMissingOpenerIsOneWarning) {
  testing::CollectWarnings warnings;
  XdgLinkOpener opener(warnings, "no-such-opener-for-school-story");
  opener.open("https://a.example/");
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_EQ(warnings.lines[0],
            "cannot open https://a.example/: no-such-opener-for-school-story was not found");
}

// An opener that notes its address in starts.txt and its process id in pid.txt, then waits
// for "go" in a file named after the address's last part.
std::filesystem::path waitingOpener(const std::filesystem::path& dir) {
  const auto script = dir / "waiting-opener";
  writeFile(script,
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "printf '%s\\n' \"$1\" >> \"$d/starts.txt\"\n"
            "echo $$ > \"$d/pid.tmp\" && mv \"$d/pid.tmp\" \"$d/pid.txt\"\n"
            "while [ ! -f \"$d/go-${1##*/}\" ]; do sleep 0.01; done\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

// Lines of starts.txt once it has `n`.
std::string startsOnceThereAre(const std::filesystem::path& dir, int n) {
  for (int i = 0; i < 1000; ++i) {
    const std::string s =
        std::filesystem::exists(dir / "starts.txt") ? readFile(dir / "starts.txt") : "";
    if (std::count(s.begin(), s.end(), '\n') >= n) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return readFile(dir / "starts.txt");
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(LinkOpener, WhileAnAddresssOpenerRunsOpeningItAgainDoesNothing) {
  TempDir dir;
  testing::CollectWarnings warnings;
  XdgLinkOpener opener(warnings, waitingOpener(dir.path()).string());
  for (int i = 0; i < 50; ++i) opener.open("https://a.example/a");  // a burst of taps
  EXPECT_TRUE(opener.running("https://a.example/a"));
  EXPECT_EQ(startsOnceThereAre(dir.path(), 1), "https://a.example/a\n");
  opener.open("https://a.example/b");  // another address has an opener of its own
  EXPECT_EQ(startsOnceThereAre(dir.path(), 2), "https://a.example/a\nhttps://a.example/b\n");
  for (int i = 0; i < 50; ++i) opener.open("https://a.example/a");

  writeFile(dir.path() / "go-a", "");
  ASSERT_TRUE(eventually([&] { return !opener.running("https://a.example/a"); }));
  EXPECT_TRUE(opener.running("https://a.example/b"));
  opener.open("https://a.example/a");  // its opener has ended: a new one starts
  EXPECT_EQ(startsOnceThereAre(dir.path(), 3),
            "https://a.example/a\nhttps://a.example/b\nhttps://a.example/a\n");
  writeFile(dir.path() / "go-b", "");
  ASSERT_TRUE(eventually([&] {
    return !opener.running("https://a.example/a") && !opener.running("https://a.example/b");
  }));
  EXPECT_TRUE(warnings.lines.empty());
}

TEST(LinkOpener, TheOpenerInheritsNoFileOfTheAppsButDevNullAsItsStandardStreams) {
  TempDir dir;
  writeFile(dir.path() / "planted", "");
  const int planted = ::open((dir.path() / "planted").c_str(), O_RDONLY);  // not close-on-exec
  ASSERT_GE(planted, 0);
  testing::CollectWarnings warnings;
  const auto script = waitingOpener(dir.path());
  XdgLinkOpener opener(warnings, script.string());
  opener.open("https://a.example/fds");
  ASSERT_TRUE(waitForFile(dir.path() / "pid.txt"));
  const std::string pid =
      readFile(dir.path() / "pid.txt").substr(0, readFile(dir.path() / "pid.txt").find('\n'));
  std::map<int, std::string> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd")) {
    std::error_code ec;
    fds[std::stoi(entry.path().filename().string())] =
        std::filesystem::read_symlink(entry.path(), ec).string();
  }
  writeFile(dir.path() / "go-fds", "");
  ::close(planted);
  for (int fd : {0, 1, 2}) EXPECT_EQ(fds[fd], "/dev/null") << fd;
  for (const auto& [fd, target] : fds)
    if (fd > 2) {
      EXPECT_EQ(target, std::filesystem::canonical(script).string())
          << "fd " << fd << " is the shell's own script, or nothing";
    }
  ASSERT_TRUE(eventually([&] { return !opener.running("https://a.example/fds"); }));
}

}  // namespace
}  // namespace story
