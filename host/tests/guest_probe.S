# A guest that checks what its kernel promises at the machine level and
# reports the first broken promise as its exit status:
#   10 argc in rdi, 11 argv in rsi, 12 program headers in rdx/rcx,
#   13 no environment in r8, 20 bad pointer not refused with 14,
#   21 32-bit entry not refused with 38, 22 unknown call not refused with 38.
# With an argument it then faults on purpose.
.globl _start
.text
_start:
  mov (%rsp), %rax
  cmp %rax, %rdi
  jne fail10
  lea 8(%rsp), %rax
  cmp %rax, %rsi
  jne fail11
  test %rdx, %rdx
  jz fail12
  cmpl $0x6, (%rdx)          # the first program header is PT_PHDR or PT_LOAD
  ja fail12
  test %rcx, %rcx
  jz fail12
  test %r8, %r8
  jnz fail13
  mov %rdi, %r12

  mov $4, %eax               # write(1, 16, 3): 16 is never mapped
  mov $1, %edi
  mov $16, %esi
  mov $3, %edx
  syscall
  cmp $-14, %rax
  jne fail20

  mov $20, %eax              # Linux i386 getpid through int 0x80
  int $0x80
  cmp $-38, %rax
  jne fail21

  mov $63, %eax              # no such velmora call
  syscall
  cmp $-38, %rax
  jne fail22

  cmp $1, %r12
  je done
  movq $1, 0                 # fault: the kernel reports signal 11
done:
  xor %edi, %edi
  jmp leave
fail10: mov $10, %edi
  jmp leave
fail11: mov $11, %edi
  jmp leave
fail12: mov $12, %edi
  jmp leave
fail13: mov $13, %edi
  jmp leave
fail20: mov $20, %edi
  jmp leave
fail21: mov $21, %edi
  jmp leave
fail22: mov $22, %edi
leave:
  xor %eax, %eax             # exit
  syscall
  ud2
