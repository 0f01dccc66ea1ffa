// Reading through the stream buffer.
#include <string.h>

#include "stdio/file.hpp"

using namespace libc::stdio;

extern "C" size_t fread(void* __restrict data, size_t size, size_t count, FILE* __restrict f) {
  size_t total;
  if (!transfer_size(f, size, count, &total) || total == 0) return 0;
  auto* p = static_cast<unsigned char*>(data);
  size_t copied = 0;
  // The copy loop below bypasses next_byte, so the pushed-back byte must be delivered first.
  if (f->ungot != kNoByte) {
    p[copied++] = static_cast<unsigned char>(f->ungot);
    f->ungot = kNoByte;
  }
  while (copied < total) {
    // Buffered bytes go out before any refill; end of input or an error keeps what was copied.
    if (f->rpos == f->rlen && fill(f) < 0) break;
    size_t piece = f->rlen - f->rpos;
    if (piece > total - copied) piece = total - copied;
    memcpy(p + copied, f->buf + f->rpos, piece);
    f->rpos += piece;
    copied += piece;
  }
  // Only whole items count: 10 bytes of size 4 give 2, though all 10 were consumed.
  return copied / size;
}
