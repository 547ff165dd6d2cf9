/*
 * Implements the console services with POSIX calls. A SIGINT handler counts interrupts and writes
 * a byte into a pipe, and readLine polls that pipe beside standard input, so a waiting prompt
 * wakes on Ctrl-C. Bytes read past a line stay in one buffer shared by every readLine call under
 * one mutex. EchoOff copies the terminal settings into globals, so the handler can restore echo
 * before ending the process. readLine is woken by Ctrl-C only after watchInterrupts has made the
 * pipe; without it, readLine watches standard input alone.
 */
#include "platform/Console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

namespace Quillmoran::platform {

namespace {

// Atomic, so readLine and interruptCount on other threads see the handler's increments.
std::atomic<int> gInterrupts{0};
// Written by the signal handler, polled by readLine: wakes a waiting prompt.
int gInterruptPipe[2] = {-1, -1};

// The terminal's settings while a prompt hides what is typed, so that a
// second Ctrl-C does not leave the terminal without echo.
termios gTerminalBeforePrompt{};
std::atomic<bool> gEchoHidden{false};

// fetch_add returns the earlier count. On the first Ctrl-C it returns 0, and the handler only
// writes the wake-up byte. On any later one it returns 1 or more, and the handler restores hidden
// echo and exits. Only async-signal-safe calls are made here.
void onInterrupt(int) {
  if (gInterrupts.fetch_add(1) >= 1) {
    if (gEchoHidden) ::tcsetattr(kStandardInput, TCSANOW, &gTerminalBeforePrompt);
    ::_exit(130);
  }
  const char byte = 1;
  ssize_t ignored = ::write(gInterruptPipe[1], &byte, 1);
  (void)ignored;
}

std::mutex gInputMutex;
std::string gPendingInput;  // bytes read past the last line returned

// Turns a terminal's echo off for its lifetime.
class EchoOff {
 public:
  // When standard input has no terminal settings, nothing changes and the destructor does nothing.
  // The flag is raised before echo goes off, so a Ctrl-C during tcsetattr still finds the saved
  // settings.
  EchoOff() {
    if (::tcgetattr(kStandardInput, &saved_) != 0) return;
    gTerminalBeforePrompt = saved_;
    gEchoHidden = true;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(kStandardInput, TCSAFLUSH, &quiet) == 0;
    if (!active_) gEchoHidden = false;
  }
  ~EchoOff() {
    if (!active_) return;
    gEchoHidden = false;
    ::tcsetattr(kStandardInput, TCSAFLUSH, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool isTerminal(int descriptor) { return ::isatty(descriptor) == 1; }

int terminalWidth(int descriptor) {
  winsize size{};
  if (::ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// F_DUPFD_CLOEXEC with 3 takes the lowest free descriptor from 3 up, so the copy never lands on 0
// to 2 and no started program inherits it.
int duplicateStream(StandardStream stream) { return ::fcntl(stream, F_DUPFD_CLOEXEC, 3); }

bool writeText(int descriptor, const std::string& text) {
  const char* data = text.data();
  size_t size = text.size();
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void watchInterrupts() {
  if (gInterruptPipe[0] >= 0) return;
  // Non-blocking, so the handler's write never blocks, however many bytes lie unread. A second
  // call returns at once because the pipe exists.
  if (::pipe2(gInterruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

void blockBrokenPipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int interruptCount() { return gInterrupts.load(); }

LineResult readLine(std::string& line, int timeoutMs, bool echo, const std::string& prompt,
                    int promptDescriptor) {
  // One reader at a time: the mutex guards gPendingInput and keeps two prompts from mixing their
  // lines.
  std::lock_guard lock(gInputMutex);
  std::optional<EchoOff> echoOff;
  if (!echo && isTerminal(kStandardInput)) echoOff.emplace();
  if (!prompt.empty() && promptDescriptor >= 0) writeText(promptDescriptor, prompt);
  // With timeoutMs -1 this deadline is computed but never consulted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // Buffered lines are returned before an interrupt is reported. Example: pending "yes\r\nno"
    // gives "yes" and leaves "no" for the next call.
    const size_t end = gPendingInput.find('\n');
    if (end != std::string::npos) {
      line = gPendingInput.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      gPendingInput.erase(0, end + 1);
      return LineResult::Line;
    }
    if (interruptCount() > 0) return LineResult::Interrupted;

    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<int64_t>(left.count(), 0));
    }
    pollfd watched[2] = {{kStandardInput, POLLIN, 0}, {gInterruptPipe[0], POLLIN, 0}};
    // Without the pipe, only standard input is watched.
    const int count = ::poll(watched, gInterruptPipe[0] >= 0 ? 2 : 1, wait);
    if (count < 0 && errno != EINTR) return LineResult::End;
    // Zero means the wait ran out. EINTR also lands here and loops, which recomputes the remaining
    // wait.
    if (count <= 0) {
      if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return LineResult::Timeout;
      continue;
    }
    if (watched[0].revents & POLLNVAL) return LineResult::End;  // no standard input at all
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t got = ::read(kStandardInput, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Zero bytes means end of input. A partial line still buffered is returned first, and End
      // comes on the next call.
      if (got <= 0) {
        // The last line may lack its line end.
        if (gPendingInput.empty()) return LineResult::End;
        line = std::move(gPendingInput);
        gPendingInput.clear();
        return LineResult::Line;
      }
      gPendingInput.append(buffer, static_cast<size_t>(got));
    }
  }
}

QuietStandardStreams::QuietStandardStreams() {
  // Flushed first, so text already buffered reaches the screen before the streams are redirected.
  std::fflush(stdout);
  std::fflush(stderr);
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return;
  // A stream whose copy fails keeps its old target, and the destructor restores only the streams
  // it saved.
  savedOutput_ = ::fcntl(kStandardOutput, F_DUPFD_CLOEXEC, 3);
  savedError_ = ::fcntl(kStandardError, F_DUPFD_CLOEXEC, 3);
  if (savedOutput_ >= 0) ::dup2(nowhere, kStandardOutput);
  if (savedError_ >= 0) ::dup2(nowhere, kStandardError);
  ::close(nowhere);
}

QuietStandardStreams::~QuietStandardStreams() {
  // What the libraries left in the C library's buffers goes nowhere too.
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOutput_ >= 0) {
    ::dup2(savedOutput_, kStandardOutput);
    ::close(savedOutput_);
  }
  if (savedError_ >= 0) {
    ::dup2(savedError_, kStandardError);
    ::close(savedError_);
  }
}

}  // namespace Quillmoran::platform
