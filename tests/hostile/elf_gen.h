/* Builds small velmora executables in memory: an ELF header, its program
 * headers and a few bytes of code that exit with a status. Guests write them
 * to a file and run them, whole or with fields changed. */
#ifndef HOSTILE_ELF_GEN_H
#define HOSTILE_ELF_GEN_H

#include <string.h>

#define ELF_BASE 0x400000ul
#define ELF_MAX_SEGMENTS 4

struct elf_segment {
  unsigned int type, flags;
  unsigned long offset, vaddr, paddr, filesz, memsz, align;
};

struct elf_image {
  unsigned char ident[16];
  unsigned short type, machine;
  unsigned int version;
  unsigned long entry, phoff, shoff;
  unsigned int flags;
  unsigned short ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
  struct elf_segment segments[ELF_MAX_SEGMENTS];
  unsigned char code[16];
};

/* `mov $0, %eax; mov $STATUS, %edi; syscall; jmp .`: the exit call. */
static inline void elf_exit_code(unsigned char* code, unsigned char status) {
  static const unsigned char text[] = {0xB8, 0, 0, 0, 0, 0xBF, 0, 0, 0, 0, 0x0F, 0x05, 0xEB, 0xFE};
  memcpy(code, text, sizeof text);
  code[6] = status;
}

/* A sound executable of one read-execute segment covering the whole file,
 * which exits with STATUS. */
static inline void elf_build(struct elf_image* image, unsigned char status) {
  memset(image, 0, sizeof *image);
  static const unsigned char ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  memcpy(image->ident, ident, sizeof ident);
  image->type = 2;     /* executable */
  image->machine = 62; /* x86-64 */
  image->version = 1;
  image->phoff = 64;
  image->ehsize = 64;
  image->phentsize = 56;
  image->phnum = ELF_MAX_SEGMENTS;
  for (int i = 0; i < ELF_MAX_SEGMENTS; ++i) image->segments[i].type = 4; /* PT_NOTE, ignored */
  struct elf_segment* text = &image->segments[0];
  text->type = 1; /* PT_LOAD */
  text->flags = 5;
  text->vaddr = text->paddr = ELF_BASE;
  text->filesz = text->memsz = sizeof *image;
  text->align = 0x1000;
  image->entry = ELF_BASE + __builtin_offsetof(struct elf_image, code);
  elf_exit_code(image->code, status);
}

#endif
