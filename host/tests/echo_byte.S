# Reads one byte from standard input, writes it back, exits with 0.
.globl _start
.text
_start:
  mov $3, %eax               # read(0, buf, 1)
  xor %edi, %edi
  lea buf(%rip), %rsi
  mov $1, %edx
  syscall
  mov %rax, %rdx
  mov $4, %eax               # write(1, buf, n)
  mov $1, %edi
  lea buf(%rip), %rsi
  syscall
  xor %eax, %eax             # exit(0)
  xor %edi, %edi
  syscall
  ud2
.bss
buf: .space 1
