// fidora-client: sends one request to a Fidora server and prints the reply, or, on a terminal
// without a request, one request per typed line.
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "client/client_options.h"
#include "client/prompt_session.h"
#include "client/reply_printer.h"
#include "common/reply_reader.h"
#include "common/request.h"
#include "common/tcp.h"

namespace fidora {
namespace {

// The exit statuses listed in kClientHelp.
constexpr int kOkReply = 0;
constexpr int kErrorReply = 1;
constexpr int kUsage = 2;
constexpr int kNoReply = 3;
// How long the copy of a file's bytes waits for more before treating the server as finished.
constexpr int kFileQuietMs = 1000;

// Every complaint goes to standard error with the program name, so it never mixes with the reply
// on standard output.
void Complain(std::string_view message) {
  fmt::print(stderr, "fidora-client: {}\n", message);
}

bool SendAll(int fd, std::string_view bytes, int timeout_ms, std::string& error) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer yield an error return here instead of a SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // When the socket has no room, waits up to timeout_ms for it; a timeout or poll failure ends
    // the send with an error.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waiting{fd, POLLOUT, 0};
      if (::poll(&waiting, 1, timeout_ms) > 0) continue;
      error = "the server accepts no more bytes";
      return false;
    }
    error = fmt::format("cannot send the request: {}", std::strerror(errno));
    return false;
  }
  return true;
}

enum class ReadResult { kBytes, kQuiet, kClosed, kFailed };

// Waits up to `timeout_ms` for bytes and reads what is there.
ReadResult ReadSome(int fd, int timeout_ms, std::array<char, 65536>& buffer, size_t& count,
                    std::string& error) {
  pollfd waiting{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&waiting, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  // No bytes within timeout_ms: the caller decides whether that means a timeout or the end of a
  // file.
  if (rc == 0) return ReadResult::kQuiet;
  ssize_t n;
  do {
    n = ::recv(fd, buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return ReadResult::kClosed;
  if (n < 0) {
    // Readiness without data is reported as zero bytes, so the caller simply waits again.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      count = 0;
      return ReadResult::kBytes;
    }
    error = std::strerror(errno);
    return ReadResult::kFailed;
  }
  count = static_cast<size_t>(n);
  return ReadResult::kBytes;
}

// Reads the whole stream to its end, for the lines of a block request given with "-".
std::string ReadAll(std::istream& in) {
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FileCloser {
  // unique_ptr calls this only for a non-null pointer, so a failed fopen is never closed.
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Copies the bytes that follow a FILE¦GET reply until the server goes quiet or closes. With
// `discard` they are counted, not written (a terminal session shows no raw file).
int CopyFileBytes(int fd, std::string_view already, const ClientOptions& options, bool discard,
                  std::array<char, 65536>& buffer) {
  // saved owns only a file opened here; stdout is written to but never closed.
  std::unique_ptr<std::FILE, FileCloser> saved;
  std::FILE* out = stdout;
  if (discard) {
    saved.reset(std::fopen("/dev/null", "wb"));
    out = saved.get();
  } else if (!options.save_path.empty()) {
    saved.reset(std::fopen(options.save_path.c_str(), "wb"));
    if (!saved) {
      Complain(fmt::format("cannot write {}: {}", options.save_path, std::strerror(errno)));
      return kNoReply;
    }
    out = saved.get();
  }
  // Bytes that arrived in the same read after the reply's end are written first, so none of the
  // file is lost.
  std::fwrite(already.data(), 1, already.size(), out);
  size_t total = already.size();
  // Example: with --timeout 0.5 the wait is 500 ms; with the default 30000 ms it is 1000 ms.
  const int quiet_ms = std::min(kFileQuietMs, options.timeout_ms);
  for (;;) {
    size_t count = 0;
    std::string error;
    const ReadResult result = ReadSome(fd, quiet_ms, buffer, count, error);
    if (result == ReadResult::kFailed) Complain("the connection failed during the file: " + error);
    // Quiet, closed and failed all end the copy; a failure is only reported and still ends in an
    // OK status unless the flush below fails.
    if (result != ReadResult::kBytes) break;
    std::fwrite(buffer.data(), 1, count, out);
    total += count;
  }
  // Write errors held in the stdio buffer surface only on flush, so this is where an unwritable
  // file is detected.
  if (std::fflush(out) != 0) {
    Complain("cannot write the file's bytes");
    return kNoReply;
  }
  if (discard) {
    Complain(
        fmt::format("{} bytes of the file followed, not shown; to keep them run "
                    "fidora-client --save FILE with the request",
                    total));
  }
  return kOkReply;
}

int StatusExit(ReplyStatus status) {
  // A reply without a status line (kNone) counts as OK, as the help text states.
  return status == ReplyStatus::kError ? kErrorReply : kOkReply;
}

// Sends one request on a connection of its own and prints the reply; returns the exit status.
// With `discard_file` the bytes after a FILE¦GET reply are not written.
int Exchange(const std::string& request, const ClientOptions& options, bool discard_file) {
  std::string error;
  // Decided before sending: only for a FILE¦GET request are the bytes after the reply read as a
  // file.
  const bool file_get = IsFileGet(request);
  const auto endpoint = ResolveTcp(options.host, options.port, error);
  if (!endpoint) {
    Complain(error);
    return kNoReply;
  }
  const UniqueFd fd = ConnectWithin(*endpoint, options.timeout_ms, error);
  if (!fd.valid() || !SendAll(fd.get(), request, options.timeout_ms, error)) {
    Complain(error);
    return kNoReply;
  }

  ReplyReader reader;
  // In raw mode the printer gets no stream and writes nothing; the received bytes are written
  // below instead. On a terminal progress is redrawn on one line, otherwise summarised.
  ReplyPrinter printer(options.raw ? nullptr : stdout,
                       ::isatty(STDOUT_FILENO) ? ProgressStyle::kOneLine : ProgressStyle::kSummary);
  std::array<char, 65536> buffer;
  for (;;) {
    size_t count = 0;
    std::string failure;
    // Each wait is a fresh timeout_ms, so every arrival of bytes restarts the timer, as the help
    // text promises.
    switch (ReadSome(fd.get(), options.timeout_ms, buffer, count, error)) {
      case ReadResult::kBytes:
        break;
      case ReadResult::kQuiet:
        failure = fmt::format("no complete reply: the server sent nothing for {} s",
                              options.timeout_ms / 1000.0);
        break;
      case ReadResult::kClosed:
        failure = "the server closed the connection before a complete reply";
        break;
      case ReadResult::kFailed:
        failure = fmt::format("the connection failed before a complete reply: {}", error);
        break;
    }
    if (!failure.empty()) {
      // An open progress line is closed first, so the complaint starts on a line of its own.
      printer.FinishProgress();
      std::fflush(stdout);
      Complain(failure);
      return kNoReply;
    }
    const std::string_view received(buffer.data(), count);
    // Feed returns how many bytes belong to the reply; in raw mode only those are echoed, and the
    // rest are left for the file copy.
    const size_t used = reader.Feed(received, &printer);
    if (options.raw) {
      std::fwrite(received.data(), 1, used, stdout);
      std::fflush(stdout);
    }
    if (reader.complete()) {
      std::fflush(stdout);
      // Only an OK block reply to FILE¦GET is followed by file bytes.
      if (file_get && reader.info().block && reader.info().ok) {
        return CopyFileBytes(fd.get(), received.substr(used), options, discard_file, buffer);
      }
      return StatusExit(printer.status());
    }
  }
}

int Run(const ClientOptions& options) {
  std::string error;
  // With "-", all of standard input is read and has its separators replaced; otherwise the request
  // takes no input.
  std::istringstream input(
      options.line == "-" ? WithBrokenBars(ReadAll(std::cin), options.separator) : std::string());
  const auto request = MakeRequest(WithBrokenBars(options.line, options.separator), input, error);
  // --save is refused for any request other than FILE¦GET.
  if (request && !options.save_path.empty() && !IsFileGet(*request))
    error = "--save goes with a FILE\xC2\xA6GET request only";
  if (!request || !error.empty()) {
    Complain(error);
    std::fputs(kClientUsage, stderr);
    return kUsage;
  }
  return Exchange(*request, options, false);
}

// One request per typed line until the end of input.
int RunInteractive(const ClientOptions& options) {
  // Every request typed here discards its file bytes, so a --save FILE would never be written.
  if (!options.save_path.empty()) {
    Complain("--save goes with a request given on the command line");
    return kUsage;
  }
  PromptSession session(fmt::format("{}:{}> ", options.host, options.port));
  while (const auto line = session.Next()) {
    std::string error;
    std::istringstream no_input;
    const auto request = MakeRequest(WithBrokenBars(*line, options.separator), no_input, error);
    if (!request) {
      Complain(error);
      continue;
    }
    // The status of each exchange is ignored; the session goes on, and with discard the bytes of a
    // file are only counted.
    Exchange(*request, options, true);
  }
  return kOkReply;
}

}  // namespace
}  // namespace fidora

int main(int argc, char** argv) {
  // Ignoring SIGPIPE turns writing to a closed standard output or socket into an error return
  // rather than ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  // The program name is skipped; the parser sees only the arguments.
  const auto options = fidora::ParseClientOptions(argc - 1, argv + 1, error);
  if (!options) {
    fidora::Complain(error);
    std::fputs(fidora::kClientUsage, stderr);
    return fidora::kUsage;
  }
  if (options->help) {
    std::fputs(fidora::kClientHelp, stdout);
    return 0;
  }
  if (options->line_given) return fidora::Run(*options);
  // Without a request on the command line, only a terminal can supply one; a pipe or file is bad
  // usage.
  if (!::isatty(STDIN_FILENO)) {
    fidora::Complain(
        "no request LINE given (give one, - for standard input, or run on a terminal)");
    std::fputs(fidora::kClientUsage, stderr);
    return fidora::kUsage;
  }
  return fidora::RunInteractive(*options);
}
