# Process entry. The kernel starts us with argc in rdi, argv in rsi, the program headers
# and their count in rdx and rcx and envp (or 0) in r8: already the argument registers of
# tessel_start, which never returns.
  .text
  .globl _start
  .type _start, @function
_start:
  xor %ebp, %ebp
  and $-16, %rsp
  call tessel_start
  ud2
  .size _start, . - _start
  .section .note.GNU-stack, "", @progbits
