/* play: plays a WAV file through the audio scheme. The file must hold integer PCM, 2
 * channels, 16 bits per sample, at the rate the device reports on "audio:"; anything else
 * is refused with one line naming the file and what differs. The samples go to "audio:"
 * in 4096-byte writes, the last one shorter, and the close hands over the remainder. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define WRITE_SIZE 4096
#define FORMAT_PCM 1
#define FORMAT_EXTENSIBLE 0xFFFE

struct wav_format {
  unsigned format, channels, rate, bits;
  unsigned long data_size;  /* as the data chunk says; the file may hold less */
};

static const char* program = "play";

static int fail(const char* path, const char* what) {
  fprintf(stderr, "%s: %s: %s\n", program, path, what);
  return 1;
}

static unsigned long le(const unsigned char* bytes, int size) {
  unsigned long value = 0;
  int i;
  for (i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

/* Reads exactly SIZE bytes unless the file ends first; the count read, -1 on an error. */
static long read_full(int fd, unsigned char* buffer, unsigned long size) {
  unsigned long total = 0;
  while (total < size) {
    long n = read(fd, buffer + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    total += (unsigned long)n;
  }
  return (long)total;
}

/* Walks the RIFF chunks up to "data", taking the format from "fmt ". Leaves FD at the
 * first sample. Returns NULL on success, or what is wrong. */
static const char* read_header(int fd, struct wav_format* wav) {
  unsigned char head[12], chunk[8], fmt[40];
  int have_format = 0;
  if (read_full(fd, head, 12) != 12 || memcmp(head, "RIFF", 4) != 0 ||
      memcmp(head + 8, "WAVE", 4) != 0)
    return "not a WAV file";
  for (;;) {
    unsigned long size;
    if (read_full(fd, chunk, 8) != 8) return have_format ? "no data chunk" : "no format chunk";
    size = le(chunk + 4, 4);
    if (memcmp(chunk, "fmt ", 4) == 0) {
      unsigned long keep = size < sizeof fmt ? size : sizeof fmt;
      if (size < 16 || read_full(fd, fmt, keep) != (long)keep) return "bad format chunk";
      if (lseek(fd, (off_t)(size - keep + (size & 1)), SEEK_CUR) < 0) return "bad format chunk";
      wav->format = (unsigned)le(fmt, 2);
      wav->channels = (unsigned)le(fmt + 2, 2);
      wav->rate = (unsigned)le(fmt + 4, 4);
      wav->bits = (unsigned)le(fmt + 14, 2);
      /* The extensible form names its real format in the first word of its sub-format. */
      if (wav->format == FORMAT_EXTENSIBLE && keep >= 26) wav->format = (unsigned)le(fmt + 24, 2);
      have_format = 1;
    } else if (memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return "no format chunk before the data";
      wav->data_size = size;
      return NULL;
    } else if (lseek(fd, (off_t)(size + (size & 1)), SEEK_CUR) < 0) {
      return "truncated chunk";
    }
  }
}

/* The rate in the first field of the device's information text; 0 if it has none. */
static unsigned device_rate(int audio) {
  char text[64];
  unsigned rate = 0;
  long n = read_full(audio, (unsigned char*)text, sizeof text - 1), i;
  if (n <= 0) return 0;
  for (i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) rate = rate * 10 + (unsigned)(text[i] - '0');
  return rate;
}

static int check_format(const char* path, const struct wav_format* wav, unsigned rate) {
  char what[128];
  if (wav->format != FORMAT_PCM) {
    snprintf(what, sizeof what, "not integer PCM (format %u)", wav->format);
    return fail(path, what);
  }
  if (wav->channels != 2) {
    snprintf(what, sizeof what, "%u channels, not 2", wav->channels);
    return fail(path, what);
  }
  if (wav->bits != 16) {
    snprintf(what, sizeof what, "%u-bit samples, not 16-bit", wav->bits);
    return fail(path, what);
  }
  if (wav->rate != rate) {
    snprintf(what, sizeof what, "%u Hz, but audio: plays at %u Hz", wav->rate, rate);
    return fail(path, what);
  }
  return 0;
}

static int write_all(int fd, const unsigned char* bytes, unsigned long size) {
  while (size > 0) {
    long n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    size -= (unsigned long)n;
  }
  return 0;
}

/* Copies the data chunk (or what the file holds of it) to AUDIO. */
static int copy_samples(const char* path, int in, int audio, unsigned long left) {
  static unsigned char buffer[WRITE_SIZE];
  while (left > 0) {
    unsigned long want = left < WRITE_SIZE ? left : WRITE_SIZE;
    long n = read_full(in, buffer, want);
    if (n < 0) return fail(path, strerror(errno));
    if (n == 0) break;  /* cut short: play what there is */
    if (write_all(audio, buffer, (unsigned long)n) != 0) return fail("audio:", strerror(errno));
    left -= (unsigned long)n;
    if ((unsigned long)n < want) break;
  }
  return 0;
}

int main(int argc, char** argv) {
  struct wav_format wav = {0, 0, 0, 0, 0};
  const char* problem;
  unsigned rate;
  int in, audio, status;
  if (argc != 2) {
    fprintf(stderr, "usage: play FILE.wav\n");
    return 2;
  }
  in = open(argv[1], O_RDONLY);
  if (in < 0) return fail(argv[1], strerror(errno));
  problem = read_header(in, &wav);
  if (problem) return fail(argv[1], problem);
  audio = open("audio:", O_RDWR);
  if (audio < 0) return fail("audio:", strerror(errno));
  rate = device_rate(audio);
  if (check_format(argv[1], &wav, rate) != 0) return 1;
  status = copy_samples(argv[1], in, audio, wav.data_size);
  if (close(audio) != 0 && status == 0) status = fail("audio:", strerror(errno));
  close(in);
  return status;
}
