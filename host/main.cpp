// velmora: the host kernel. Runs velmora executables as traced processes and
// plays their kernel.
#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debug/gdb_listener.hpp"
#include "debug/trace.hpp"
#include "kernel/kernel.hpp"
#include "syscalls/syscalls.hpp"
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
    "  -v                trace every system call on standard error, decoded:\n"
    "                    open(\"initfs:bin/x\", 11, O_RDONLY) = -2 ENOENT\n"
    "  --trace CLASSES   trace only these, comma-separated: file, process, memory,\n"
    "                    signal, device (iopl), dma, pci (pci_config calls), scheme\n"
    "                    (requests to daemons and their replies), port (decoded\n"
    "                    port I/O: inw 0x1f0 = 0x4c56; string forms with their\n"
    "                    count and first address, rep insw 0x1f0 x256 -> 0x4a1000),\n"
    "                    irq (lines raised, lowered), all; -v is all but port\n"
    "  --trace-file FILE the trace goes to FILE instead of standard error\n"
    "  --gdb PORT        serve the GDB remote protocol for PROGRAM on 127.0.0.1:PORT\n"
    "                    (the loopback only; \"127.0.0.1:PORT\" is taken too):\n"
    "                    PROGRAM stops before its first instruction until gdb\n"
    "                    connects (target remote :PORT) and lets it run; the rest\n"
    "                    of the machine runs on meanwhile\n"
    "  --gdb-daemon NAME with --gdb: debug the daemon given with --start whose\n"
    "                    path ends in NAME instead of PROGRAM\n"
    "  -h, --help        this text\n"
    "\n"
    "Calls on a scheme whose daemon has exited fail with error 5 (I/O error).\n"
    "A guest process ended by a signal is reported on standard error. The exit\n"
    "status is 2 for a usage error and 128 + the signal that stopped velmora itself.\n";

struct Options {
  std::string command;
  kernel::KernelOptions kernel;
  std::uint32_t uid = 0;
  std::vector<std::string> daemons;
  std::uint64_t start_timeout_ms = 10000;
  std::vector<std::string> program;  // path and arguments
  std::string cwd = "/";             // PROGRAM's working directory
  bool pin = true;
  std::optional<int> cpu;  // the CPU asked for; none: one is chosen
  std::array<bool, hw::IDE_POSITIONS> drive_given{};
  std::uint32_t trace_classes = 0;
  std::string trace_file;  // empty: standard error
  std::optional<std::uint16_t> gdb_port;
  std::string gdb_daemon;  // empty: the debugger is PROGRAM's
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "velmora: %s\ntry 'velmora --help'\n", message.c_str());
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

// A byte count, with an optional K, M or G (powers of 1024).
std::uint64_t parse_size(const std::string& option, const char* text) {
  std::string digits = text;
  unsigned shift = 0;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        break;
    }
  }
  if (shift) digits.pop_back();
  std::uint64_t value = parse_number(option, digits.c_str());
  if (value > (UINT64_MAX >> shift)) usage_error(option + ": too large: " + text);
  return value << shift;
}

int line_option(const std::string& option, const char* text) {
  std::uint64_t line = parse_number(option, text);
  if (line >= static_cast<std::uint64_t>(hw::InterruptLines::COUNT))
    usage_error(option + ": interrupt line " + text + " out of range 0-" +
                std::to_string(hw::InterruptLines::COUNT - 1));
  return static_cast<int>(line);
}

// POSITION=VALUE: the drive spec at POSITION, and VALUE.
hw::DriveSpec& drive_option(Options& o, const std::string& option, const char* text,
                            std::string* value_out = nullptr) {
  std::string spec = text;
  std::size_t eq = spec.find('=');
  if (eq == std::string::npos) usage_error(option + ": expected POSITION=VALUE");
  int position = hw::ide_position_by_name(spec.substr(0, eq));
  if (position < 0) usage_error(option + ": unknown drive position " + spec.substr(0, eq));
  if (value_out) {
    if (o.drive_given[position]) usage_error(option + ": " + spec.substr(0, eq) + " given twice");
    o.drive_given[position] = true;
    *value_out = spec.substr(eq + 1);
  }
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

// A disk image holds whole sectors; a stray tail would be silently lost.
void check_image(const std::string& image) {
  struct stat st {};
  if (stat(image.c_str(), &st) != 0) return;  // opening it reports why
  if (S_ISREG(st.st_mode) && st.st_size % 512 != 0)
    usage_error("--disk: " + image + ": size " + std::to_string(st.st_size) +
                " is not a whole number of 512-byte sectors");
}

void parse_disk(Options& o, const char* text) {
  std::string image;
  hw::DriveSpec& drive = drive_option(o, "--disk", text, &image);
  if (image.empty()) usage_error("--disk: no image");
  if (image == "packet") {
    drive.kind = hw::DriveSpec::Packet;
  } else {
    check_image(image);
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

std::uint64_t start_timeout(const char* text) {
  std::uint64_t seconds = parse_number("--start-timeout", text);
  if (seconds == 0 || seconds > 86400) usage_error("--start-timeout: from 1 to 86400 seconds");
  return seconds * 1000;
}

void parse_trace(Options& o, const char* text) {
  std::uint32_t classes = 0;
  std::string error;
  if (!debug::parse_classes(text, classes, error)) usage_error("--trace: " + error);
  o.trace_classes |= classes;
}

void parse_gdb(Options& o, const char* text) {
  std::uint16_t port = 0;
  std::string error;
  if (!debug::parse_gdb_endpoint(text, port, error)) usage_error("--gdb: " + error);
  o.gdb_port = port;
}

// The last component of a daemon's path (host or initfs:), as --gdb-daemon names it.
std::string daemon_name(const std::string& daemon) {
  std::size_t slash = daemon.find_last_of("/:");
  return slash == std::string::npos ? daemon : daemon.substr(slash + 1);
}

// --gdb-daemon names one of the daemons to be started.
void check_gdb_daemon(const Options& o) {
  if (o.gdb_daemon.empty()) return;
  for (const std::string& daemon : o.daemons)
    if (daemon_name(daemon) == o.gdb_daemon) return;
  usage_error("--gdb-daemon: no daemon " + o.gdb_daemon + " is started with --start");
}

// A host PROGRAM must be a file; initfs: paths are checked when opened.
void check_program(const std::string& program) {
  if (program.starts_with("initfs:")) return;
  struct stat st {};
  if (stat(program.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    usage_error(program + ": is a directory, not a program");
}

// Long options without a short form get codes past every character.
enum OptionCode {
  OPT_ROOT = 256,
  OPT_INITFS,
  OPT_UID,
  OPT_CWD,
  OPT_MAX_PROCESSES,
  OPT_START,
  OPT_START_TIMEOUT,
  OPT_BRK_LIMIT,
  OPT_IRQ_OFF,
  OPT_DISK,
  OPT_DISK_ERROR,
  OPT_DISK_STUCK,
  OPT_NET,
  OPT_NET_OUTSIDE,
  OPT_MAC,
  OPT_NET_IRQ,
  OPT_NET_RX_QUEUE,
  OPT_NET_TX_QUEUE,
  OPT_NET_HOLD_TX,
  OPT_NET_RX_BURST,
  OPT_CPU,
  OPT_AUDIO,
  OPT_AUDIO_NO_VRA,
  OPT_AUDIO_RATE,
  OPT_AUDIO_IRQ,
  OPT_AUDIO_NO_CODEC,
  OPT_AUDIO_RESET_STUCK,
  OPT_VERSION,
  OPT_TRACE,
  OPT_TRACE_FILE,
  OPT_GDB,
  OPT_GDB_DAEMON,
};

const option LONG_OPTIONS[] = {
    {"root", required_argument, nullptr, OPT_ROOT},
    {"initfs", required_argument, nullptr, OPT_INITFS},
    {"uid", required_argument, nullptr, OPT_UID},
    {"cwd", required_argument, nullptr, OPT_CWD},
    {"max-processes", required_argument, nullptr, OPT_MAX_PROCESSES},
    {"start", required_argument, nullptr, OPT_START},
    {"start-timeout", required_argument, nullptr, OPT_START_TIMEOUT},
    {"brk-limit", required_argument, nullptr, OPT_BRK_LIMIT},
    {"irq-off", required_argument, nullptr, OPT_IRQ_OFF},
    {"disk", required_argument, nullptr, OPT_DISK},
    {"disk-error", required_argument, nullptr, OPT_DISK_ERROR},
    {"disk-stuck", required_argument, nullptr, OPT_DISK_STUCK},
    {"net", required_argument, nullptr, OPT_NET},
    {"net-outside", no_argument, nullptr, OPT_NET_OUTSIDE},
    {"mac", required_argument, nullptr, OPT_MAC},
    {"net-irq", required_argument, nullptr, OPT_NET_IRQ},
    {"net-rx-queue", required_argument, nullptr, OPT_NET_RX_QUEUE},
    {"net-tx-queue", required_argument, nullptr, OPT_NET_TX_QUEUE},
    {"net-hold-tx", no_argument, nullptr, OPT_NET_HOLD_TX},
    {"net-rx-burst", required_argument, nullptr, OPT_NET_RX_BURST},
    {"cpu", required_argument, nullptr, OPT_CPU},
    {"audio", required_argument, nullptr, OPT_AUDIO},
    {"audio-no-vra", no_argument, nullptr, OPT_AUDIO_NO_VRA},
    {"audio-rate", required_argument, nullptr, OPT_AUDIO_RATE},
    {"audio-irq", required_argument, nullptr, OPT_AUDIO_IRQ},
    {"audio-no-codec", no_argument, nullptr, OPT_AUDIO_NO_CODEC},
    {"audio-reset-stuck", no_argument, nullptr, OPT_AUDIO_RESET_STUCK},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"trace", required_argument, nullptr, OPT_TRACE},
    {"trace-file", required_argument, nullptr, OPT_TRACE_FILE},
    {"gdb", required_argument, nullptr, OPT_GDB},
    {"gdb-daemon", required_argument, nullptr, OPT_GDB_DAEMON},
    {nullptr, 0, nullptr, 0},
};

// The option getopt_long just took, as the user spelled it, for messages.
std::string option_name(int code) {
  for (const option& opt : LONG_OPTIONS)
    if (opt.name && opt.val == code) return std::string("--") + opt.name;
  return std::string("-") + static_cast<char>(code);
}

void apply_option(Options& o, int code, const char* arg) {
  std::string a = option_name(code);
  hw::MachineOptions& m = o.kernel.machine;
  // One option per line reads best here.
  // clang-format off
  switch (code) {
    case OPT_ROOT: o.kernel.root_dir = arg; break;
    case OPT_INITFS: o.kernel.initfs_dir = arg; break;
    case OPT_UID: {
      std::uint64_t uid = parse_number(a, arg);
      if (uid > UINT32_MAX) usage_error("--uid: out of range");
      o.uid = static_cast<std::uint32_t>(uid);
      break;
    }
    case OPT_CWD:
      o.cwd = arg;
      if (o.cwd.empty() || o.cwd[0] != '/') usage_error("--cwd: not a root path: " + o.cwd);
      break;
    case OPT_MAX_PROCESSES: o.kernel.max_processes = parse_number(a, arg); break;
    case OPT_START: o.daemons.push_back(arg); break;
    case OPT_START_TIMEOUT: o.start_timeout_ms = start_timeout(arg); break;
    case OPT_BRK_LIMIT: o.kernel.brk_limit = parse_size(a, arg); break;
    case OPT_IRQ_OFF: m.irq_off.insert(line_option(a, arg)); break;
    case OPT_DISK: parse_disk(o, arg); break;
    case OPT_DISK_ERROR: case OPT_DISK_STUCK: parse_disk_fault(o, a, arg); break;
    case OPT_NET: parse_net(o, arg); break;
    case OPT_NET_OUTSIDE: m.net.allow_outside = true; break;
    case OPT_MAC: parse_mac(o, arg); break;
    case OPT_NET_IRQ: m.net.irq = line_option(a, arg); break;
    case OPT_NET_RX_QUEUE: m.net.rx_queue_size = queue_size(a, arg); break;
    case OPT_NET_TX_QUEUE: m.net.tx_queue_size = queue_size(a, arg); break;
    case OPT_NET_HOLD_TX: m.net.hold_tx = true; break;
    case OPT_NET_RX_BURST: m.net.rx_burst = rx_burst(arg); break;
    case OPT_CPU: parse_cpu(o, arg); break;
    case OPT_AUDIO: m.audio.wav_path = arg; break;
    case OPT_AUDIO_NO_VRA: m.audio.variable_rate = false; break;
    case OPT_AUDIO_RATE: m.audio.only_rate = audio_rate(arg); break;
    case OPT_AUDIO_IRQ: m.audio.irq = line_option(a, arg); break;
    case OPT_AUDIO_NO_CODEC: m.audio.codec_absent = true; break;
    case OPT_AUDIO_RESET_STUCK: m.audio.reset_stuck = true; break;
    case 'v': o.trace_classes |= debug::TRACE_VERBOSE; break;
    case OPT_TRACE: parse_trace(o, arg); break;
    case OPT_TRACE_FILE: o.trace_file = arg; break;
    case OPT_GDB: parse_gdb(o, arg); break;
    case OPT_GDB_DAEMON: o.gdb_daemon = arg; break;
    case 'h': std::fputs(USAGE, stdout); std::exit(0);
    case OPT_VERSION: std::printf("velmora %s\n", VELMORA_VERSION); std::exit(0);
    default: std::exit(2);  // getopt_long has said what was wrong
  }
  // clang-format on
}

Options parse_options(int argc, char** argv) {
  if (argc < 2) usage_error("no command");
  Options o;
  o.command = argv[1];
  if (o.command == "-h" || o.command == "--help") {
    std::fputs(USAGE, stdout);
    std::exit(0);
  }
  if (o.command == "--version") {
    std::printf("velmora %s\n", VELMORA_VERSION);
    std::exit(0);
  }
  if (o.command != "run" && o.command != "boot") usage_error("unknown command " + o.command);
  // The command's own argument vector: options until PROGRAM (or "--"); PROGRAM's
  // arguments are its own.
  int sub_argc = argc - 1;
  char** sub_argv = argv + 1;
  optind = 1;
  opterr = 0;
  for (;;) {
    int code = getopt_long(sub_argc, sub_argv, "+:vh", LONG_OPTIONS, nullptr);
    if (code == -1) break;
    if (code == '?') {
      std::string given = sub_argv[optind - 1];
      if (optopt) given = std::string("-") + static_cast<char>(optopt);
      usage_error("unknown option " + given);
    }
    if (code == ':') usage_error(std::string(sub_argv[optind - 1]) + " needs a value");
    apply_option(o, code, optarg);
  }
  for (int i = optind; i < sub_argc; ++i) o.program.push_back(sub_argv[i]);
  if (o.command == "run" && o.program.empty()) usage_error("no program");
  if (!o.program.empty()) check_program(o.program[0]);
  if (!o.gdb_daemon.empty() && !o.gdb_port) usage_error("--gdb-daemon needs --gdb PORT");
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

// Starts ARGV; with a debugger's listening GDB_FD (>= 0), held for the debugger
// that connects there.
kernel::Process* start(kernel::Kernel& k, const std::vector<std::string>& argv, std::uint32_t uid,
                       int gdb_fd = -1) {
  std::string error;
  std::string path = host_path(k, argv[0], error);
  kernel::Process* p = path.empty() ? nullptr : k.spawn(path, argv, uid, error, gdb_fd >= 0);
  if (!p) {
    std::fprintf(stderr, "velmora: %s: %s\n", argv[0].c_str(), error.c_str());
    if (gdb_fd >= 0) close(gdb_fd);
    return nullptr;
  }
  if (gdb_fd >= 0) {
    std::uint16_t port = debug::bound_port(gdb_fd);
    k.debug(*p, gdb_fd);
    std::fprintf(stderr, "velmora: waiting for gdb on 127.0.0.1:%u\n", port);
  }
  return p;
}

// The debugger's listening socket, when one is asked for; exits with one line
// when the port cannot be had.
int listen_for_gdb(const Options& o) {
  if (!o.gdb_port) return -1;
  std::string error;
  int fd = debug::listen_loopback(*o.gdb_port, error);
  if (fd < 0) {
    std::fprintf(stderr, "velmora: --gdb: %s\n", error.c_str());
    std::exit(STATUS_CANNOT_RUN);
  }
  return fd;
}

// When the network device last moved a frame, as the loop sees it.
class NetActivity {
 public:
  // True when frames moved since the last look.
  bool sample(kernel::Kernel& k) {
    std::uint64_t traffic = k.machine().net_traffic();
    if (traffic == seen_) return false;
    seen_ = traffic;
    last_ms_ = k.now_ms();
    return true;
  }
  std::uint64_t last_ms() const { return last_ms_; }

 private:
  std::uint64_t seen_ = 0;
  std::uint64_t last_ms_ = 0;
};

// Sound already handed to the audio controller is played out (and recorded), frames
// already transmitted reach the wire, and a conversation still going on the network
// (a stack sending what a closed connection had left, the peer acknowledging it) runs
// until the wire has been quiet a moment, before the machine goes: a real machine would
// go on playing and sending after its program exits.
void drain_devices(kernel::Kernel& k, NetActivity& activity) {
  constexpr std::uint64_t AUDIO_LIMIT_MS = 10000;     // a full ring at the lowest rate plays 8 s
  constexpr std::uint64_t NET_LIMIT_MS = 2000;        // a peer that reads nothing gets no longer
  constexpr std::uint64_t NET_QUIET_MS = 250;         // far above a segment's round trip here
  constexpr std::uint64_t NET_TALK_LIMIT_MS = 30000;  // however long a conversation goes on
  hw::Ac97* audio = k.machine().audio();
  std::uint64_t start = k.now_ms();
  // The loop sleeps until something happens: a timer wakes it to see the quiet out.
  std::uint64_t wake = 0;
  auto wake_after_quiet = [&] {
    if (wake) k.cancel(wake);
    wake = k.schedule((NET_QUIET_MS + 1) * 1000, [&wake] { wake = 0; });
  };
  if (k.machine().net_traffic()) wake_after_quiet();
  k.run_until([&] {
    // Sampled first: the time of the last frame is never later than now.
    if (activity.sample(k)) wake_after_quiet();
    std::uint64_t now = k.now_ms();
    std::uint64_t waited = now - start;
    bool sound = audio && audio->playing() && waited <= AUDIO_LIMIT_MS;
    bool frames = k.machine().output_waiting() && waited <= NET_LIMIT_MS;
    bool talking = k.machine().net_traffic() && now - activity.last_ms() < NET_QUIET_MS &&
                   waited <= NET_TALK_LIMIT_MS;
    return !sound && !frames && !talking;
  });
  if (wake) k.cancel(wake);
}

int host_status(std::int64_t status) {
  return status >= 0 ? static_cast<int>(status) : 128 - static_cast<int>(status);
}

// How a process that was to go on ended, for messages: a signal's end has been
// reported by the kernel already.
std::string exit_text(const kernel::Process& p) {
  if (p.status < 0) return "killed by " + debug::signal_name(static_cast<std::uint64_t>(-p.status));
  return "exited with status " + std::to_string(p.status);
}

// Starts DAEMON and waits until it registers a scheme; false, once reported, if it
// ends first or keeps neither within the time-out.
// A daemon under a debugger (GDB_FD >= 0) has no time-out: it runs at the debugger's pace.
bool start_daemon(kernel::Kernel& k, const std::string& daemon, std::uint64_t timeout_ms,
                  std::uint64_t& pid, int gdb_fd) {
  kernel::Process* d = start(k, {daemon}, 0, gdb_fd);
  if (!d) return false;
  pid = d->pid;
  auto timed_out = std::make_shared<bool>(false);
  std::uint64_t timer =
      gdb_fd >= 0 ? 0 : k.schedule(timeout_ms * 1000, [timed_out] { *timed_out = true; });
  k.run_until([&] {
    kernel::Process* p = k.process(pid);
    return !p || p->registered_scheme || p->state == kernel::Process::State::Zombie || *timed_out;
  });
  if (timer) k.cancel(timer);
  if (k.interrupted()) return false;
  kernel::Process* p = k.process(pid);
  if (p && p->registered_scheme && p->state != kernel::Process::State::Zombie) return true;
  // Status 0 before registering: a driver that found no device to drive, by design.
  if (p && p->state == kernel::Process::State::Zombie && p->status == 0) return true;
  if (!p || p->state == kernel::Process::State::Zombie) {
    std::string how = p ? exit_text(*p) : "ended";
    std::fprintf(stderr, "velmora: %s (pid %llu): %s before registering a scheme\n", daemon.c_str(),
                 static_cast<unsigned long long>(pid), how.c_str());
  } else {
    std::fprintf(stderr,
                 "velmora: %s (pid %llu): registered no scheme within %llu s (--start-timeout)\n",
                 daemon.c_str(), static_cast<unsigned long long>(pid),
                 static_cast<unsigned long long>(timeout_ms / 1000));
  }
  return false;
}

// The started daemons, each reported once if it ends while the run goes on.
class DaemonWatch {
 public:
  void add(std::uint64_t pid) { pids_.push_back(pid); }
  void check(kernel::Kernel& k) {
    for (std::uint64_t& pid : pids_) {
      if (!pid) continue;
      kernel::Process* p = k.process(pid);
      if (p && p->state != kernel::Process::State::Zombie) continue;
      // Deaths by signal have their line from the kernel.
      if (p && p->status >= 0)
        std::fprintf(stderr, "velmora: %s (pid %llu): %s\n", p->name.c_str(),
                     static_cast<unsigned long long>(pid), exit_text(*p).c_str());
      pid = 0;
    }
  }

 private:
  std::vector<std::uint64_t> pids_;
};

int stopped_status(const kernel::Kernel& k) {
  return 128 + k.stop_signal();
}

int run(Options& o) {
  check_gdb_daemon(o);
  int gdb_fd = listen_for_gdb(o);
  ScratchDir root_scratch, initfs_scratch;
  if (o.kernel.root_dir.empty()) o.kernel.root_dir = root_scratch.make();
  if (o.kernel.initfs_dir.empty()) o.kernel.initfs_dir = initfs_scratch.make();
  kernel::SyscallTable calls;
  syscalls::register_handlers(calls);
  kernel::Kernel k(o.kernel, calls);
  std::string error;
  if (!k.start(error)) {
    std::fprintf(stderr, "velmora: %s\n", error.c_str());
    return STATUS_CANNOT_RUN;
  }
  host::enter_raw_terminal();
  DaemonWatch watch;
  for (const std::string& daemon : o.daemons) {
    std::uint64_t pid = 0;
    bool debugged = gdb_fd >= 0 && daemon_name(daemon) == o.gdb_daemon;
    bool started = start_daemon(k, daemon, o.start_timeout_ms, pid, debugged ? gdb_fd : -1);
    if (debugged) gdb_fd = -1;
    if (k.interrupted()) return stopped_status(k);
    if (!started) return STATUS_CANNOT_RUN;
    kernel::Process* d = k.process(pid);
    if (d && d->state != kernel::Process::State::Zombie) watch.add(pid);
  }
  watch.check(k);
  kernel::Process* main_process = start(k, o.program, o.uid, gdb_fd);
  if (!main_process) return STATUS_CANNOT_RUN;
  main_process->cwd = o.cwd;
  std::uint64_t pid = main_process->pid;
  NetActivity activity;
  k.run_until([&] {
    watch.check(k);
    activity.sample(k);
    return k.process(pid)->state == kernel::Process::State::Zombie;
  });
  if (k.interrupted()) return stopped_status(k);
  int status = host_status(k.process(pid)->status);
  drain_devices(k, activity);
  if (k.interrupted()) return stopped_status(k);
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

// The trace goes to standard error, or to the file given (made afresh).
void set_up_trace(const Options& o) {
  std::FILE* sink = stderr;
  if (!o.trace_file.empty()) {
    sink = std::fopen(o.trace_file.c_str(), "we");
    if (!sink) {
      std::fprintf(stderr, "velmora: --trace-file: %s: %s\n", o.trace_file.c_str(),
                   std::strerror(errno));
      std::exit(STATUS_CANNOT_RUN);
    }
  }
  std::uint32_t classes = o.trace_classes;
  if (!o.trace_file.empty() && !classes) classes = debug::TRACE_VERBOSE;
  debug::trace().configure(classes, sink);
}

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  set_up_trace(options);
  place_on_one_cpu(options);
  int status = options.command == "boot" ? boot(options) : run(options);
  host::restore_terminal();
  return status;
}
