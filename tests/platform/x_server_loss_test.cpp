// The X server going away under a running program: the program logs one line, leaves its
// frame loop and shuts down in order, instead of being ended inside Xlib. The server is a
// private Xvfb on a display number of its own, so killing it disturbs no other test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class PrivateXServer {
public:
    ~PrivateXServer() { kill(); }

    // Starts Xvfb and waits until it takes clients; false when it cannot run.
    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        mPid = ::fork();
        if (mPid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (mPid < 0) {
            ::close(fds[0]);
            return false;
        }
        // Xvfb writes its display number once it accepts clients; end of file means it
        // failed. The deadline only guards against a server that never gets there.
        std::string number;
        for (int waited = 0; waited < 120; ++waited) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0) continue;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        ::close(fds[0]);
        if (number.empty()) return false;
        mDisplay = ":" + number;
        return true;
    }

    // Ends the server at once, as a crash or `kill -9` would.
    void kill() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

    const std::string& display() const { return mDisplay; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

bool xvfbInstalled() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(XServerLoss, ProgramLogsOneLineLeavesItsLoopAndShutsDownInOrder) {
    if (!xvfbInstalled()) {
        if (std::getenv("VELKO_REQUIRE_X") != nullptr) FAIL() << "VELKO_REQUIRE_X is set but Xvfb is missing";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    PrivateXServer server;
    ASSERT_TRUE(server.start());

    // The probe opens a visible window and draws until its frame loop ends; `timeout` turns a
    // hang into a failure instead of a stalled run. (Ending can take half a minute: when the
    // server dies during a swap, Mesa 22.3's software presenter spins in that swap for a while
    // before it returns.)
    const std::string command = "DISPLAY=" + server.display() + " LP_NUM_THREADS=1 timeout 300 " +
                                VELKO_STARTUP_PROBE + " --run 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[1024];
    if (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    // Anything before "started" is start-up logging; wait for the loop to be running.
    while (output.find("started") == std::string::npos && std::fgets(line, sizeof line, pipe) != nullptr)
        output += line;
    ASSERT_NE(output.find("started 64x64"), std::string::npos) << output;

    server.kill();
    while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    const int status = ::pclose(pipe);

    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(count(output, "Window: lost the connection to the X server \"" + server.display() + "\""), 1u)
        << output;
    EXPECT_NE(output.find("closed"), std::string::npos) << "the program went on past its loop\n" << output;
    EXPECT_EQ(output.find("XIO"), std::string::npos) << "Xlib's own handler ran\n" << output;
}
