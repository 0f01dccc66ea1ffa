# Makes N getpid calls, N given as the first argument in decimal, then exits.
.globl _start
.text
_start:
  xor %r12, %r12
  cmp $2, %rdi
  jb loop_start
  mov 8(%rsi), %rsi          # argv[1]
parse:
  movzbl (%rsi), %eax
  sub $'0', %eax
  jb loop_start
  cmp $9, %eax
  ja loop_start
  imul $10, %r12
  add %rax, %r12
  inc %rsi
  jmp parse
loop_start:
  test %r12, %r12
  jz done
1:
  mov $8, %eax               # getpid
  syscall
  dec %r12
  jnz 1b
done:
  xor %eax, %eax             # exit(0)
  xor %edi, %edi
  syscall
  ud2
