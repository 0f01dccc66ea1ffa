/* Sleeps for the milliseconds given: the idle client of the audio benchmark. */
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  long ms = argc > 1 ? atol(argv[1]) : 0;
  while (ms > 0) {
    long step = ms > 1000 ? 1000 : ms;
    usleep((useconds_t)(step * 1000));
    ms -= step;
  }
  return 0;
}
