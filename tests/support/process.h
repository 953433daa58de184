#pragma once
// Runs the built explorer as a real process and collects what it printed and its status.

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;         // the exit status, or -1 when it did not exit normally
  bool timedOut = false;
  long peakKiB = 0;        // the child's peak resident memory
};

// Where the child's standard output goes: the pipe that fills ProcessResult::out, a device
// that refuses every write, or nowhere at all.
enum class ChildOutput { kCaptured, kDeviceFull, kClosed };

// Runs program with args; videoDriver goes into SDL_VIDEODRIVER so no test opens a terminal window.
// A non-zero addressSpaceBytes caps the child's address space, to make large views fail.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::string& videoDriver = "dummy", rlim_t addressSpaceBytes = 0,
                                int timeoutSeconds = 120, ChildOutput output = ChildOutput::kCaptured) {
  int outPipe[2];
  int errPipe[2];
  ProcessResult result;
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
  // The child's peak counts what it shares of this process at the fork, and the heap
  // keeps freed blocks of earlier tests resident: they are handed back first.
  malloc_trim(0);
  const pid_t child = fork();
  if (child == 0) {
    if (output == ChildOutput::kCaptured) {
      dup2(outPipe[1], STDOUT_FILENO);
    } else if (output == ChildOutput::kDeviceFull) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0) _exit(126);
      dup2(full, STDOUT_FILENO);
      close(full);
    } else {
      close(STDOUT_FILENO);
    }
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    setenv("SDL_VIDEODRIVER", videoDriver.c_str(), 1);
    if (addressSpaceBytes != 0) {
      const rlimit limit{addressSpaceBytes, addressSpaceBytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int open = 2;
  while (open > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      result.timedOut = true;
      break;
    }
    if (poll(fds, 2, 200) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.peakKiB = usage.ru_maxrss;
  return result;
}

inline ProcessResult RunExplorer(const std::vector<std::string>& args, const std::string& videoDriver = "dummy",
                                 rlim_t addressSpaceBytes = 0, ChildOutput output = ChildOutput::kCaptured) {
  return RunProcess(MANDELSCOPE_BINARY, args, videoDriver, addressSpaceBytes, 120, output);
}
