// velmora: the host kernel. Runs velmora executables as traced processes and
// plays their kernel.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.hpp"
#include "terminal.hpp"
#include "trap/cpu_placement.hpp"

namespace {

constexpr int STATUS_CANNOT_RUN = 127;

const char* const USAGE =
    "usage: velmora run [OPTIONS] PROGRAM [ARG...]\n"
    "       velmora boot [OPTIONS] [PROGRAM [ARG...]]\n"
    "\n"
    "run   runs PROGRAM (a host path of a velmora executable, or an initfs: path)\n"
    "      after the daemons given with --start; the exit status is PROGRAM's,\n"
    "      or 128 + the signal that ended it. Every process ends with PROGRAM.\n"
    "boot  starts the system's daemons found in initfs:bin (corvask, ravelink,\n"
    "      lynxwire, tamblin), then PROGRAM on the default machine: root, initfs\n"
    "      and disk image from the build's system/ directory unless given. The\n"
    "      default PROGRAM is initfs:bin/cribble, the compiler's test suite, run\n"
    "      in /var/cribble (initfs:bin/demo when the system has no cribble).\n"
    "\n"
    "options:\n"
    "  --root DIR        the root directory tree (\"/...\" and \"file:/...\" paths);\n"
    "                    run: a fresh empty directory when not given\n"
    "  --initfs DIR      the initial file system (\"initfs:...\" paths, read-only);\n"
    "                    run: a fresh empty directory when not given\n"
    "  --uid N           PROGRAM runs as user N (default 0); daemons run as user 0\n"
    "  --cwd DIR         PROGRAM starts in the root directory DIR (default /)\n"
    "  --start DAEMON    start DAEMON first and wait until it registers a scheme\n"
    "                    or exits; may be repeated\n"
    "  --brk-limit BYTES no process's break moves more than BYTES past its start\n"
    "  --max-processes N at most N processes at once (ended ones not yet waited\n"
    "                    for included); fork fails with error 11 beyond (default 1024)\n"
    "  --irq-off N       interrupt line N cannot be opened (drivers must poll)\n"
    "  --disk POSITION=IMAGE\n"
    "                    an IDE disk backed by the raw image file IMAGE at POSITION:\n"
    "                    primary-master, primary-slave, secondary-master or\n"
    "                    secondary-slave; IMAGE \"packet\" puts a packet device there\n"
    "  --disk-error POSITION=N\n"
    "                    that drive's Nth command (counting from 1, detection's\n"
    "                    IDENTIFY included) ends with the error bit set\n"
    "  --disk-stuck POSITION=N\n"
    "                    from that drive's Nth command on, busy never clears\n"
    "  --net BACKEND     a virtio network device at PCI 00:03.0 on the wire BACKEND:\n"
    "                    slirp: a user-mode network 10.0.2.0/24 whose DHCP server\n"
    "                    gives the guest 10.0.2.15; 10.0.2.2 (and fec0::2) is the\n"
    "                    host's loopback, the only address it reaches, and\n"
    "                    10.0.2.3 the announced name server (no forwarder);\n"
    "                    slirp,hostfwd=tcp:127.0.0.1:HOSTPORT-:GUESTPORT (or udp:,\n"
    "                    repeatable) forwards a port of the host's loopback to\n"
    "                    the guest (10.0.2.15 unless an address precedes GUESTPORT);\n"
    "                    tap:IFNAME: the Linux TAP device IFNAME (root; created\n"
    "                    when missing), so the Linux network stack is the peer;\n"
    "                    socket:PATH sends every frame the guest transmits as one\n"
    "                    datagram to the Unix datagram socket bound at PATH, and\n"
    "                    every datagram sent back to the sender is one received\n"
    "                    frame; none: nothing on the wire. No --net: no device\n"
    "                    with run; slirp with boot\n"
    "  --net-outside     lets slirp reach every address and forward name queries\n"
    "                    to the host's resolver; for running the system on your\n"
    "                    own machine, never needed by tests\n"
    "  --mac MAC         the network device's MAC (default 52:54:00:12:34:56)\n"
    "  --net-irq N       the network device's interrupt line (default 11)\n"
    "  --net-rx-queue N, --net-tx-queue N\n"
    "                    receive and transmit queue sizes: powers of two up to\n"
    "                    32768 (default 256)\n"
    "  --net-hold-tx     transmitted frames leave, but their buffers never come\n"
    "                    back to the driver, so it runs out of transmit slots\n"
    "  --net-rx-burst N  received frames are held until N have arrived, then\n"
    "                    offered at once; frames finding no buffer are dropped\n"
    "  --cpu N|off       run the host kernel and every guest on CPU N; off: let\n"
    "                    Linux place them. Default: one allowed CPU that no other\n"
    "                    instance of this user holds (shared when all are held)\n"
    "  --audio FILE      an AC'97 audio controller at PCI 00:05.0 whose codec\n"
    "                    records every frame played into the WAV file FILE\n"
    "                    (boot: system/audio.wav in the build tree)\n"
    "  --audio-no-vra    a codec without variable rate audio: 48000 Hz only\n"
    "  --audio-rate HZ   a codec whose variable rate is HZ alone (8000-48000),\n"
    "                    whatever rate the driver asks for\n"
    "  --audio-irq N     the audio controller's interrupt line (default 5)\n"
    "  --audio-no-codec  the codec never reports ready after cold reset\n"
    "  --audio-reset-stuck\n"
    "                    PCM out's reset-registers bit never clears\n"
    "  -v                trace every system call on standard error\n"
    "  -h, --help        this text\n"
    "\n"
    "Calls on a scheme whose daemon has exited fail with error 5 (I/O error).\n";

struct Options {
  std::string command;
  kernel::KernelOptions kernel;
  std::uint32_t uid = 0;
  std::vector<std::string> daemons;
  std::vector<std::string> program;  // path and arguments
  std::string cwd = "/";             // PROGRAM's working directory
  bool pin = true;
  std::optional<int> cpu;  // the CPU asked for; none: one is chosen
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "velmora: %s\n%s", message.c_str(), USAGE);
  std::exit(2);
}

std::uint64_t parse_number(const std::string& option, const char* text) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno || end == text || *end || text[0] == '-')
    usage_error(option + ": not a number: " + text);
  return value;
}

// POSITION=VALUE: the drive spec at POSITION, and VALUE.
hw::DriveSpec& drive_option(Options& o, const std::string& option, const char* text,
                            std::string* value_out = nullptr) {
  std::string spec = text;
  std::size_t eq = spec.find('=');
  if (eq == std::string::npos) usage_error(option + ": expected POSITION=VALUE");
  int position = hw::ide_position_by_name(spec.substr(0, eq));
  if (position < 0) usage_error(option + ": unknown drive position " + spec.substr(0, eq));
  if (value_out) *value_out = spec.substr(eq + 1);
  return o.kernel.machine.ide.drives[position];
}

std::uint64_t fault_count(const std::string& option, const char* text) {
  const char* eq = std::strchr(text, '=');
  std::uint64_t n = parse_number(option, eq ? eq + 1 : "");
  if (n == 0) usage_error(option + ": commands count from 1");
  return n;
}

void parse_disk_fault(Options& o, const std::string& option, const char* text) {
  hw::DriveSpec& drive = drive_option(o, option, text);
  std::uint64_t n = fault_count(option, text);
  if (option == "--disk-error")
    drive.error_on_command = n;
  else
    drive.stuck_from_command = n;
}

void parse_disk(Options& o, const char* text) {
  std::string image;
  hw::DriveSpec& drive = drive_option(o, "--disk", text, &image);
  if (image.empty()) usage_error("--disk: no image");
  if (image == "packet") {
    drive.kind = hw::DriveSpec::Packet;
  } else {
    drive.kind = hw::DriveSpec::Disk;
    drive.image = image;
  }
}

void parse_net(Options& o, const char* text) {
  std::string error;
  if (!net::parse_backend(text, o.kernel.machine.net, error)) usage_error("--net: " + error);
}

void parse_mac(Options& o, const char* text) {
  if (!net::parse_mac(text, o.kernel.machine.net.mac))
    usage_error(std::string("--mac: not a MAC: ") + text);
}

int net_irq(const char* text) {
  std::uint64_t line = parse_number("--net-irq", text);
  if (line >= static_cast<std::uint64_t>(hw::InterruptLines::COUNT))
    usage_error("--net-irq: no such line");
  return static_cast<int>(line);
}

int line_option(const std::string& option, const char* text) {
  std::uint64_t line = parse_number(option, text);
  if (line >= static_cast<std::uint64_t>(hw::InterruptLines::COUNT))
    usage_error(option + ": no such line");
  return static_cast<int>(line);
}

std::uint32_t audio_rate(const char* text) {
  std::uint64_t rate = parse_number("--audio-rate", text);
  if (rate < hw::AudioOptions::MIN_RATE || rate > hw::AudioOptions::MAX_RATE)
    usage_error("--audio-rate: from 8000 to 48000 Hz");
  return static_cast<std::uint32_t>(rate);
}

std::uint16_t queue_size(const std::string& option, const char* text) {
  std::uint64_t size = parse_number(option, text);
  if (!net::valid_queue_size(size)) usage_error(option + ": not a power of two from 1 to 32768");
  return static_cast<std::uint16_t>(size);
}

std::uint32_t rx_burst(const char* text) {
  std::uint64_t burst = parse_number("--net-rx-burst", text);
  if (burst > 65536) usage_error("--net-rx-burst: at most 65536");
  return static_cast<std::uint32_t>(burst);
}

void parse_cpu(Options& o, const char* text) {
  if (std::strcmp(text, "off") == 0) {
    o.pin = false;
    return;
  }
  std::uint64_t cpu = parse_number("--cpu", text);
  if (cpu >= CPU_SETSIZE) usage_error("--cpu: no such CPU");
  o.cpu = static_cast<int>(cpu);
}

Options parse_options(int argc, char** argv) {
  if (argc < 2) usage_error("no command");
  Options o;
  o.command = argv[1];
  if (o.command == "-h" || o.command == "--help") {
    std::fputs(USAGE, stdout);
    std::exit(0);
  }
  if (o.command != "run" && o.command != "boot") usage_error("unknown command " + o.command);
  int i = 2;
  auto value = [&](const std::string& option) -> const char* {
    if (i + 1 >= argc) usage_error(option + " needs a value");
    return argv[++i];
  };
  // One option per line reads best here.
  // clang-format off
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string a = argv[i];
    if (a == "--root") o.kernel.root_dir = value(a);
    else if (a == "--initfs") o.kernel.initfs_dir = value(a);
    else if (a == "--uid") {
      std::uint64_t uid = parse_number(a, value(a));
      if (uid > UINT32_MAX) usage_error("--uid: out of range");
      o.uid = static_cast<std::uint32_t>(uid);
    } else if (a == "--cwd") {
      o.cwd = value(a);
      if (o.cwd.empty() || o.cwd[0] != '/') usage_error("--cwd: not a root path: " + o.cwd);
    } else if (a == "--start") o.daemons.push_back(value(a));
    else if (a == "--brk-limit") o.kernel.brk_limit = parse_number(a, value(a));
    else if (a == "--max-processes") o.kernel.max_processes = parse_number(a, value(a));
    else if (a == "--irq-off") o.kernel.machine.irq_off.insert(static_cast<int>(parse_number(a, value(a))));
    else if (a == "--disk") parse_disk(o, value(a));
    else if (a == "--disk-error" || a == "--disk-stuck") parse_disk_fault(o, a, value(a));
    else if (a == "--net") parse_net(o, value(a));
    else if (a == "--mac") parse_mac(o, value(a));
    else if (a == "--net-irq") o.kernel.machine.net.irq = net_irq(value(a));
    else if (a == "--net-rx-queue") o.kernel.machine.net.rx_queue_size = queue_size(a, value(a));
    else if (a == "--net-tx-queue") o.kernel.machine.net.tx_queue_size = queue_size(a, value(a));
    else if (a == "--net-hold-tx") o.kernel.machine.net.hold_tx = true;
    else if (a == "--net-outside") o.kernel.machine.net.allow_outside = true;
    else if (a == "--net-rx-burst") o.kernel.machine.net.rx_burst = rx_burst(value(a));
    else if (a == "--cpu") parse_cpu(o, value(a));
    else if (a == "--audio") o.kernel.machine.audio.wav_path = value(a);
    else if (a == "--audio-no-vra") o.kernel.machine.audio.variable_rate = false;
    else if (a == "--audio-rate") o.kernel.machine.audio.only_rate = audio_rate(value(a));
    else if (a == "--audio-irq") o.kernel.machine.audio.irq = line_option(a, value(a));
    else if (a == "--audio-no-codec") o.kernel.machine.audio.codec_absent = true;
    else if (a == "--audio-reset-stuck") o.kernel.machine.audio.reset_stuck = true;
    else if (a == "-v") o.kernel.trace = true;
    else if (a == "-h" || a == "--help") {
      std::fputs(USAGE, stdout);
      std::exit(0);
    } else usage_error("unknown option " + a);
  }
  // clang-format on
  for (; i < argc; ++i) o.program.push_back(argv[i]);
  if (o.command == "run" && o.program.empty()) usage_error("no program");
  return o;
}

// A tree made for this run and removed at its end, however the run ends: a
// cleaner process removes it once this one is gone, even by a crash.
class ScratchDir {
 public:
  std::string make() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-XXXXXX";
    // Only this user may reach what guests leave in it; the tree inside is
    // open to every user, as a freshly made file system is.
    if (!mkdtemp(pattern.data())) {
      std::perror("velmora: mkdtemp");
      std::exit(STATUS_CANNOT_RUN);
    }
    base_ = pattern;
    std::string tree = base_ + "/tree";
    if (mkdir(tree.c_str(), 0755) != 0 || chmod(tree.c_str(), 0755) != 0) {
      std::perror("velmora: mkdir");
      remove_base();
      std::exit(STATUS_CANNOT_RUN);
    }
    start_cleaner();
    return tree;
  }
  ~ScratchDir() {
    remove_base();
    if (cleaner_fd_ >= 0) close(cleaner_fd_);
    // The cleaner's end of the other pipe closes when it has finished.
    char byte;
    while (done_fd_ >= 0 && read(done_fd_, &byte, 1) != 0 && errno == EINTR) {
    }
    if (done_fd_ >= 0) close(done_fd_);
  }

 private:
  void remove_base() {
    std::error_code ignored;
    if (!base_.empty()) std::filesystem::remove_all(base_, ignored);
  }
  // The cleaner waits for the end of a pipe that only this process holds.
  // It is made a grandchild in a session of its own, so that it is neither
  // one of this process's children (the kernel's loop reaps every child)
  // nor ended with this process's group.
  void start_cleaner() {
    int to_cleaner[2], from_cleaner[2];
    if (pipe2(to_cleaner, O_CLOEXEC) != 0) return;
    if (pipe2(from_cleaner, O_CLOEXEC) != 0) {
      close(to_cleaner[0]);
      close(to_cleaner[1]);
      return;
    }
    pid_t pid = fork();
    if (pid == 0) {
      if (fork() != 0) _exit(0);
      setsid();
      close(to_cleaner[1]);
      close(from_cleaner[0]);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_IGN);
      int null_fd = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(null_fd, fd);
      char byte;
      while (read(to_cleaner[0], &byte, 1) != 0 && errno == EINTR) {
      }
      remove_base();
      _exit(0);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
    close(to_cleaner[0]);
    close(from_cleaner[1]);
    if (pid < 0) {
      close(to_cleaner[1]);
      close(from_cleaner[0]);
      return;
    }
    cleaner_fd_ = to_cleaner[1];
    done_fd_ = from_cleaner[0];
  }

  std::string base_;
  int cleaner_fd_ = -1;  // closing it tells the cleaner to finish
  int done_fd_ = -1;     // ends when the cleaner has finished
};

std::string self_dir() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// An initfs: program is looked up inside the initfs tree, confined like any
// guest path; it runs from an open descriptor of it.
std::string host_path(const kernel::Kernel& k, const std::string& program, std::string& error) {
  constexpr std::string_view prefix = "initfs:";
  if (!program.starts_with(prefix)) return program;
  int fd = k.names().open_file(kernel::Namespace::Tree::Initfs,
                               kernel::tree_relative(program.substr(prefix.size())), O_RDONLY, 0);
  if (fd < 0) {
    error = std::strerror(-fd);
    return "";
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

kernel::Process* start(kernel::Kernel& k, const std::vector<std::string>& argv, std::uint32_t uid) {
  std::string error;
  std::string path = host_path(k, argv[0], error);
  kernel::Process* p = path.empty() ? nullptr : k.spawn(path, argv, uid, error);
  if (!p) std::fprintf(stderr, "velmora: %s: %s\n", argv[0].c_str(), error.c_str());
  return p;
}

// Sound already handed to the audio controller is played out (and recorded), and frames
// already transmitted reach the wire, before the machine goes: a real machine would go on
// playing and sending after its program exits.
void drain_devices(kernel::Kernel& k) {
  constexpr std::uint64_t AUDIO_LIMIT_MS = 10000;  // a full ring at the lowest rate plays 8 s
  constexpr std::uint64_t NET_LIMIT_MS = 2000;     // a peer that reads nothing gets no longer
  hw::Ac97* audio = k.machine().audio();
  std::uint64_t start = k.now_ms();
  k.run_until([&] {
    std::uint64_t waited = k.now_ms() - start;
    bool sound = audio && audio->playing() && waited <= AUDIO_LIMIT_MS;
    bool frames = k.machine().output_waiting() && waited <= NET_LIMIT_MS;
    return !sound && !frames;
  });
}

int host_status(std::int64_t status) {
  return status >= 0 ? static_cast<int>(status) : 128 - static_cast<int>(status);
}

int run(Options& o) {
  ScratchDir root_scratch, initfs_scratch;
  if (o.kernel.root_dir.empty()) o.kernel.root_dir = root_scratch.make();
  if (o.kernel.initfs_dir.empty()) o.kernel.initfs_dir = initfs_scratch.make();
  kernel::Kernel k(o.kernel);
  std::string error;
  if (!k.start(error)) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    return STATUS_CANNOT_RUN;
  }
  host::enter_raw_terminal();
  for (const std::string& daemon : o.daemons) {
    kernel::Process* d = start(k, {daemon}, 0);
    if (!d) return STATUS_CANNOT_RUN;
    std::uint64_t pid = d->pid;
    k.run_until([&] {
      kernel::Process* p = k.process(pid);
      return p->registered_scheme || p->state == kernel::Process::State::Zombie;
    });
    if (k.interrupted()) return 130;
  }
  kernel::Process* main_process = start(k, o.program, o.uid);
  if (!main_process) return STATUS_CANNOT_RUN;
  main_process->cwd = o.cwd;
  std::uint64_t pid = main_process->pid;
  k.run_until([&] { return k.process(pid)->state == kernel::Process::State::Zombie; });
  if (k.interrupted()) return 130;
  int status = host_status(k.process(pid)->status);
  drain_devices(k);
  if (k.interrupted()) return 130;
  k.shut_down();
  host::restore_terminal();
  return status;
}

int boot(Options& o) {
  std::string system = self_dir() + "/../system";
  if (o.kernel.root_dir.empty()) o.kernel.root_dir = system + "/root";
  if (o.kernel.initfs_dir.empty()) o.kernel.initfs_dir = system + "/initfs";
  // The default machine has a disk on the primary master.
  bool any_disk = false;
  for (const hw::DriveSpec& d : o.kernel.machine.ide.drives)
    any_disk |= d.kind != hw::DriveSpec::None;
  std::string disk = system + "/disk.img";
  if (!any_disk && access(disk.c_str(), R_OK | W_OK) == 0) {
    o.kernel.machine.ide.drives[0].kind = hw::DriveSpec::Disk;
    o.kernel.machine.ide.drives[0].image = disk;
  }
  // ... and a network device on the user-mode network.
  if (o.kernel.machine.net.backend == net::NetOptions::Backend::Absent)
    o.kernel.machine.net.backend = net::NetOptions::Backend::Slirp;
  // ... and the audio controller, recording into the build tree.
  hw::AudioOptions& audio = o.kernel.machine.audio;
  if (audio.wav_path.empty()) audio.wav_path = system + "/audio.wav";
  for (const char* daemon : {"corvask", "ravelink", "lynxwire", "tamblin"}) {
    std::string path = o.kernel.initfs_dir + "/bin/" + daemon;
    if (access(path.c_str(), X_OK) == 0) o.daemons.push_back(std::string("initfs:bin/") + daemon);
  }
  if (o.program.empty()) {
    if (access((o.kernel.initfs_dir + "/bin/cribble").c_str(), X_OK) == 0) {
      o.program.push_back("initfs:bin/cribble");
      if (o.cwd == "/") o.cwd = "/var/cribble";
    } else {
      o.program.push_back("initfs:bin/demo");
    }
  }
  return run(o);
}

}  // namespace

// Before any thread or guest exists, so that all of them inherit the CPU.
void place_on_one_cpu(const Options& o) {
  if (!o.pin) return;
  std::string error;
  if (!trap::pin_to_one_cpu(o.cpu, error)) {
    std::fprintf(stderr, "velmora: --cpu: %s\n", error.c_str());
    std::exit(STATUS_CANNOT_RUN);
  }
}

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  place_on_one_cpu(options);
  int status = options.command == "boot" ? boot(options) : run(options);
  host::restore_terminal();
  return status;
}
