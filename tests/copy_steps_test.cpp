// The players' copy steps, as the built read-mes give them, in every order
// that a player and the player's world can take them. From a fresh game,
// every state of the files that the acts reach is explored once, breadth
// first, with every act: the read-me's own (keep a copy, run periodpatch
// once the copy is kept, put the copy back, make the link) and the world's
// (the game's file removed, renamed or updated, its folder moved, a drive
// full, an act cut off halfway, a second game, a folder or file the player
// may not write or read, and the read-me's sudo for it). After each act
// the game's own bytes, those of the version installed last, are still on
// the drive, unless the world itself removed the last of them; a keep
// that ends well has kept a copy; a put-back gives the game's own file or
// leaves it as it was; and from each state, the put-back that the read-me
// tells gives the game's own file back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "expected_lines.h"
#include "readme_text.h"
#include "tool_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every content of a file met, once, by number, and names for some: a
// version of a game's file ("O"), or one patched with 7 minutes ("O+7").
class Contents {
 public:
  int idOf(const Bytes &bytes) {
    const std::string_view content(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    const std::size_t hash = std::hash<std::string_view>()(content);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto [first, last] = byHash_.equal_range(hash);
      for (auto it = first; it != last; ++it) {
        if (*all_[static_cast<std::size_t>(it->second)] == content) return it->second;
      }
    }
    auto copy = std::make_unique<const std::string>(content);
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto [first, last] = byHash_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (*all_[static_cast<std::size_t>(it->second)] == content) return it->second;
    }
    all_.push_back(std::move(copy));
    const int id = static_cast<int>(all_.size() - 1);
    byHash_.emplace(hash, id);
    return id;
  }
  Bytes bytes(int id) const {
    const std::string &content = of(id);
    return Bytes(content.begin(), content.end());
  }
  void name(const std::string &name, const Bytes &bytes) {
    byName_[name] = idOf(bytes);
    names_[idOf(bytes)] = name;
    names_[idOf(patched(bytes, 7))] = name + "+7";
  }
  int named(const std::string &name) const { return byName_.at(name); }
  std::string nameOf(int id) const {
    const auto found = names_.find(id);
    return found != names_.end() ? found->second : std::to_string(of(id).size()) + " other bytes";
  }
  // Whether two contents are of one size and differ in the period field
  // at most: one version of a game's file.
  bool alike(int a, int b) const {
    const std::string &x = of(a);
    const std::string &y = of(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i] != y[i] && i != kFieldOffset && i != kFieldOffset + 1) return false;
    }
    return true;
  }

 private:
  // The content numbered `id`: it stays where it is while others are added.
  const std::string &of(int id) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return *all_[static_cast<std::size_t>(id)];
  }

  mutable std::mutex mutex_;
  std::unordered_multimap<std::size_t, int> byHash_;
  std::vector<std::unique_ptr<const std::string>> all_;
  std::map<std::string, int> byName_;
  std::map<int, std::string> names_;
};

// A thing in a world's folder: a folder, a file and its content, or a link
// and its target ("~/" standing for the world's folder), with its mode and
// owner.
struct Entry {
  char kind = 'f';  // 'd', 'f' or 'l'
  int content = -1;
  std::string target;
  mode_t mode = 0;
  uid_t owner = 0;
};
// By path below the world's folder.
using Files = std::map<std::string, Entry>;

bool operator==(const Entry &a, const Entry &b) {
  return a.kind == b.kind && a.content == b.content && a.target == b.target &&
         a.mode == b.mode && a.owner == b.owner;
}

// Removes `path` and all below it, whatever their modes.
void removeAll(const fs::path &path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const auto &entry : fs::directory_iterator(path)) removeAll(entry.path());
  }
  fs::remove(path);
}

// The bytes of the file at `path`, read whole.
Bytes readWhole(const std::string &path, std::size_t size) {
  Bytes bytes(size);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t done = 0;
  for (ssize_t count = 1; fd >= 0 && done < size && count > 0; done += static_cast<std::size_t>(count)) {
    count = read(fd, bytes.data() + done, size - done);
    if (count < 0) done = size + 1;
  }
  if (fd < 0 || done != size || close(fd) != 0) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// A world's folder, which acts are taken in, and what it holds, but for
// what `leftOut` names at its top, as it was last made or read: what is
// made again or read again is only what differs.
class World {
 public:
  World(std::string root, std::set<std::string> leftOut, Contents &contents)
      : root_(std::move(root)), leftOut_(std::move(leftOut)), contents_(contents) {
    read();
  }
  const std::string &root() const { return root_; }

  // What the folder holds now.
  Files read() {
    std::map<std::string, Known> now;
    const std::function<void(const std::string &)> walk = [&](const std::string &below) {
      for (const auto &item : fs::directory_iterator(root_ + "/" + below)) {
        const std::string path =
            below + (below.empty() ? "" : "/") + item.path().filename().string();
        if (below.empty() && leftOut_.count(path) != 0) continue;
        Known known;
        if (lstat(item.path().c_str(), &known.info) != 0) {
          throw std::runtime_error("cannot stat " + path);
        }
        Entry &entry = known.entry;
        entry.mode = known.info.st_mode & 07777;
        entry.owner = known.info.st_uid;
        if (S_ISLNK(known.info.st_mode)) {
          entry.kind = 'l';
          entry.target = fs::read_symlink(item.path()).string();
          if (entry.target.rfind(root_ + "/", 0) == 0) {
            entry.target = "~/" + entry.target.substr(root_.size() + 1);
          }
        } else if (S_ISDIR(known.info.st_mode)) {
          entry.kind = 'd';
        } else {
          const auto was = known_.find(path);
          if (was != known_.end() && unchanged(was->second.info, known.info)) {
            entry.content = was->second.entry.content;
          } else {
            entry.content = contents_.idOf(
                readWhole(item.path().string(), static_cast<std::size_t>(known.info.st_size)));
          }
        }
        now[path] = known;
        if (entry.kind == 'd') walk(path);
      }
    };
    walk("");
    known_ = std::move(now);
    Files files;
    for (const auto &[path, known] : known_) files[path] = known.entry;
    return files;
  }

  // Makes the folder hold `files`.
  void make(const Files &files) {
    for (auto it = known_.rbegin(); it != known_.rend(); ++it) {
      const auto wanted = files.find(it->first);
      if (wanted == files.end() || wanted->second.kind != it->second.entry.kind ||
          wanted->second.content != it->second.entry.content ||
          wanted->second.target != it->second.entry.target) {
        removeAll(root_ + "/" + it->first);
      }
    }
    std::set<std::string> made;
    for (const auto &[path, entry] : files) {
      const std::string full = root_ + "/" + path;
      struct stat info {};
      if (lstat(full.c_str(), &info) == 0) continue;
      if (entry.kind == 'd') {
        fs::create_directory(full);
      } else if (entry.kind == 'l') {
        fs::create_symlink(
            entry.target.rfind("~/", 0) == 0 ? root_ + entry.target.substr(1) : entry.target,
            full);
      } else {
        writeFile(full, contents_.bytes(entry.content));
      }
      made.insert(path);
    }
    // Each folder's mode is set once all in it is made.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      const auto was = known_.find(it->first);
      if (made.count(it->first) == 0 && was != known_.end() && was->second.entry == it->second) {
        continue;
      }
      const std::string full = root_ + "/" + it->first;
      const uid_t owner = geteuid() == 0 ? it->second.owner : geteuid();
      if (lchown(full.c_str(), owner, geteuid() == 0 ? owner : getegid()) != 0 ||
          (it->second.kind != 'l' && chmod(full.c_str(), it->second.mode) != 0)) {
        throw std::runtime_error("cannot set the mode or owner of " + full);
      }
    }
    std::map<std::string, Known> now;
    for (const auto &[path, entry] : files) {
      Known &known = now[path];
      known.entry = entry;
      if (lstat((root_ + "/" + path).c_str(), &known.info) != 0) {
        throw std::runtime_error("cannot stat " + path);
      }
    }
    known_ = std::move(now);
  }

 private:
  struct Known {
    Entry entry;
    struct stat info {};
  };
  // Whether a file's content is as it was: nothing wrote it, nor made
  // another in its place, since its status last changed.
  static bool unchanged(const struct stat &was, const struct stat &is) {
    return was.st_ino == is.st_ino && was.st_size == is.st_size &&
           was.st_mtim.tv_sec == is.st_mtim.tv_sec && was.st_mtim.tv_nsec == is.st_mtim.tv_nsec &&
           was.st_ctim.tv_sec == is.st_ctim.tv_sec && was.st_ctim.tv_nsec == is.st_ctim.tv_nsec;
  }

  std::string root_;
  std::set<std::string> leftOut_;
  Contents &contents_;
  std::map<std::string, Known> known_;
};

// A game: the path of its file below the world's folder, the name of the
// version installed last, and whether the world itself removed the last of
// its bytes.
struct Game {
  std::string file;
  std::string own;
  bool lost = false;
};

// A state of the world: its files, its games, and the world's acts that
// happen once and have happened.
struct State {
  Files files;
  std::vector<Game> games;
  std::set<std::string> happened;

  std::string folderOf(std::size_t game) const {
    return fs::path(games[game].file).parent_path().string();
  }
  const Entry *at(const std::string &path) const {
    const auto found = files.find(path);
    return found == files.end() ? nullptr : &found->second;
  }
};

// What an act did: its status and what it printed, for messages, and what
// it found wrong on its own, if anything.
struct Outcome {
  int status = 0;
  std::string said;
  std::string wrong;
};

// An act: whether it can be taken in a state, and taking it in a world's
// folder that holds the state's files, where it sets the games and what
// happened; its files are read afterwards.
struct Act {
  enum Kind { kKeep, kPutBack, kOther, kWorld };
  std::string name;
  Kind kind = kOther;
  std::function<bool(const State &)> applies;
  std::function<Outcome(State &, const std::string &root)> take;
  // The game it acts on in a state (an index into its games), or -1.
  std::function<int(const State &)> game = [](const State &) { return -1; };
  // For a put-back: whether, in this state, it is the one the read-me
  // tells for its game.
  std::function<bool(const State &)> readMeWay = [](const State &) { return false; };
  // Whether it is cut off halfway: then its status tells nothing, and what
  // it printed is no message to the player.
  bool cutOff = false;
};

// Explores every state that the acts reach from a first one, breadth first,
// each once, a level at a time, each act taken in a world's folder of its
// own; what fails is said with the acts that led to it, and ends the
// exploration with the level it was found in: the shortest ways to fail.
class Explorer {
 public:
  Explorer(const std::vector<std::string> &roots, const std::set<std::string> &leftOut,
           Contents &contents, std::vector<Act> acts)
      : contents_(contents), acts_(std::move(acts)) {
    for (const std::string &root : roots) worlds_.emplace_back(root, leftOut, contents);
  }

  void explore(const std::string &platform, State first) {
    first.files = worlds_[0].read();
    std::vector<std::pair<State, std::string>> level{{first, ""}};
    std::set<std::string> seen{keyOf(first)};
    std::size_t taken = 0;
    std::size_t depth = 0;
    for (; !level.empty(); ++depth) {
      struct Task {
        std::size_t state;
        const Act *act;
        State next;
        int game = -1;
        Outcome outcome;
        std::vector<std::string> failures;
      };
      std::vector<Task> tasks;
      for (std::size_t s = 0; s < level.size(); ++s) {
        for (const Act &act : acts_) {
          if (act.applies(level[s].first)) tasks.push_back({s, &act, {}, -1, {}, {}});
        }
      }
      std::atomic<std::size_t> nextTask{0};
      std::vector<std::thread> workers;
      for (World &world : worlds_) {
        workers.emplace_back([&] {
          for (std::size_t t; (t = nextTask++) < tasks.size();) take(tasks[t], level, world);
        });
      }
      for (std::thread &worker : workers) worker.join();
      taken += tasks.size();

      std::vector<std::pair<State, std::string>> deeper;
      std::size_t t = 0;
      for (std::size_t s = 0; s < level.size(); ++s) {
        const auto &[state, path] = level[s];
        for (; t < tasks.size() && tasks[t].state == s; ++t) {
          Task &task = tasks[t];
          const std::string sequence = (path.empty() ? "" : path + "; ") + task.act->name;
          for (const std::string &failure : task.failures) fail(sequence, failure);
          if (seen.insert(keyOf(task.next)).second) deeper.emplace_back(task.next, sequence);
        }
      }
      level = failures_ == 0 ? std::move(deeper) : decltype(deeper)();
    }
    std::cout << platform << ": " << seen.size() << " states, " << taken
              << " acts taken, the longest way to a state " << depth - 1 << " acts, "
              << failures_ << " failed\n";
    EXPECT_EQ(failures_, 0U) << "of " << taken << " acts taken";
  }

 private:
  template <typename Task>
  void take(Task &task, const std::vector<std::pair<State, std::string>> &level, World &world) {
    const State &state = level[task.state].first;
    try {
      world.make(state.files);
      task.next = state;
      task.game = task.act->game(state);
      task.outcome = task.act->take(task.next, world.root());
      task.next.files = world.read();
      followRenames(task.next);
      if (!task.outcome.wrong.empty()) task.failures.push_back(task.outcome.wrong);
      check(*task.act, state, task.game, task.outcome, task.next, task.failures);
    } catch (const std::exception &error) {
      task.failures.push_back(std::string("the test could not take the act: ") + error.what());
    }
  }

  // A game whose file is gone has it again where its folder holds a file
  // of its name in other capitals, as Wine finds it.
  static void followRenames(State &state) {
    for (Game &game : state.games) {
      if (state.at(game.file) != nullptr) continue;
      const fs::path folder = fs::path(game.file).parent_path();
      for (const auto &[path, entry] : state.files) {
        std::string name = fs::path(path).filename().string();
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        if (entry.kind == 'f' && fs::path(path).parent_path() == folder && name == "HOCKEY.EXE") {
          game.file = path;
        }
      }
    }
  }

  // The state's files by the names of their contents, its games and what
  // happened: what tells states apart.
  std::string keyOf(const State &state) const {
    std::string key;
    for (const auto &[path, entry] : state.files) {
      key += path + " " + entry.kind + " " + std::to_string(entry.mode) + " " +
             std::to_string(entry.owner) + " " +
             (entry.kind == 'f' ? contents_.nameOf(entry.content) : entry.target) + "\n";
    }
    for (const Game &game : state.games) {
      key += game.file + " " + game.own + (game.lost ? " lost" : "") + "\n";
    }
    for (const std::string &event : state.happened) key += event + "\n";
    return key;
  }

  // Whether a file in the game's folder holds its own bytes.
  bool ownOnDrive(const State &state, std::size_t game) const {
    const int own = contents_.named(state.games[game].own);
    for (const auto &[path, entry] : state.files) {
      if (entry.kind == 'f' && entry.content == own &&
          fs::path(path).parent_path() == state.folderOf(game)) {
        return true;
      }
    }
    return false;
  }

  bool holdsOwn(const State &state, std::size_t game) const {
    const Entry *file = state.at(state.games[game].file);
    return file != nullptr && file->kind == 'f' &&
           file->content == contents_.named(state.games[game].own);
  }

  // What the game's file holds, by name, or "gone".
  std::string shown(const State &state, std::size_t game) const {
    const Entry *file = state.at(state.games[game].file);
    return file == nullptr ? "gone" : contents_.nameOf(file->content);
  }

  void check(const Act &act, const State &before, int acted, const Outcome &outcome,
             State &after, std::vector<std::string> &failures) const {
    for (std::size_t g = 0; g < after.games.size(); ++g) {
      Game &game = after.games[g];
      if (game.lost || ownOnDrive(after, g)) continue;
      if (act.kind == Act::kWorld) {
        game.lost = true;
      } else {
        failures.push_back("the bytes of " + game.own + " are on the drive no more: " +
                           outcome.said);
      }
    }
    if (acted < 0) return;
    const std::size_t g = static_cast<std::size_t>(acted);
    const Game &game = after.games[g];
    const Entry *was = before.at(before.games[g].file);
    const Entry *is = after.at(game.file);
    const bool unchanged =
        was == nullptr ? is == nullptr : is != nullptr && is->content == was->content;
    if (act.kind == Act::kKeep && !unchanged) {
      failures.push_back("keeping a copy made " + game.file + " " + shown(after, g));
    }
    if (act.kind == Act::kKeep && outcome.status == 0 && !act.cutOff) {
      bool kept = false;
      for (const auto &[path, entry] : after.files) {
        kept = kept || (path != game.file && entry.kind == 'f' && is != nullptr &&
                        fs::path(path).parent_path() == after.folderOf(g) &&
                        contents_.alike(entry.content, is->content));
      }
      if (!kept) {
        failures.push_back("keeping ended well, and no copy of " + game.file +
                           " is kept: " + outcome.said);
      }
    }
    if (act.kind == Act::kPutBack && !game.lost) {
      if (act.readMeWay(before) && !holdsOwn(after, g)) {
        failures.push_back("putting back as the read-me tells made " + game.file + " " +
                           shown(after, g) + ", not its " + game.own + ": " + outcome.said);
      }
      if (!unchanged && !holdsOwn(after, g)) {
        failures.push_back("putting back made " + game.file + " " + shown(after, g) +
                           ", neither its " + game.own + " nor as it was: " + outcome.said);
      }
      if (outcome.status == 0 && !act.cutOff && !holdsOwn(after, g)) {
        failures.push_back("putting back ended well, and " + game.file + " is " +
                           shown(after, g) + ", not its " + game.own + ": " + outcome.said);
      }
    }
  }

  void fail(const std::string &sequence, const std::string &what) {
    if (++failures_ <= 20) {
      ADD_FAILURE() << "after " << (sequence.empty() ? "nothing" : sequence) << ":\n  " << what;
    }
  }

  std::vector<World> worlds_;
  Contents &contents_;
  std::vector<Act> acts_;
  std::size_t failures_ = 0;
};

// How many worlds the acts are taken in at once.
std::size_t worlds() { return std::max(2U, std::min(16U, std::thread::hardware_concurrency())); }

// How an act is taken: by whom, and on what drive.
enum class Taken { kAsPlayer, kWithSudo, kOnAFullDrive, kCutOffHalfway };

ToolOptions optionsFor(Taken taken) {
  ToolOptions options;
  options.unprivileged = taken != Taken::kWithSudo;
  if (taken == Taken::kOnAFullDrive || taken == Taken::kCutOffHalfway) {
    options.fileSizeLimit = kRealSize / 2;
    options.killedAtFileSizeLimit = taken == Taken::kCutOffHalfway;
  }
  return options;
}

const char *describe(Taken taken) {
  switch (taken) {
    case Taken::kAsPlayer: return "";
    case Taken::kWithSudo: return " with sudo";
    case Taken::kOnAFullDrive: return " on a full drive";
    case Taken::kCutOffHalfway: return ", cut off halfway";
  }
  return "";
}

Outcome outcomeOf(const RunningTool &tool) {
  return {tool.exitStatus,
          "status " + std::to_string(tool.exitStatus) + ", said " + tool.stdoutText + tool.stderrText,
          ""};
}

// Another version of the game's file, of the same size: the stand-in with
// its byte at `at` changed.
Bytes anotherVersion(std::size_t at) {
  Bytes bytes = makeStandIn(kRealSize);
  bytes[at] ^= 0xFF;
  return bytes;
}

const uid_t kPlayer = 65534;  // the user nobody, as root

// As root, gives `path` to the player.
void toPlayer(const std::string &path) {
  if (geteuid() == 0 && lchown(path.c_str(), kPlayer, kPlayer) != 0) {
    throw std::runtime_error("cannot give " + path + " to the player");
  }
}

// The Linux read-me's commands, typed as a player types them in a
// terminal, in homes of the test's own where the archive is unpacked in
// Downloads, for a game in the home and, once the world brings it, one on
// a stick.
class LinuxCopySteps : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t w = 0; w < worlds(); ++w) {
      folders_.push_back(makeFolder());
      const std::string home = folders_.back() + "/deck";
      homes_.push_back(home);
      const std::string unpacked = home + "/Downloads/" + PERIODPATCH_LINUX_RELEASE_NAME;
      fs::create_directories(unpacked);
      // Copies, not links: the user nobody may not reach the build folder.
      for (const auto &[from, to] :
           std::vector<std::pair<std::string, std::string>>{{toolPath(), "periodpatch"},
                                                            {PERIODPATCH_COPIES_SH, "keep-copy"},
                                                            {PERIODPATCH_COPIES_SH, "put-back"}}) {
        fs::copy_file(from, unpacked + "/" + to);
        fs::permissions(unpacked + "/" + to, fs::perms(0755));
      }
      for (const std::string &below : {std::string(), "/Downloads"s, "/Downloads/"s +
                                                                          PERIODPATCH_LINUX_RELEASE_NAME}) {
        toPlayer(home + below);
      }
      for (const auto &entry : fs::directory_iterator(unpacked)) toPlayer(entry.path());
    }
    const std::string readMe = readText(PERIODPATCH_LINUX_README);
    const std::string copySection = section(readMe, "Keep a copy");
    const std::vector<std::string> copySteps = commandBlocks(copySection);
    ASSERT_GE(copySteps.size(), 2U) << "Keep a copy gives no commands to keep and to put back";
    keep_ = copySteps.front();
    putBack_ = copySteps.back();
    advice_.assign(copySteps.begin() + 1, copySteps.end() - 1);
    sudo_ = copySection.find("sudo") != std::string::npos;
    for (const std::string &block : commandBlocks(readMe)) {
      if (block.rfind("~/Downloads/", 0) == 0 && block.find("/periodpatch\n") != std::string::npos) {
        run_ = block;
      }
    }
    find_ = commandBlock(readMe, "find ");
    link_ = commandBlock(readMe, "mkdir -p ~/periodpatch-link");
    for (const auto &[what, command] :
         std::vector<std::pair<std::string, std::string>>{{"run periodpatch", run_},
                                                          {"find the game", find_},
                                                          {"make the link", link_}}) {
      ASSERT_FALSE(command.empty()) << PERIODPATCH_LINUX_README << " gives no command to " << what;
    }
  }

  void TearDown() override {
    for (const std::string &folder : folders_) removeAll(folder);
  }

  // Runs a command of the read-me in the folder `where`, below the home
  // `home`, typing an answer, as a player who answers too soon; as root,
  // where it says "sudo", again with sudo, as the read-me tells.
  Outcome type(const std::string &command, const std::string &home, const std::string &where,
               Taken taken) const {
    Outcome outcome = outcomeOf(typed(command, home, where, taken));
    if (outcome.status != 0 && geteuid() == 0 && sudo_ &&
        outcome.said.find("sudo") != std::string::npos) {
      outcome = outcomeOf(typed(command, home, where, Taken::kWithSudo));
    }
    return outcome;
  }

  static RunningTool typed(const std::string &command, const std::string &home,
                           const std::string &where, Taken taken) {
    ToolOptions options = optionsFor(taken);
    options.environment.push_back("HOME=" + home);
    return runCommand(home + "/" + where, {"/bin/sh", "-c", command}, "7\n\n", options);
  }

  // Keeps a copy, as the read-me tells, and where that fails, follows its
  // advice for a message, then keeps again.
  Outcome keep(const std::string &home, const std::string &where, Taken taken) const {
    Outcome outcome = type(keep_, home, where, taken);
    if (outcome.status != 0 && !advice_.empty()) {
      for (const std::string &advice : advice_) type(advice, home, where, taken);
      outcome = type(keep_, home, where, taken);
    }
    return outcome;
  }

  // Runs periodpatch once a copy is kept; where periodpatch cannot open
  // HOCKEY.EXE, as root, again with sudo, as the read-me tells for a file
  // of another user.
  Outcome run(const std::string &home, const std::string &where) const {
    Outcome outcome = keep(home, where, Taken::kAsPlayer);
    if (outcome.status != 0) return outcome;
    outcome = type(run_, home, where, Taken::kAsPlayer);
    if (geteuid() == 0 && (outcome.said.find(line::kCannotOpenForReading) != std::string::npos ||
                           outcome.said.find(line::kCannotOpenForWriting) != std::string::npos)) {
      outcome = type(run_, home, where, Taken::kWithSudo);
    }
    return outcome;
  }

  // Makes the read-me's link to `file`, as its find lists it, put between
  // the quotes of the example; find must list the games' files and nothing
  // else.
  Outcome makeLink(const State &state, const std::string &home, const std::string &file) const {
    const RunningTool found = typed(find_, home, "", Taken::kAsPlayer);
    std::set<std::string> listed;
    for (const std::string &line : outputLines(found)) {
      if (line.rfind(home + "/", 0) == 0) listed.insert(line.substr(home.size() + 1));
    }
    std::set<std::string> games;
    for (const Game &game : state.games) {
      if (state.at(game.file) != nullptr) games.insert(game.file);
    }
    if (listed != games) {
      return {1, "", "find lists other files than the games': " + found.stdoutText};
    }
    std::smatch quoted;
    if (!std::regex_search(link_, quoted, std::regex(R"('[^']*'|"[^"]*")"))) {
      return {1, "", "no path between quotes in " + link_};
    }
    const char quote = quoted.str()[0];
    std::string path = home + "/" + file;
    if (quote == '"') path = std::regex_replace(path, std::regex(R"([$`"\\])"), "\\$&");
    if (quote == '\'' && path.find('\'') != std::string::npos) {
      return {1, "", "a path with ' cannot go between the single quotes of " + link_};
    }
    return type(quoted.prefix().str() + quote + path + quote + quoted.suffix().str(), home, "",
                Taken::kAsPlayer);
  }

  std::vector<std::string> folders_;
  std::vector<std::string> homes_;
  std::string keep_, putBack_, run_, find_, link_;
  std::vector<std::string> advice_;
  bool sudo_ = false;
};

TEST_F(LinuxCopySteps, KeepTheGamesOwnBytesInEveryOrder) {
  Contents contents;
  const Bytes original = makeStandIn(kRealSize);
  const Bytes update = anotherVersion(1000);
  const Bytes second = anotherVersion(2000);
  contents.name("O", original);
  contents.name("U", update);
  contents.name("V", second);
  const std::string link = "periodpatch-link";
  const std::string linked = link + "/HOCKEY.EXE";

  const auto linkedGame = [=](const State &state) {
    const Entry *entry = state.at(linked);
    for (std::size_t game = 0; entry != nullptr && game < state.games.size(); ++game) {
      if (entry->target == "~/" + state.games[game].file) return static_cast<int>(game);
    }
    return -1;
  };
  const auto inCapitals = [](const State &state) {
    return fs::path(state.games[0].file).filename() == "HOCKEY.EXE";
  };

  std::vector<Act> acts;
  // The read-me's acts, in the game's folder or in the link's.
  for (const bool inLink : {false, true}) {
    const std::string there = inLink ? " in ~/periodpatch-link" : " in the game's folder";
    const auto where = [=](const State &state) { return inLink ? link : state.folderOf(0); };
    const auto applies = [=](const State &state) { return !inLink || state.at(link) != nullptr; };
    const auto game = [=](const State &state) { return inLink ? linkedGame(state) : 0; };
    std::vector<Taken> takings = {Taken::kAsPlayer};
    if (!inLink) takings.push_back(Taken::kCutOffHalfway);
    for (const Taken taken : takings) {
      const bool plain = taken == Taken::kAsPlayer;
      acts.push_back({"keep" + there + describe(taken), Act::kKeep, applies,
                      [=](State &state, const std::string &home) {
                        return keep(home, where(state), taken);
                      },
                      game});
      acts.back().cutOff = !plain;
      if (plain) {
        acts.push_back({"run periodpatch with 7" + there, Act::kOther, applies,
                        [=](State &state, const std::string &home) {
                          return run(home, where(state));
                        },
                        game});
      }
      Act putBack{"put back" + there + describe(taken), Act::kPutBack, applies,
                  [=](State &state, const std::string &home) {
                    return type(putBack_, home, where(state), taken);
                  },
                  game};
      putBack.cutOff = !plain;
      if (plain) {
        // In the game's folder where its file is HOCKEY.EXE, else through
        // the link to it.
        putBack.readMeWay = [=](const State &state) {
          return game(state) >= 0 && (inLink || inCapitals(state));
        };
      }
      acts.push_back(putBack);
    }
  }
  // The same, in the game's folder, where it is root's, or the game's file
  // is root's alone, while the act is taken: as the player, and where that
  // says it may not, as the read-me tells, with sudo.
  if (geteuid() == 0 && sudo_) {
    for (const bool fileLocked : {false, true}) {
      const std::string whose =
          fileLocked ? ", the game's file root's alone" : ", the game's folder root's";
      const auto locking = [=](const std::function<Outcome(const State &, const std::string &)> &step) {
        return [=](State &state, const std::string &home) {
          const std::string locked =
              home + "/" + (fileLocked ? state.games[0].file : state.folderOf(0));
          struct stat before {};
          const bool there = lstat(locked.c_str(), &before) == 0;
          if (there && (chown(locked.c_str(), 0, 0) != 0 ||
                        (fileLocked && chmod(locked.c_str(), 0600) != 0))) {
            throw std::runtime_error("cannot give " + locked + " to root");
          }
          const Outcome outcome = step(state, home);
          struct stat after {};
          if (there && lstat(locked.c_str(), &after) == 0 && after.st_ino == before.st_ino &&
              (lchown(locked.c_str(), before.st_uid, before.st_gid) != 0 ||
               chmod(locked.c_str(), before.st_mode & 07777) != 0)) {
            throw std::runtime_error("cannot give " + locked + " back to the player");
          }
          return outcome;
        };
      };
      const auto game = [](const State &) { return 0; };
      const auto always = [](const State &) { return true; };
      acts.push_back({"keep" + whose, Act::kKeep, always,
                      locking([=](const State &state, const std::string &home) {
                        return keep(home, state.folderOf(0), Taken::kAsPlayer);
                      }),
                      game});
      acts.push_back({"run periodpatch with 7" + whose, Act::kOther, always,
                      locking([=](const State &state, const std::string &home) {
                        return run(home, state.folderOf(0));
                      }),
                      game});
      Act putBack{"put back" + whose, Act::kPutBack, always,
                  locking([=](const State &state, const std::string &home) {
                    return type(putBack_, home, state.folderOf(0), Taken::kAsPlayer);
                  }),
                  game};
      putBack.readMeWay = inCapitals;
      acts.push_back(putBack);
    }
  }
  // The link, for a game whose file has other capitals.
  for (std::size_t g = 0; g < 2; ++g) {
    acts.push_back({"make the link to game " + std::to_string(g + 1), Act::kOther,
                    [=](const State &state) {
                      return g < state.games.size() && state.at(state.games[g].file) != nullptr &&
                             fs::path(state.games[g].file).filename() != "HOCKEY.EXE";
                    },
                    [=](State &state, const std::string &home) {
                      return makeLink(state, home, state.games[g].file);
                    }});
  }

  // The world's acts, on the first game.
  const auto once = [](const std::string &event) {
    return [=](const State &state) { return state.happened.count(event) == 0; };
  };
  const auto hasFile = [](const State &state) { return state.at(state.games[0].file) != nullptr; };
  acts.push_back({"the game's file removed", Act::kWorld, hasFile,
                  [](State &state, const std::string &home) {
                    fs::remove(home + "/" + state.games[0].file);
                    return Outcome{};
                  }});
  acts.push_back({"the game's file renamed Hockey.exe", Act::kWorld,
                  [=](const State &state) { return inCapitals(state) && hasFile(state); },
                  [](State &state, const std::string &home) {
                    const std::string renamed = state.folderOf(0) + "/Hockey.exe";
                    fs::rename(home + "/" + state.games[0].file, home + "/" + renamed);
                    state.games[0].file = renamed;
                    return Outcome{};
                  }});
  acts.push_back({"the game updated", Act::kWorld, once("updated"),
                  [=](State &state, const std::string &home) {
                    state.happened.insert("updated");
                    const std::string file = home + "/" + state.games[0].file;
                    removeAll(file);
                    writeFile(file, update);
                    toPlayer(file);
                    state.games[0].own = "U";
                    state.games[0].lost = false;
                    return Outcome{};
                  }});
  acts.push_back({"the stick mounted elsewhere", Act::kWorld,
                  [=](const State &state) { return state.games.size() > 1 && once("moved")(state); },
                  [](State &state, const std::string &home) {
                    state.happened.insert("moved");
                    fs::rename(home + "/media/Mike's stick", home + "/media/Mike's stick1");
                    state.games[1].file = "media/Mike's stick1/SKATRO/hockey.exe";
                    return Outcome{};
                  }});
  acts.push_back({"a second game on a stick", Act::kWorld, once("second game"),
                  [=](State &state, const std::string &home) {
                    state.happened.insert("second game");
                    const std::string folder = "media/Mike's stick/SKATRO";
                    fs::create_directories(home + "/" + folder);
                    writeFile(home + "/" + folder + "/hockey.exe", second);
                    for (const std::string &below :
                         {"media"s, "media/Mike's stick"s, folder, folder + "/hockey.exe"}) {
                      toPlayer(home + "/" + below);
                    }
                    state.games.push_back({folder + "/hockey.exe", "V", false});
                    return Outcome{};
                  }});
  State first;
  first.games.push_back({"Games/SKATRO/HOCKEY.EXE", "O", false});
  const std::string home = homes_[0];
  fs::create_directories(home + "/Games/SKATRO");
  writeFile(home + "/" + first.games[0].file, original);
  for (const std::string &below : {"Games"s, "Games/SKATRO"s, first.games[0].file}) {
    toPlayer(home + "/" + below);
  }
  Explorer(homes_, {"Downloads"}, contents, acts).explore("Linux", first);
}

// The stand-in of Windows' fc, from the command line's --fc.
std::string fcPath() {
  const char *path = std::getenv("PERIODPATCH_FC");
  if (path == nullptr) throw std::runtime_error("no stand-in of fc to run: give --fc PATH");
  return path;
}

// The Windows read-me's scripts, started in the game's folder as a player
// starts them there, under Wine's cmd, in folders of the test's own that
// hold the scripts, periodpatch.exe and, since Wine's fc compares
// nothing, a stand-in that compares as Windows' fc /b does, where cmd looks
// for it first.
class WindowsCopySteps : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string copySection = section(readText(PERIODPATCH_README), "Keep a copy");
    std::vector<std::string> scripts;
    const std::regex named(R"(\b[A-Za-z-]+\.cmd\b)");
    for (std::sregex_iterator it(copySection.begin(), copySection.end(), named), end; it != end;
         ++it) {
      scripts.push_back(it->str());
    }
    ASSERT_GE(scripts.size(), 2U) << "Keep a copy names no scripts to keep and to put back";
    keep_ = scripts.front();
    putBack_ = scripts.back();
    administrator_ = copySection.find("administrator") != std::string::npos;
    for (std::size_t w = 0; w < worlds(); ++w) {
      folders_.push_back(makeFolder());
      const std::string &folder = folders_.back();
      for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
               {PERIODPATCH_COPIES_CMD, keep_},
               {PERIODPATCH_COPIES_CMD, putBack_},
               {toolPath(), "periodpatch.exe"},
               {fcPath(), "fc.exe"}}) {
        fs::copy_file(from, folder + "/" + to, fs::copy_options::overwrite_existing);
        fs::permissions(folder + "/" + to, fs::perms(0755));
        toPlayer(folder + "/" + to);
      }
      toPlayer(folder);
    }
    leftOut_ = {keep_, putBack_, "periodpatch.exe", "fc.exe"};
  }

  void TearDown() override {
    for (const std::string &folder : folders_) removeAll(folder);
  }

  // Starts `script` in the game's folder, the world's, and presses a key
  // when it waits; as root, where Windows denied it access, again as
  // administrator.
  Outcome start(const std::string &script, const std::string &folder, Taken taken) const {
    ToolOptions options = optionsFor(taken);
    const auto started = [&] {
      return outcomeOf(runCommand(folder, underWine({"cmd", "/c", script}), "\n", options));
    };
    Outcome outcome = started();
    if (outcome.status != 0 && geteuid() == 0 && administrator_ &&
        outcome.said.find("Access denied") != std::string::npos) {
      options.unprivileged = false;
      outcome = started();
    }
    return outcome;
  }

  // Starts periodpatch.exe once a copy is kept, typing 7; as root, where it
  // cannot open HOCKEY.EXE for writing, again as administrator.
  Outcome run(const std::string &folder) const {
    Outcome outcome = start(keep_, folder, Taken::kAsPlayer);
    if (outcome.status != 0) return outcome;
    ToolOptions options = optionsFor(Taken::kAsPlayer);
    outcome = outcomeOf(runTool(folder, "7\n\n", options));
    if (geteuid() == 0 && administrator_ &&
        outcome.said.find(line::kCannotOpenForWriting) != std::string::npos) {
      options.unprivileged = false;
      outcome = outcomeOf(runTool(folder, "7\n\n", options));
    }
    return outcome;
  }

  std::vector<std::string> folders_;
  std::set<std::string> leftOut_;
  std::string keep_, putBack_;
  bool administrator_ = false;
};

TEST_F(WindowsCopySteps, KeepTheGamesOwnBytesInEveryOrder) {
  Contents contents;
  const Bytes original = makeStandIn(kRealSize);
  const Bytes update = anotherVersion(1000);
  contents.name("O", original);
  contents.name("U", update);
  const std::string file = "HOCKEY.EXE";
  const auto game = [](const State &) { return 0; };
  const auto always = [](const State &) { return true; };
  const auto hasFile = [=](const State &state) { return state.at(file) != nullptr; };

  std::vector<Act> acts;
  for (const Taken taken : {Taken::kAsPlayer, Taken::kOnAFullDrive, Taken::kCutOffHalfway}) {
    acts.push_back({"keep" + std::string(describe(taken)), Act::kKeep, always,
                    [=](State &, const std::string &folder) { return start(keep_, folder, taken); },
                    game});
    acts.back().cutOff = taken == Taken::kCutOffHalfway;
    Act putBack{"put back" + std::string(describe(taken)), Act::kPutBack, always,
                [=](State &, const std::string &folder) { return start(putBack_, folder, taken); },
                game};
    putBack.cutOff = taken == Taken::kCutOffHalfway;
    if (taken == Taken::kAsPlayer) putBack.readMeWay = always;
    acts.push_back(putBack);
  }
  acts.push_back({"run periodpatch.exe with 7", Act::kOther, always,
                  [=](State &, const std::string &folder) { return run(folder); }, game});
  // In a folder the player may not write, such as one in Program Files,
  // while the act is taken.
  if (geteuid() == 0 && administrator_) {
    const auto locked = [](const std::function<Outcome(const std::string &)> &step) {
      return [=](State &, const std::string &folder) {
        if (chown(folder.c_str(), 0, 0) != 0) throw std::runtime_error("cannot give the folder to root");
        const Outcome outcome = step(folder);
        toPlayer(folder);
        return outcome;
      };
    };
    const std::string there = " where the player may not write";
    acts.push_back({"keep" + there, Act::kKeep, always,
                    locked([=](const std::string &folder) {
                      return start(keep_, folder, Taken::kAsPlayer);
                    }),
                    game});
    acts.push_back({"run periodpatch.exe with 7" + there, Act::kOther, always,
                    locked([=](const std::string &folder) { return run(folder); }), game});
    Act putBack{"put back" + there, Act::kPutBack, always,
                locked([=](const std::string &folder) {
                  return start(putBack_, folder, Taken::kAsPlayer);
                }),
                game};
    putBack.readMeWay = always;
    acts.push_back(putBack);
  }
  // HOCKEY.EXE read-only while the copy is put back: where that says so,
  // Read-only is cleared in its Properties, as the read-me tells, and the
  // copy put back again.
  Act readOnlyPutBack{"put back, HOCKEY.EXE read-only", Act::kPutBack, hasFile,
                      [=](State &, const std::string &folder) {
                        const std::string path = folder + "/" + file;
                        struct stat before {};
                        if (stat(path.c_str(), &before) != 0 || chmod(path.c_str(), 0444) != 0) {
                          throw std::runtime_error("cannot make HOCKEY.EXE read-only");
                        }
                        Outcome outcome = start(putBack_, folder, Taken::kAsPlayer);
                        if (outcome.said.find("Read-only") != std::string::npos) {
                          chmod(path.c_str(), before.st_mode & 07777);
                          outcome = start(putBack_, folder, Taken::kAsPlayer);
                        } else if (chmod(path.c_str(), before.st_mode & 07777) != 0) {
                          throw std::runtime_error("cannot clear Read-only");
                        }
                        return outcome;
                      },
                      game};
  readOnlyPutBack.readMeWay = always;
  acts.push_back(readOnlyPutBack);
  acts.push_back({"HOCKEY.EXE removed", Act::kWorld, hasFile,
                  [=](State &, const std::string &folder) {
                    fs::remove(folder + "/" + file);
                    return Outcome{};
                  }});
  acts.push_back({"the game updated", Act::kWorld,
                  [](const State &state) { return state.happened.count("updated") == 0; },
                  [=](State &state, const std::string &folder) {
                    state.happened.insert("updated");
                    removeAll(folder + "/" + file);
                    writeFile(folder + "/" + file, update);
                    chmod((folder + "/" + file).c_str(), 0755);
                    toPlayer(folder + "/" + file);
                    state.games[0].own = "U";
                    state.games[0].lost = false;
                    return Outcome{};
                  }});

  State first;
  first.games.push_back({file, "O", false});
  // Wine makes a copy of a program that anyone may run.
  writeFile(folders_[0] + "/" + file, original);
  chmod((folders_[0] + "/" + file).c_str(), 0755);
  toPlayer(folders_[0] + "/" + file);
  Explorer(folders_, leftOut_, contents, acts).explore("Windows", first);
}

}  // namespace
