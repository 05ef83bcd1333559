#include "sound_server.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/posix/alsa_library.h"

extern char** environ;

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Without a stream already running, the null sink holds each new stream back
// by up to two seconds.
constexpr auto kKeepAliveSettle = 2500ms;
constexpr auto kDaemonStartLimit = 10s;
constexpr auto kExitLimit = 5s;

// Starts `argv` with `environment` added to ours, its output going to `log`.
// The child is told to end when this process does, even if it dies without
// running its destructors (a sanitizer stopping it, a crash).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::filesystem::path& log) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
  env.push_back(nullptr);  // the first of two entries of a name wins
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid == 0) {  // only async-signal-safe calls from here to exec
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent is already gone
    dup2(input, 0);
    dup2(output, 1);
    dup2(output, 2);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  close(input);
  close(output);
  return pid;
}

// Asks `pid` to end, insists if it does not, and reaps it.
void Terminate(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kExitLimit;
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid = -1;
}

// True once `pid` has ended; it is then reaped and forgotten.
bool Exited(pid_t& pid) {
  if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) return false;
  pid = -1;
  return true;
}

// ALSA's plugins live in an alsa-lib folder of the library folder, which
// Debian splits by architecture.
bool HavePulsePlugin() {
  std::vector<std::filesystem::path> folders = {"/usr/lib/alsa-lib", "/usr/lib64/alsa-lib"};
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", ignored)) {
    folders.push_back(entry.path() / "alsa-lib");
  }
  for (const auto& folder : folders) {
    if (std::filesystem::exists(folder / "libasound_module_pcm_pulse.so", ignored)) return true;
  }
  return false;
}

}  // namespace

void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

void ExpectReceived(const Bytes& captured, const Bytes& expected, const Format& format) {
  ASSERT_GE(captured.size(), expected.size());
  EXPECT_TRUE(captured.compare(0, expected.size(), expected) == 0) << "the samples differ, or came twice";
  const Bytes padding = captured.substr(expected.size());
  EXPECT_LT(padding.size(), format.BytesPerSecond() / 10);
  EXPECT_EQ(std::count(padding.begin(), padding.end(), format.Silence()),
            static_cast<std::ptrdiff_t>(padding.size()));
}

std::string SoundServer::MissingPieces() {
  std::string missing;
  for (const char* tool : {"pulseaudio", "pacat", "pactl"}) {
    if (!HaveTool(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  if (!HavePulsePlugin()) missing += std::string(missing.empty() ? "" : ", ") + "ALSA's pulse plugin";
  if (platform::SystemAlsaLibrary() == nullptr) missing += std::string(missing.empty() ? "" : ", ") + "libasound.so.2";
  if (missing.empty()) return missing;
  return "no " + missing + " (Debian: pulseaudio, pulseaudio-utils, libasound2, libasound2-plugins)";
}

SoundServer::~SoundServer() {
  Stop();
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool SoundServer::Start() {
  // Under /tmp: the daemon's socket path must stay short.
  std::string templ = (std::filesystem::temp_directory_path() / "corvane-sound-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) return false;
  dir_ = templ;
  const auto runtime = dir_ / "runtime";
  const auto home = dir_ / "home";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(home);
  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.string(),
                                                "HOME=" + home.string()};
  const auto log = dir_ / "server.log";

  daemon_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--load=module-native-protocol-unix",
                   "--load=module-null-sink sink_name=nullsink"},
                  environment, log);
  socket_ = runtime / "pulse" / "native";
  const auto& socket = socket_;
  const auto deadline = std::chrono::steady_clock::now() + kDaemonStartLimit;
  while (!std::filesystem::exists(socket)) {
    if (Exited(daemon_) || std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  keepAlive_ = Spawn({"pacat", "--playback", "--raw", "--latency-msec=20", "/dev/zero"},
                     environment, log);
  std::this_thread::sleep_for(kKeepAliveSettle);
  if (Exited(keepAlive_)) return false;

  // One self-contained file: one that only adds to the system's would be
  // overridden by the pulse package's own default.
  const auto config = dir_ / "asound.conf";
  std::ofstream(config) << "pcm.!default {\n"
                        << "  type file\n"
                        << "  format raw\n"
                        << "  file \"" << (dir_ / "captured.raw").string() << "\"\n"
                        << "  slave.pcm {\n"
                        << "    type pulse\n"
                        << "    server \"unix:" << socket.string() << "\"\n"
                        << "  }\n"
                        << "}\n";
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  return true;
}

void SoundServer::Stop() {
  Terminate(keepAlive_);
  Terminate(daemon_);
}

bool SoundServer::SuspendSink() const {
  return Shell("pactl --server='unix:" + socket_.string() + "' suspend-sink nullsink 1");
}

Bytes SoundServer::Captured() const { return ReadAll(dir_ / "captured.raw"); }

std::string SoundServer::Log() const { return ReadAll(dir_ / "server.log"); }

}  // namespace corvane::test
