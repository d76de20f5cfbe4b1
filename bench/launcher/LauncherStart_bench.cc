// The Launcher's start-up as a player meets it: the built Launcher, switcher and Vedev installed
// as on a player's machine, configured to the loopback maker's demo, the Launcher in a window of
// a private X server, a fresh home folder for every start (launcher/app/testing/LauncherWindow.h,
// as the window tests set it up).
//
// Figures, in milliseconds from the Launcher's start (the benchmark's time is the welcome
// screen's):
//   window_ms   its main window mapped on the X server (watched there, not asked of the program);
//   welcome_ms  its welcome screen opened (its log's "Opening Screen [0]");
//   answer_ms   the references: the Vedev's first answer on its port.
// Beside them the references of the same run: the smallest toolkit program's window, and the
// Vedev started by itself and through the switcher until it answers. BM_IdleLauncher is the
// processor time of a Launcher that shows its welcome screen and waits, over 30 s.
//
// Run as root: everything lives in a network namespace with only a loopback device. The maker's
// folder, the Vedev's and the X server go at the end of the run.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/prctl.h>
#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "launcher/app/testing/LauncherWindow.h"

namespace Corvane::Testing {
namespace {

using Maker::Testing::TestMaker;

constexpr auto kStartPatience = std::chrono::seconds(60);
constexpr auto kLook = std::chrono::milliseconds(2);

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The private network, X server, maker and installed (not running) Vedev; made by the first
// benchmark, gone at the end of the run.
struct Machine {
  Machine() {
    if (!EnterLoopbackOnlyNetwork()) {
      error = "needs a network namespace of its own (root)";
      return;
    }
    // The Vedev the Launcher starts is the switcher's child; once the switcher ends, it is ours.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    display = std::make_unique<RealDisplay>();
    if (!display->Running()) {
      error = "Xvfb did not start";
      return;
    }
    Maker::MakerSettings settings;
    settings.dataBytes = 1u << 20;
    maker = std::make_unique<TestMaker>(settings);
    if (!maker->Started()) {
      error = "the maker did not start: " + maker->Error();
      return;
    }
    Maker::LoopbackMaker& made = maker->Get();
    if (!made.PublishInstructions(1, nullptr, &error)) return;
    vedev = std::make_unique<InstalledVedev>(made);
    if (!vedev->Configured()) error = "the Vedev could not be installed";
  }
  ~Machine() {
    vedev.reset();
    maker.reset();
    display.reset();
  }

  // The environment of a fresh player's home, `folder`.
  static std::vector<std::string> Home(const std::string& folder) {
    const std::string runtime = folder + "/run";
    fs::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    return {"HOME=" + folder, "XDG_CONFIG_HOME=" + folder + "/config",
            "XDG_DATA_HOME=" + folder + "/data", "XDG_CACHE_HOME=" + folder + "/cache",
            "XDG_RUNTIME_DIR=" + runtime, "LANG=C"};
  }

  // A fresh folder for one start, with a Launcher whose override file names the Vedev.
  std::string FreshFolder() {
    const std::string folder = maker->Folder("start-" + std::to_string(++starts));
    fs::create_directories(folder + "/bin");
    std::ofstream(folder + "/bin/Launcher.DEBUG") << "agentdir=" << vedev->Base().string() << "\n";
    return folder;
  }

  std::string error;
  std::unique_ptr<RealDisplay> display;
  std::unique_ptr<TestMaker> maker;
  std::unique_ptr<InstalledVedev> vedev;
  int starts = 0;
};

// The machine, or null once the benchmark was told why it cannot run.
Machine* ReadyMachine(benchmark::State& state) {
  static Machine machine;
  if (machine.error.empty()) return &machine;
  state.SkipWithError(machine.error.c_str());
  return nullptr;
}

// The X server's top-level windows as they are mapped: the first one that is not a splash
// screen or a pop-up is a program's main window.
class MapWatch {
 public:
  MapWatch() {
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
    m_type = Atom("_NET_WM_WINDOW_TYPE");
    m_splash = Atom("_NET_WM_WINDOW_TYPE_SPLASH");
    xcb_flush(m_connection);
  }
  ~MapWatch() { xcb_disconnect(m_connection); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // Waits up to `wait` for the server's events; true once a main window was mapped.
  bool Look(std::chrono::milliseconds wait) {
    pollfd entry{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    poll(&entry, 1, static_cast<int>(wait.count()));
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (!map->override_redirect && !IsSplash(map->window)) m_mapped = true;
      }
      free(event);
    }
    return m_mapped;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, strlen(name), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
  }
  bool IsSplash(xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_type, XCB_ATOM_ATOM, 0, 8),
        nullptr);
    bool splash = false;
    if (reply != nullptr) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
      const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
      for (int i = 0; i < count; ++i) splash = splash || atoms[i] == m_splash;
    }
    free(reply);
    return splash;
  }

  xcb_connection_t* m_connection = nullptr;
  xcb_atom_t m_type = XCB_ATOM_NONE;
  xcb_atom_t m_splash = XCB_ATOM_NONE;
  bool m_mapped = false;
};

struct Shown {
  double windowMs = -1;
  double welcomeMs = -1;
};

// Starts a Launcher of a fresh home and waits until its main window is mapped and its welcome
// screen open; ends it after.
Shown StartLauncher(Machine& machine, const std::function<void(LauncherProcess&)>& shown = {}) {
  const std::string folder = machine.FreshFolder();
  Shown figures;
  {
    LauncherProcess launcher(folder + "/bin", Machine::Home(folder + "/home"));
    MapWatch watch;
    launcher.Start({"--game=qor"}, -1, false);
    const fs::path log = launcher.LogFolder() / "Launcher.log";
    const auto deadline = Clock::now() + kStartPatience;
    while ((figures.windowMs < 0 || figures.welcomeMs < 0) && Clock::now() < deadline &&
           launcher.Running()) {
      if (watch.Look(kLook) && figures.windowMs < 0) {
        figures.windowMs = static_cast<double>(launcher.SinceStart().count());
      }
      if (figures.welcomeMs < 0 &&
          Maker::Testing::FileBytes(log.string()).find("Opening Screen [0]") != std::string::npos) {
        figures.welcomeMs = static_cast<double>(launcher.SinceStart().count());
      }
    }
    if (figures.welcomeMs >= 0 && shown) shown(launcher);
    // A player closes it; a Launcher that does not end on that is killed with its object.
    if (launcher.Running()) kill(launcher.Pid(), SIGTERM);
    launcher.AwaitExit(std::chrono::seconds(10));
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return figures;
}

// Runs the start `measure` gives once per iteration and reports its figures; `before` readies
// the machine for each start, outside the time.
void MeasureStarts(benchmark::State& state, const std::function<void(Machine&)>& before,
                   const std::function<Shown(Machine&)>& measure) {
  Machine* ready = ReadyMachine(state);
  if (ready == nullptr) return;
  Machine& machine = *ready;
  double window = 0, welcome = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before(machine);
    state.ResumeTiming();
    const Shown figures = measure(machine);
    if (figures.welcomeMs < 0 || figures.windowMs < 0) {
      state.SkipWithError("no window, or no welcome screen in it");
      return;
    }
    state.SetIterationTime(figures.welcomeMs / 1000);
    window += figures.windowMs;
    welcome += figures.welcomeMs;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["window_ms"] = window / runs;
  state.counters["welcome_ms"] = welcome / runs;
}

// The Vedev runs: a start of its own, outside the time, when none answers.
void VedevRunning(Machine& machine) {
  if (machine.vedev->ServingPid() == 0) StartLauncher(machine);
}
void VedevStopped(Machine& machine) { machine.vedev->Stop(); }

void BM_LauncherWithTheVedevRunning(benchmark::State& state) {
  MeasureStarts(state, VedevRunning, [](Machine& machine) { return StartLauncher(machine); });
}
BENCHMARK(BM_LauncherWithTheVedevRunning)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3);

void BM_LauncherStartingTheVedevThroughTheSwitcher(benchmark::State& state) {
  MeasureStarts(state, VedevStopped, [](Machine& machine) { return StartLauncher(machine); });
}
BENCHMARK(BM_LauncherStartingTheVedevThroughTheSwitcher)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The reference: the smallest toolkit program's window.
void BM_BareToolkitWindow(benchmark::State& state) {
  MeasureStarts(state, [](Machine&) {}, [](Machine& machine) {
    const std::string folder = machine.FreshFolder();
    Shown figures;
    {
      LauncherProcess program(folder + "/bare", Machine::Home(folder + "/home"));
      fs::remove(program.Folder() / "Launcher");
      fs::copy_file(QM_BARE_WINDOW_EXECUTABLE, program.Folder() / "Launcher");
      MapWatch watch;
      program.Start({}, -1, false);
      for (auto deadline = Clock::now() + kStartPatience;
           !watch.Look(kLook) && Clock::now() < deadline && program.Running();) {
      }
      figures.windowMs = figures.welcomeMs = static_cast<double>(program.SinceStart().count());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return figures;
  });
}
BENCHMARK(BM_BareToolkitWindow)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3);

// The references: the installed Vedev started by itself (arg 0) and through the switcher
// (arg 1), as the Launcher starts it, until it answers on its port.
void BM_VedevUntilItAnswers(benchmark::State& state) {
  Machine* ready = ReadyMachine(state);
  if (ready == nullptr) return;
  Machine& machine = *ready;
  const bool switcher = state.range(0) == 1;
  const fs::path program = machine.vedev->Base() / (switcher ? "" : "Vedev.1") / "Vedev.app" /
                           "Contents" / "MacOS" / "Vedev";
  double answer = 0;
  for (auto _ : state) {
    state.PauseTiming();
    machine.vedev->Stop();
    const std::string folder = machine.FreshFolder();
    std::vector<std::string> environment = Machine::Home(folder + "/home");
    state.ResumeTiming();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      for (std::string& entry : environment) putenv(entry.data());
      if (switcher) {
        execl(program.c_str(), program.c_str(), "--locale=en_US", "--switcherretail", nullptr);
      } else {
        execl(program.c_str(), program.c_str(), "--locale=en_US", nullptr);
      }
      _exit(127);
    }
    while (machine.vedev->ServingPid() == 0 && Clock::now() - start < kStartPatience) {
      std::this_thread::sleep_for(kLook);
    }
    const double ms = Milliseconds(Clock::now() - start);
    state.SetIterationTime(ms / 1000);
    answer += ms;
    // The switcher ends once the Vedev runs; a Vedev started by itself is ended by Stop.
    if (switcher) waitpid(pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  machine.vedev->Stop();
  state.counters["answer_ms"] = answer / static_cast<double>(state.iterations());
}
BENCHMARK(BM_VedevUntilItAnswers)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3);

// The processor time of a Launcher that shows its welcome screen and waits for the player.
void BM_IdleLauncher(benchmark::State& state) {
  Machine* ready = ReadyMachine(state);
  if (ready == nullptr) return;
  Machine& machine = *ready;
  VedevRunning(machine);
  double share = 0;
  for (auto _ : state) {
    const Shown figures = StartLauncher(machine, [&](LauncherProcess& launcher) {
      const auto ticks = [&] {
        std::ifstream stat("/proc/" + std::to_string(launcher.Pid()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::stringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long sum = 0;
        for (int index = 3; fields >> field && index <= 15; ++index) {
          if (index == 14 || index == 15) sum += std::stoll(field);  // utime, stime
        }
        return sum;
      };
      const long long before = ticks();
      const auto start = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(30));
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      share = 100.0 * static_cast<double>(ticks() - before) /
              static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    });
    if (figures.welcomeMs < 0) {
      state.SkipWithError("the Launcher showed no welcome screen");
      return;
    }
  }
  state.counters["cpu_percent"] = share;
}
BENCHMARK(BM_IdleLauncher)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace Corvane::Testing
