#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

const uid_t kNobody = 65534;
const std::chrono::seconds kEndBound{60};

std::string environmentValue(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// What a started program is to be, made ready before it starts: it starts
// with vfork, sharing the tests' memory until it becomes that program, so
// that starting it costs the tests' threads nothing, and until then it
// makes system calls only.
struct Launch {
  std::vector<std::string> words;
  std::vector<std::string> environment;
  std::vector<char *> argv;
  std::vector<char *> envp;
  std::string folder;
  std::string failure;  // when not empty, what the child says before it ends
  ToolOptions options;
  bool dropsRoot = false;
  int in = -1;
  int out = -1;
  int err = -1;
};

// In the child: says what failed, and why, and ends.
[[noreturn]] void failChild(const char *what) {
  const char *why = std::strerror(errno);
  for (const char *part : {"tool_runner: ", what, ": ", why, "\n"}) {
    (void)!write(STDERR_FILENO, part, std::strlen(part));
  }
  _exit(127);
}

// In the child: sets both the soft and the hard limit of `resource`, one
// of the RLIMIT_ names.
void limitResource(decltype(RLIMIT_AS) resource, long long bytes) {
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(resource, &limit) != 0) {
    failChild("setrlimit");
  }
}

// True when the child is to give up root's rights over files.
bool dropsRoot(const ToolOptions &options) {
  return options.unprivileged && geteuid() == 0;
}

// In the child: `fd` becomes the standard descriptor `standard`, or, when
// `closed`, that descriptor is left closed.
void setStandard(int fd, int standard, bool closed) {
  if (closed ? close(standard) != 0 && errno != EBADF
             : dup2(fd, standard) < 0) {
    failChild("setting up a standard descriptor");
  }
}

// Sets `name` to `value` in `environment`, a list of "NAME=value".
void setIn(std::vector<std::string> &environment, const std::string &name,
           const std::string &value) {
  const auto same = [&](const std::string &setting) {
    return setting.compare(0, name.size() + 1, name + "=") == 0;
  };
  environment.erase(std::remove_if(environment.begin(), environment.end(), same),
                    environment.end());
  environment.push_back(name + "=" + value);
}

// The program that `words` name, with the options asked for, made ready.
void prepare(Launch &launch) {
  const ToolOptions &options = launch.options;
  launch.dropsRoot = dropsRoot(options);
  if (environmentValue("PERIODPATCH_EMPTY_ENVIRONMENT").empty()) {
    for (char **variable = environ; *variable != nullptr; ++variable) {
      launch.environment.emplace_back(*variable);
    }
  }
  std::vector<std::string> &environment = launch.environment;
  if (runsUnderWine()) {
    setIn(environment, "WINEDEBUG", "-all");
    // The loader is started directly, and Wine starts any further program
    // with the one WINELOADER names.
    setIn(environment, "WINELOADER", environmentValue("PERIODPATCH_WINE"));
    if (launch.dropsRoot) {
      // root's Wine prefix is not for another user.
      const std::string folder = environmentValue("PERIODPATCH_NOBODY_FOLDER");
      if (folder.empty()) {
        launch.failure = "tool_runner: no Wine prefix for nobody (tests/wine_prefixes.sh up)\n";
      }
      setIn(environment, "WINEPREFIX", folder + "/prefix");
      setIn(environment, "HOME", folder + "/home");
    }
  }
  for (const std::string &setting : options.environment) {
    const std::size_t equals = setting.find('=');
    setIn(environment, setting.substr(0, equals), setting.substr(equals + 1));
  }
  for (std::string &word : launch.words) launch.argv.push_back(word.data());
  launch.argv.push_back(nullptr);
  for (std::string &setting : environment) launch.envp.push_back(setting.data());
  launch.envp.push_back(nullptr);
}

// In the child: become the program made ready.
[[noreturn]] void execProgram(const Launch &launch) {
  const ToolOptions &options = launch.options;
  if (!launch.failure.empty()) {
    (void)!write(STDERR_FILENO, launch.failure.data(), launch.failure.size());
    _exit(127);
  }
  setStandard(launch.in, STDIN_FILENO, options.closedInput);
  setStandard(launch.out, STDOUT_FILENO, options.closedOutput);
  setStandard(launch.err, STDERR_FILENO, false);
  if (chdir(launch.folder.c_str()) != 0) {
    failChild("chdir");
  }
  if (options.fileSizeLimit >= 0) {
    signal(SIGXFSZ, options.killedAtFileSizeLimit ? SIG_DFL : SIG_IGN);
    limitResource(RLIMIT_FSIZE, options.fileSizeLimit);
  }
  if (options.addressSpaceLimit >= 0) {
    limitResource(RLIMIT_AS, options.addressSpaceLimit);
  }
  // The system calls themselves: the C library's would set the ids of
  // every thread of the tests, whose memory the child still shares.
  if (launch.dropsRoot &&
      (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setgid, kNobody) != 0 ||
       syscall(SYS_setuid, kNobody) != 0)) {
    failChild("dropping to nobody");
  }
  execve(launch.argv[0], launch.argv.data(), launch.envp.data());
  failChild("exec");
}

// Reads what is there from `fd` into `text`; closes it at its end.
void drain(int &fd, std::string &text) {
  char buffer[4096];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  if (count > 0) {
    text.append(buffer, static_cast<std::size_t>(count));
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(fd);
    fd = -1;
  }
}

// Once the tool has ended, all it wrote is in the pipes; whatever else may
// hold them open (Wine's own services, say) is not waited for.
void drainEnded(int &fd, std::string &text) {
  if (fd < 0) return;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (fd >= 0) {
    const std::size_t before = text.size();
    drain(fd, text);
    if (fd >= 0 && text.size() == before) {
      close(fd);
      fd = -1;
    }
  }
}

void reap(RunningTool &tool) {
  int status = 0;
  if (!tool.ended && waitpid(tool.pid, &status, WNOHANG) == tool.pid) {
    tool.ended = true;
    tool.exitStatus =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    drainEnded(tool.output, tool.stdoutText);
    drainEnded(tool.errors, tool.stderrText);
  }
}

// Reads output for at most `bound`, or until `done` says so. True when
// `done` said so.
template <typename Done>
bool pump(RunningTool &tool, std::chrono::milliseconds bound, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const std::chrono::milliseconds step(5);
  for (;;) {
    reap(tool);
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{tool.output, POLLIN, 0}, {tool.errors, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(std::min(left, step).count()));
    if (ready < 0 && errno != EINTR) {
      throw std::runtime_error("poll failed");
    }
    if (ready > 0) {
      if (fds[0].revents != 0) drain(tool.output, tool.stdoutText);
      if (fds[1].revents != 0) drain(tool.errors, tool.stderrText);
    }
  }
}

}  // namespace

bool runsUnderWine() { return !environmentValue("PERIODPATCH_WINE").empty(); }

std::chrono::milliseconds settleTime() {
  return std::chrono::milliseconds(runsUnderWine() ? 1500 : 500);
}

std::string toolPath() {
  const std::filesystem::path tool = environmentValue("PERIODPATCH_TOOL");
  if (tool.empty()) {
    throw std::runtime_error("no tool to test: give --tool PATH");
  }
  return std::filesystem::absolute(tool).string();
}

// The user nobody may not reach the build folder: it gets a copy of the
// tool beside the target, as a player would place it.
static std::string toolFor(const std::string &folder, const ToolOptions &options) {
  const std::filesystem::path tool = toolPath();
  if (!dropsRoot(options)) {
    return tool.string();
  }
  const std::filesystem::path copy = std::filesystem::path(folder) / tool.filename();
  std::filesystem::copy_file(tool, copy,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  return copy.string();
}

// Starts any program as startTool starts the tool: `words` are its path and
// its arguments.
static RunningTool startCommand(const std::string &folder,
                                const std::vector<std::string> &words,
                                const ToolOptions &options = {}) {
  int in[2];
  int out[2];
  int err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  signal(SIGPIPE, SIG_IGN);
  Launch launch;
  launch.words = words;
  launch.folder = folder;
  launch.options = options;
  launch.in = in[0];
  launch.out = out[1];
  launch.err = err[1];
  prepare(launch);
  const pid_t pid = vfork();
  if (pid < 0) {
    throw std::runtime_error("vfork failed");
  }
  if (pid == 0) {
    execProgram(launch);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunningTool running;
  running.pid = pid;
  running.input = in[1];
  running.output = out[0];
  running.errors = err[0];
  return running;
}

// Kills the tool if it is still running, and closes its pipes.
static void killTool(RunningTool &tool) {
  if (!tool.ended) {
    kill(tool.pid, SIGKILL);
    int status = 0;
    waitpid(tool.pid, &status, 0);
    tool.ended = true;
    tool.exitStatus = 128 + SIGKILL;
  }
  closeInput(tool);
  if (tool.output >= 0) close(tool.output);
  if (tool.errors >= 0) close(tool.errors);
  tool.output = tool.errors = -1;
}

std::vector<std::string> underWine(std::vector<std::string> words) {
  if (runsUnderWine()) {
    words.insert(words.begin(), environmentValue("PERIODPATCH_WINE"));
  }
  return words;
}

// Whether Wine failed to start the program: it ended with status 1 before
// printing a line. The tool itself never ends with status 1, and prints its
// first line long before it could write HOCKEY.EXE, so such a run left the
// file as it was. What stands on standard error does not count: a wrapper
// may have written there (strace, of the path it traces).
static bool wineFailedToStart(RunningTool &tool) {
  pump(tool, kEndBound, [&] { return tool.ended || !tool.stdoutText.empty(); });
  return tool.ended && tool.exitStatus == 1 && tool.stdoutText.empty();
}

// A wrapper, such as a tracer, runs what runs the tool: under Wine, Wine's
// loader. Now and then, as an ordinary user with other Wine programs
// starting beside it, Wine ends a program at once, with status 1 and not a
// word, before the program has run; it is started again, and that is said
// on the tests' own output. A run that ends so every time is returned as
// it ended.
RunningTool startTool(const std::string &folder, const ToolOptions &options) {
  std::vector<std::string> words = options.wrapper;
  for (const std::string &word : underWine({toolFor(folder, options)})) {
    words.push_back(word);
  }
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  const int kStarts = 3;
  for (int start = 1;; ++start) {
    RunningTool tool = startCommand(folder, words, options);
    if (!runsUnderWine() || start == kStarts || !wineFailedToStart(tool)) {
      return tool;
    }
    std::cerr << "tool_runner: Wine ended the program at once, with status 1 and"
                 " no output, before it ran; starting it again\n";
    killTool(tool);
  }
}

RunningTool startHolder(const std::string &folder, const std::string &file) {
  const std::string holder = environmentValue("PERIODPATCH_HOLDER");
  if (holder.empty()) {
    throw std::runtime_error("no file holder to run: give --holder PATH");
  }
  return startCommand(folder, underWine({holder, file}), {});
}

void feed(RunningTool &tool, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = write(tool.input, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the tool has gone; what it printed tells
    done += static_cast<std::size_t>(count);
  }
}

void closeInput(RunningTool &tool) {
  if (tool.input >= 0) {
    close(tool.input);
    tool.input = -1;
  }
}

// Whether the tool waits for the tests: one of its threads is blocked
// reading its standard input, through any descriptor of that pipe, which
// holds nothing the tests fed. Then it prints nothing more until fed.
static bool waitsForInput(const RunningTool &tool) {
  int unread = 0;
  if (tool.input < 0 || ioctl(tool.input, FIONREAD, &unread) != 0 || unread != 0) return false;
  const std::filesystem::path process = "/proc/" + std::to_string(tool.pid);
  std::error_code error;
  const std::filesystem::path input = std::filesystem::read_symlink(process / "fd/0", error);
  if (error) return false;
  for (const auto &task : std::filesystem::directory_iterator(process / "task", error)) {
    std::ifstream wchan(task.path() / "wchan");
    std::ifstream syscall(task.path() / "syscall");
    std::string where;
    std::string number;
    std::string fd;  // the call's first argument, in hexadecimal
    if (!(wchan >> where) || where.find("pipe_read") == std::string::npos ||
        !(syscall >> number >> fd)) {
      continue;
    }
    const std::string descriptor = std::to_string(std::strtol(fd.c_str(), nullptr, 16));
    if (std::filesystem::read_symlink(process / "fd" / descriptor, error) == input) return true;
  }
  return false;
}

// Reads what the tool has written and not been read yet, without waiting.
static void drainWritten(RunningTool &tool) {
  for (int *fd : {&tool.output, &tool.errors}) {
    std::string &text = fd == &tool.output ? tool.stdoutText : tool.stderrText;
    pollfd ready{*fd, POLLIN, 0};
    while (*fd >= 0 && poll(&ready, 1, 0) > 0) {
      drain(*fd, text);
      ready.fd = *fd;
    }
  }
}

::testing::AssertionResult waitForOutput(RunningTool &tool, const std::string &text) {
  const auto printed = [&] { return tool.stdoutText.find(text) != std::string::npos; };
  // A whole line that is not the one awaited, and then waiting for input,
  // all it wrote before read: the line will not come.
  const auto waits = [&] {
    if (!waitsForInput(tool)) return false;
    drainWritten(tool);
    return !tool.stdoutText.empty() && tool.stdoutText.back() == '\n';
  };
  pump(tool, kEndBound, [&] { return printed() || tool.ended || waits(); });
  if (printed()) return ::testing::AssertionSuccess();
  const std::vector<std::string> lines = outputLines(tool);
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "expected the line \"" << text << "\"; the tool printed "
          << (lines.empty() ? "nothing" : "\"" + lines.back() + "\" last") << ", and "
          << (tool.ended ? "ended with status " + std::to_string(tool.exitStatus)
              : waits()  ? std::string("waits for input")
                         : "printed nothing more for " + std::to_string(kEndBound.count()) + " s");
  return failure;
}

bool stillRunningAfter(RunningTool &tool, std::chrono::milliseconds pause) {
  pump(tool, pause, [&] { return tool.ended; });
  return !tool.ended;
}

bool waitForEnd(RunningTool &tool) {
  if (pump(tool, kEndBound, [&] { return tool.ended || waitsForInput(tool); }) && tool.ended) {
    closeInput(tool);
    return true;
  }
  killTool(tool);
  return false;
}

bool holdsOpen(const RunningTool &tool, const std::string &path) {
  const std::filesystem::path wanted = std::filesystem::canonical(path);
  const std::string fds = "/proc/" + std::to_string(tool.pid) + "/fd";
  // Throws when the list of open files cannot be read, rather than find
  // nothing open.
  for (const auto &entry : std::filesystem::directory_iterator(fds)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> outputLines(const RunningTool &tool) {
  std::vector<std::string> lines;
  std::istringstream text(tool.stdoutText);
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Feeds `input` to the started `tool`, closes its input and waits for its end.
static RunningTool finish(RunningTool tool, const std::string &input) {
  feed(tool, input);
  closeInput(tool);
  waitForEnd(tool);
  return tool;
}

RunningTool runTool(const std::string &folder, const std::string &input,
                    const ToolOptions &options) {
  return finish(startTool(folder, options), input);
}

RunningTool runCommand(const std::string &folder,
                       const std::vector<std::string> &words,
                       const std::string &input, const ToolOptions &options) {
  return finish(startCommand(folder, words, options), input);
}
