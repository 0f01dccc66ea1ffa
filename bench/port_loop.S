# Takes port rights, then makes N one-byte reads of port 0x80, N given as
# the first argument in decimal.
.globl _start
.text
_start:
  xor %r12, %r12
  cmp $2, %rdi
  jb take_rights
  mov 8(%rsi), %rsi
parse:
  movzbl (%rsi), %eax
  sub $'0', %eax
  jb take_rights
  cmp $9, %eax
  ja take_rights
  imul $10, %r12
  add %rax, %r12
  inc %rsi
  jmp parse
take_rights:
  mov $22, %eax              # iopl
  syscall
  test %r12, %r12
  jz done
1:
  inb $0x80, %al
  dec %r12
  jnz 1b
done:
  xor %eax, %eax
  xor %edi, %edi
  syscall
  ud2
