#pragma once
// Programs a test starts (photomend-server, haproxy, photomend-cli): each is killed and reaped
// when its handle goes, so a failing test leaves no process behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pm::testing {

class ChildProcess {
public:
    // Starts `argv` with `env` ("NAME=value") added to this process's environment; its output
    // and errors go to `logFile`.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logFile,
                 const std::vector<std::string>& env = {}) {
        // Everything the child needs is made before the fork: after it, only exec-safe calls.
        std::vector<std::string> environment(env);
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ != 0) return;
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ~ChildProcess() {
        if (running()) ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(10));
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }
    void signal(int sig) const {
        if (running()) ::kill(pid_, sig);
    }
    // The exit status once the child has ended, within `limit`; nullopt while it still runs.
    // The child's peak memory is kept from its end (getrusage of the reaped child).
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (running()) {
            int status = 0;
            rusage usage{};
            const pid_t r = ::wait4(pid_, &status, WNOHANG, &usage);
            if (r == pid_ || r < 0) {
                status_ = r == pid_ ? status : -1;
                peakKb_ = usage.ru_maxrss;
                break;
            }
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    // Peak resident memory in KiB: of the running child from /proc, of an ended one from its end.
    long peakKb() const {
        if (!running()) return peakKb_;
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return -1;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    long peakKb_ = -1;
};

// True when a TCP connection to address:port is taken (IPv4 loopback addresses).
inline bool acceptsConnections(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
}

// Polls `condition` until it holds, at most for `limit`.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace pm::testing
