// Runs the libc benchmark built against velmora's libc (under the host kernel), glibc
// and musl, one after the other in this invocation, and prints each case's time per
// operation and velmora's time as a ratio of the others' (below 1: velmora is faster).
//
//   libc_bench [MS]    about MS milliseconds per case and run (default 300)
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Build {
  std::string name;
  std::string command;
};

// Case name to picoseconds per operation, in the order the program printed them.
struct Figures {
  std::vector<std::string> order;
  std::map<std::string, double> ns;
};

Figures run(const Build& build) {
  Figures figures;
  std::FILE* out = popen(build.command.c_str(), "r");
  if (out == nullptr) {
    std::fprintf(stderr, "libc_bench: cannot run %s\n", build.command.c_str());
    std::exit(1);
  }
  char name[64];
  unsigned long long ps = 0;
  while (std::fscanf(out, "%63s %llu", name, &ps) == 2) {
    figures.order.push_back(name);
    figures.ns[name] = static_cast<double>(ps) / 1000.0;
  }
  int status = pclose(out);
  if (status != 0 || figures.order.empty()) {
    std::fprintf(stderr, "libc_bench: %s failed\n", build.command.c_str());
    std::exit(1);
  }
  return figures;
}

std::string ratio(const Figures& ours, const Figures* other, const std::string& name) {
  if (other == nullptr || !other->ns.count(name)) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", ours.ns.at(name) / other->ns.at(name));
  return text;
}

std::string time_of(const Figures* figures, const std::string& name) {
  if (figures == nullptr || !figures->ns.count(name)) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", figures->ns.at(name));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ms = argc > 1 ? argv[1] : "300";
  // The references' mktime then works in UTC, as ours always does.
  setenv("TZ", "UTC0", 1);
  std::vector<Build> builds = {
      {"velmora", std::string(VELMORA_HOST_KERNEL) + " run " + BENCH_LIBC_VELMORA + " " + ms},
      {"glibc", std::string(BENCH_LIBC_GLIBC) + " " + ms},
  };
  std::string musl = BENCH_LIBC_MUSL;
  if (!musl.empty()) builds.push_back({"musl", musl + " " + ms});

  std::vector<Figures> figures;
  for (const Build& b : builds) figures.push_back(run(b));
  const Figures& ours = figures[0];
  const Figures* glibc = &figures[1];
  const Figures* musl_figures = figures.size() > 2 ? &figures[2] : nullptr;

  std::printf("%-14s %12s %12s %12s %10s %10s\n", "case", "velmora ns", "glibc ns", "musl ns",
              "/glibc", "/musl");
  for (const std::string& name : ours.order) {
    std::printf("%-14s %12s %12s %12s %10s %10s\n", name.c_str(), time_of(&ours, name).c_str(),
                time_of(glibc, name).c_str(), time_of(musl_figures, name).c_str(),
                ratio(ours, glibc, name).c_str(), ratio(ours, musl_figures, name).c_str());
  }
  std::printf(
      "ns: time per operation; /glibc, /musl: velmora's time over theirs (below 1 is "
      "faster)\n");
  return 0;
}
