#pragma once
// A private Xvfb on a display number of its own (the server picks a free one), for tests
// that must not share an X server with others: one that kills its server, or one that
// types into a window and must keep the keyboard focus.

#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velko::test {

class PrivateXServer {
public:
    ~PrivateXServer() { kill(); }

    // Starts Xvfb with one screen of that size and colour depth (and `more` arguments, as
    // "-extension MIT-SHM") and waits until it takes clients; false when it cannot run.
    bool start(int width = 320, int height = 240, const std::vector<std::string>& more = {}, int depth = 24) {
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
        int fds[2];
        if (::pipe(fds) != 0) return false;
        // The command line is made before the fork: the child only closes and executes.
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                                         "-nolisten", "tcp", "-noreset"};
        for (const std::string& word : more) argv.push_back(word.c_str());
        argv.push_back(nullptr);
        mPid = ::fork();
        if (mPid == 0) {
            ::close(fds[0]);
            ::execvp("Xvfb", const_cast<char* const*>(argv.data()));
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
    // The server's process, for a program under test that kills it at a moment of its own.
    pid_t pid() const { return mPid; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

}  // namespace velko::test
