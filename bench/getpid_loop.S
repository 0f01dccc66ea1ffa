# Makes N system calls, N given as the first argument in decimal, then exits.
# The call is getpid (8), or the number given as a second argument.
.globl _start
.text
_start:
  mov %rsi, %r14             # argv
  mov %rdi, %r15             # argc
  mov $8, %r13
  cmp $3, %r15
  jb 2f
  mov 16(%r14), %rsi         # argv[2]
  call parse_decimal
  mov %rax, %r13
2:
  xor %r12, %r12
  cmp $2, %r15
  jb loop_start
  mov 8(%r14), %rsi          # argv[1]
  call parse_decimal
  mov %rax, %r12
loop_start:
  test %r12, %r12
  jz done
1:
  mov %r13, %rax
  syscall
  dec %r12
  jnz 1b
done:
  xor %eax, %eax             # exit(0)
  xor %edi, %edi
  syscall
  ud2

# The decimal number at rsi, up to its first non-digit, in rax.
parse_decimal:
  xor %eax, %eax
3:
  movzbl (%rsi), %ecx
  sub $'0', %ecx
  jb 4f
  cmp $9, %ecx
  ja 4f
  imul $10, %rax
  add %rcx, %rax
  inc %rsi
  jmp 3b
4:
  ret
