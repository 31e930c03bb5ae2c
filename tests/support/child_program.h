#pragma once
// Starts a program as a child process with what a shell line cannot give portably: a file-size
// limit (RLIMIT_FSIZE), variables of its own, and a kill at any moment. Standard output and
// standard error are read together.
//
//     velko::test::ChildProgram island;
//     ASSERT_TRUE(island.start({program, "--wav", "out.wav"}, dir, 64 * 1024, {"DISPLAY=:5"}));
//     island.finish(120);   // waits (at most 120 s, then kills it) and reads what it printed
//     EXPECT_EQ(island.status, 1) << island.output;

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velko::test {

class ChildProgram {
public:
    int status = -1;        // exit status; -1 when the program did not exit normally
    int signal = 0;         // the signal that ended it, 0 when none did
    bool timedOut = false;  // finish() killed it at its deadline
    std::string output;     // standard output and error together

    ChildProgram() = default;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() {
        if (mPid > 0) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
        if (mOut >= 0) ::close(mOut);
    }

    // Starts args[0] (a path) with the other words in `cwd`, under a file-size limit in bytes
    // (RLIM_INFINITY: none), with this process's environment where `variables` ("NAME=value")
    // replace or add.
    bool start(const std::vector<std::string>& args, const std::string& cwd, rlim_t fileSizeLimit = RLIM_INFINITY,
               const std::vector<std::string>& variables = {}) {
        // Everything the child needs is made before the fork: after it, only system calls.
        std::vector<std::string> words = args;
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = variables;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& v : variables)
                replaced = replaced || entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
            if (!replaced) env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        mPid = ::fork();
        if (mPid == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::chdir(cwd.c_str()) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        mOut = fds[0];
        if (mPid < 0) {
            ::close(mOut);
            mOut = -1;
            return false;
        }
        return true;
    }

    pid_t pid() const { return mPid; }

    // Ends the program at once, as a crash or `kill -9` would.
    void kill() {
        if (mPid > 0) ::kill(mPid, SIGKILL);
    }

    // Reads what the program prints until `part` shows in it (true), the program's output ends
    // or `timeoutSeconds` pass (false); the program runs on.
    bool waitForOutput(const std::string& part, int timeoutSeconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
        while (output.find(part) == std::string::npos) {
            if (mOut < 0 || Clock::now() >= deadline) return false;
            readSome(deadline);
        }
        return true;
    }

    // Reads what the program prints until it ends, killing it after `timeoutSeconds`, and
    // collects how it ended.
    void finish(int timeoutSeconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
        while (mOut >= 0) {
            if (Clock::now() >= deadline && !timedOut) {
                timedOut = true;
                kill();
            }
            readSome(deadline);
        }
        int raw = 0;
        if (mPid > 0 && ::waitpid(mPid, &raw, 0) == mPid) {
            if (WIFEXITED(raw)) status = WEXITSTATUS(raw);
            if (WIFSIGNALED(raw)) signal = WTERMSIG(raw);
        }
        mPid = -1;
    }

private:
    using Clock = std::chrono::steady_clock;

    // Waits until the output has more (at most a second, or until `deadline`) and appends it;
    // closes the pipe at its end.
    void readSome(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{mOut, POLLIN, 0};
        if (::poll(&p, 1, left > 0 ? static_cast<int>(std::min<long long>(left, 1000)) : 1000) <= 0) return;
        char buffer[4096];
        const ssize_t n = ::read(mOut, buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(mOut);
            mOut = -1;
        }
    }

    pid_t mPid = -1;
    int mOut = -1;
};

}  // namespace velko::test
