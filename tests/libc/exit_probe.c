/* Prints what runs on the way in and out, for a driver to compare:
 *   exit_probe order    32 handlers, the 33rd refused, exit(7)
 *   exit_probe nested   a handler that registers another
 *   exit_probe again    a handler that calls exit(9) while handlers remain
 *   exit_probe return   main returns 5
 *   exit_probe quick    _exit(3): no handlers, no destructors */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ctest.h"

static int fillers_run;

static void say(const char* text) {
  ctest_print(text);
  ctest_print("\n");
}

static void preinit(int argc, char** argv, char** envp) {
  (void)argv;
  say(argc >= 2 && envp == environ ? "preinit" : "preinit with wrong arguments");
}
__attribute__((section(".preinit_array"), used)) static void (*preinit_entry)(int, char**,
                                                                              char**) = preinit;

__attribute__((constructor(101))) static void init_first(void) {
  say("init 1");
}
__attribute__((constructor(102))) static void init_second(void) {
  say("init 2");
}
__attribute__((destructor)) static void fini(void) {
  ctest_print("fini, fillers run: ");
  ctest_print_int(fillers_run);
  ctest_print("\n");
}

static void f(void) {
  say("f");
}
static void g(void) {
  say("g");
}
static void h(void) {
  say("h");
}
static void filler(void) {
  ++fillers_run;
}
static void late(void) {
  say("late");
}
static void registers_late(void) {
  say("registers late");
  atexit(late);
}
static void exits_again(void) {
  say("exits again");
  exit(9);
}
static void with_status(int status, void* arg) {
  ctest_print("on_exit ");
  ctest_print_int(status);
  ctest_print(" ");
  ctest_print((const char*)arg);
  ctest_print("\n");
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  say("main");
  if (strcmp(mode, "order") == 0) {
    atexit(f);
    atexit(g);
    atexit(h);
    on_exit(with_status, "arg");
    for (int i = 0; i < 28; ++i) {
      if (atexit(filler) != 0) say("refused too early");
    }
    say(atexit(f) == -1 && on_exit(with_status, "x") == -1 ? "33rd refused" : "33rd taken");
    exit(7);
  }
  if (strcmp(mode, "nested") == 0) {
    atexit(f);
    atexit(registers_late);
    exit(0);
  }
  if (strcmp(mode, "again") == 0) {
    atexit(f);
    atexit(exits_again);
    atexit(g);
    exit(1);
  }
  if (strcmp(mode, "return") == 0) {
    atexit(f);
    on_exit(with_status, "returned");
    return 5;
  }
  if (strcmp(mode, "quick") == 0) {
    atexit(f);
    _exit(3);
  }
  return 100;
}
