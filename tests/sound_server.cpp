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

// How long the server may take to come up and to answer: generous, since a
// loaded machine is slow and only a fault waits it out.
constexpr auto kServerLimit = 30s;
constexpr auto kExitLimit = 5s;
// A probe's sound, and how soon it plays out on a sink that takes new
// streams at once: far less than the two seconds an unsettled one holds it.
constexpr std::size_t kProbeBytes = 44100 * 4 / 20;  // 50 ms of the sink's format
constexpr auto kProbePlayedPromptly = 700ms;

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
// Debian splits by architecture. PipeWire's may come from a folder of the
// machine's own (CORVANE_PIPEWIRE_ALSA_PLUGIN), since its package conflicts
// with PulseAudio's.
std::filesystem::path AlsaPlugin(const std::string& name) {
  std::error_code ignored;
  if (const char* given = std::getenv("CORVANE_PIPEWIRE_ALSA_PLUGIN");
      given != nullptr && name == "pipewire" && std::filesystem::exists(given, ignored)) {
    return given;
  }
  std::vector<std::filesystem::path> folders = {"/usr/lib/alsa-lib", "/usr/lib64/alsa-lib"};
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", ignored)) {
    folders.push_back(entry.path() / "alsa-lib");
  }
  const std::string file = "libasound_module_pcm_" + name + ".so";
  for (const auto& folder : folders) {
    if (std::filesystem::exists(folder / file, ignored)) return folder / file;
  }
  return {};
}

// Waits for `path` to appear while `pid` runs.
bool AppearsWhileRunning(const std::filesystem::path& path, pid_t& pid) {
  const auto deadline = std::chrono::steady_clock::now() + kServerLimit;
  while (!std::filesystem::exists(path)) {
    if (Exited(pid) || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

void PrintTo(const Format& format, std::ostream* os) { *os << format.name; }

Bytes PastTheLead(const Bytes& captured, const Bytes& expected, const Format& format) {
  // Where the first sound came, less the silence `expected` starts with.
  const std::size_t heardFrom = captured.find_first_not_of(format.Silence());
  const std::size_t expectedFrom = expected.find_first_not_of(format.Silence());
  const std::size_t start = heardFrom != Bytes::npos && expectedFrom != Bytes::npos && heardFrom >= expectedFrom
                                ? heardFrom - expectedFrom
                                : 0;
  EXPECT_LT(start, format.BytesPerSecond() / 10) << "more silence before the samples than a lead";
  return captured.substr(start);
}

void ExpectReceived(const Bytes& received, const Bytes& expected, const Format& format) {
  const Bytes captured = PastTheLead(received, expected, format);
  ASSERT_GE(captured.size(), expected.size());
  EXPECT_TRUE(captured.compare(0, expected.size(), expected) == 0) << "the samples differ, or came twice";
  const Bytes padding = captured.substr(expected.size());
  EXPECT_LT(padding.size(), format.BytesPerSecond() / 10);
  EXPECT_EQ(std::count(padding.begin(), padding.end(), format.Silence()),
            static_cast<std::ptrdiff_t>(padding.size()));
}

SoundServer::Setup SoundServer::HeardSetupFromEnvironment() {
  const char* kind = std::getenv("CORVANE_SOUND_SERVER");
  return kind != nullptr && std::string(kind) == "pipewire" ? Setup::PipeWire : Setup::Idle;
}

std::string SoundServer::MissingPieces(Setup setup) {
  const bool pipewire = setup == Setup::PipeWire;
  std::string missing;
  const auto lacks = [&](const std::string& piece) {
    missing += (missing.empty() ? "" : ", ") + piece;
  };
  const std::vector<const char*> tools =
      pipewire ? std::vector<const char*>{"pipewire", "wireplumber", "pw-cli", "pw-record", "dbus-daemon"}
               : std::vector<const char*>{"pulseaudio", "pacat", "pactl", "parec"};
  for (const char* tool : tools) {
    if (!HaveTool(tool)) lacks(tool);
  }
  const std::string plugin = pipewire ? "pipewire" : "pulse";
  if (AlsaPlugin(plugin).empty()) lacks("ALSA's " + plugin + " plugin");
  if (platform::SystemAlsaLibrary() == nullptr) lacks("libasound.so.2");
  if (missing.empty()) return missing;
  return "no " + missing +
         (pipewire ? " (Debian: pipewire, pipewire-bin, wireplumber, dbus, and pipewire-alsa's plugin)"
                   : " (Debian: pulseaudio, pulseaudio-utils, libasound2, libasound2-plugins)");
}

SoundServer::~SoundServer() {
  Thaw();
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
  environment_ = {"XDG_RUNTIME_DIR=" + runtime.string(), "PIPEWIRE_RUNTIME_DIR=" + runtime.string(),
                  "HOME=" + home.string(),
                  "XDG_CONFIG_HOME=" + (home / ".config").string(),
                  "XDG_STATE_HOME=" + (home / ".state").string()};
  return setup_ == Setup::PipeWire ? StartPipeWire() : StartPulse();
}

bool SoundServer::StartPulse() {
  const auto log = dir_ / "server.log";
  // No shared memory with the clients: PulseAudio 16 sometimes aborts on its
  // memfd blocks in a container, and the samples cross the socket all the same.
  std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                   "--use-pid-file=no", "--disable-shm=yes",
                                   "--load=module-native-protocol-unix",
                                   "--load=module-null-sink sink_name=nullsink"};
  // Idle for a second suspends the sink, as desktops do after five.
  if (setup_ == Setup::Idle) argv.push_back("--load=module-suspend-on-idle timeout=1");
  daemon_ = Spawn(argv, environment_, log);
  socket_ = dir_ / "runtime" / "pulse" / "native";
  if (!AppearsWhileRunning(socket_, daemon_)) return false;
  environment_.push_back("PULSE_SERVER=unix:" + socket_.string());
  if (!Answers()) return false;

  const auto config = dir_ / "asound.conf";
  const std::string pulse = "type pulse\n    server \"unix:" + socket_.string() + "\"\n";
  if (setup_ != Setup::Captured) {
    std::ofstream(config) << "pcm.!default {\n    " << pulse << "}\n";
  } else {
    keepAlive_ = Spawn({"pacat", "--playback", "--raw", "--latency-msec=20", "/dev/zero"},
                       environment_, log);
    if (!Settled()) return false;
    // One self-contained file: one that only adds to the system's would be
    // overridden by the pulse package's own default.
    std::ofstream(config) << "pcm.!default {\n"
                          << "  type file\n"
                          << "  format raw\n"
                          << "  file \"" << (dir_ / "captured.raw").string() << "\"\n"
                          << "  slave.pcm {\n    " << pulse << "  }\n"
                          << "}\n";
  }
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  return true;
}

// PipeWire and its session manager on a session bus of their own, a null
// sink that outlives the tool that made it, and ALSA's pipewire plugin
// pointed at that sink.
bool SoundServer::StartPipeWire() {
  const auto log = dir_ / "server.log";
  const auto bus = dir_ / "bus";
  bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus.string()},
               environment_, log);
  if (!AppearsWhileRunning(bus, bus_)) return false;
  environment_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus.string());
  daemon_ = Spawn({"pipewire"}, environment_, log);
  socket_ = dir_ / "runtime" / "pipewire-0";
  if (!AppearsWhileRunning(socket_, daemon_)) return false;
  sessionManager_ = Spawn({"wireplumber"}, environment_, log);
  const std::string sink =
      "{ factory.name=support.null-audio-sink node.name=nullsink media.class=Audio/Sink "
      "object.linger=1 audio.position=[FL FR] }";
  if (!Shell(ShellEnvironment() + "pw-cli create-node adapter " + Quoted(sink) + " >>" +
             Quoted(log.string()) + " 2>&1")) {
    return false;
  }
  // The plugin finds the server through the runtime folder.
  setenv("PIPEWIRE_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
  const auto config = dir_ / "asound.conf";
  std::ofstream(config) << "pcm_type.pipewire {\n  lib \"" << AlsaPlugin("pipewire").string() << "\"\n}\n"
                        << "pcm.!default {\n  type pipewire\n  playback_node \"nullsink\"\n}\n";
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  return !Exited(sessionManager_);
}

void SoundServer::Stop() {
  Terminate(recorder_);
  Terminate(keepAlive_);
  Terminate(sessionManager_);
  Terminate(daemon_);
  Terminate(bus_);
}

bool SoundServer::SuspendSink() const {
  return Shell("pactl --server='unix:" + socket_.string() + "' suspend-sink nullsink 1");
}

void SoundServer::Freeze() const {
  if (daemon_ > 0) kill(daemon_, SIGSTOP);
}

void SoundServer::Thaw() const {
  if (daemon_ > 0) kill(daemon_, SIGCONT);
}

bool SoundServer::StartRecording() {
  // On PulseAudio each sound meets a sink that idled into suspension, as on
  // a desktop: the recorder wakes it, and the sound comes while it wakes.
  if (setup_ == Setup::Idle && !SinkSuspended()) return false;
  // WirePlumber now and then turns a new recorder away ("no node
  // available") while it still links the last stream: it is asked again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (StartRecorder()) return true;
  }
  return false;
}

bool SoundServer::Answers() const {
  const std::string listed = ShellEnvironment() + "pactl list short sinks 2>/dev/null | grep -q nullsink";
  const auto deadline = std::chrono::steady_clock::now() + kServerLimit;
  while (!Shell(listed)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool SoundServer::Settled() {
  // Until the sink has taken the keep-alive stream's latency, it holds each
  // new stream back by up to two seconds: a short probe tells when it no
  // longer does.
  const auto probe = dir_ / "probe.raw";
  std::ofstream(probe, std::ios::binary) << Bytes(kProbeBytes, '\0');
  const std::string play = ShellEnvironment() + "pacat --playback --raw --latency-msec=20 " +
                           Quoted(probe.string()) + " >>" + Quoted((dir_ / "server.log").string()) + " 2>&1";
  const auto deadline = std::chrono::steady_clock::now() + kServerLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Exited(keepAlive_)) return false;
    const auto started = std::chrono::steady_clock::now();
    if (Shell(play) && std::chrono::steady_clock::now() - started < kProbePlayedPromptly) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool SoundServer::SinkSuspended() const {
  const auto deadline = std::chrono::steady_clock::now() + kServerLimit;
  while (!Shell(ShellEnvironment() + "pactl list short sinks | grep -q SUSPENDED")) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool SoundServer::StartRecorder() {
  const auto file = dir_ / "heard.raw";
  std::filesystem::remove(file);
  // The recorder writes raw samples to its standard output, here the file.
  const std::vector<std::string> argv =
      setup_ == Setup::PipeWire
          ? std::vector<std::string>{"sh", "-c", "exec pw-record --target nullsink --format s16 --rate 44100 "
                                                "--channels 2 --latency 20ms - >" + Quoted(file.string())}
          // The sink renders only as far ahead as its recorder asks; a new
          // stream's rewind into that hides it from the monitor, so little.
          : std::vector<std::string>{"sh", "-c", "exec parec -d nullsink.monitor --raw --format=s16le "
                                                "--rate=44100 --channels=2 --latency-msec=5 >" + Quoted(file.string())};
  recorder_ = Spawn(argv, environment_, dir_ / "recorder.log");
  if (setup_ == Setup::Idle) {
    // Connected once the server lists it; its first samples come only once
    // the sink is awake.
    const std::string listed = ShellEnvironment() + "pactl list short source-outputs | grep -q .";
    const auto deadline = std::chrono::steady_clock::now() + kServerLimit;
    while (!Shell(listed)) {
      if (Exited(recorder_) || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // Connected once the first samples (silence) arrive.
  const auto deadline = std::chrono::steady_clock::now() + kServerLimit;
  std::error_code ignored;
  while (std::filesystem::file_size(file, ignored) < 4 * 441 || ignored) {
    if (Exited(recorder_)) return false;
    if (std::chrono::steady_clock::now() > deadline) {
      Terminate(recorder_);
      return false;
    }
    std::this_thread::sleep_for(10ms);
    ignored.clear();
  }
  return true;
}

Bytes SoundServer::StopRecording() {
  // What the server has sent is in the file once the recorder has had a
  // few of its latencies to write it.
  std::this_thread::sleep_for(500ms);
  Terminate(recorder_);
  return ReadAll(dir_ / "heard.raw");
}

std::string SoundServer::ShellEnvironment() const {
  std::string assignments;
  for (const auto& entry : environment_) {
    const auto equals = entry.find('=');
    assignments += entry.substr(0, equals + 1) + Quoted(entry.substr(equals + 1)) + " ";
  }
  return assignments;
}

Bytes SoundServer::RecordedSoFar() const { return ReadAll(dir_ / "heard.raw"); }

Bytes SoundServer::Captured() const { return ReadAll(dir_ / "captured.raw"); }

std::string SoundServer::Log() const {
  return ReadAll(dir_ / "server.log") + ReadAll(dir_ / "recorder.log");
}

}  // namespace corvane::test
