# Processes making processes; reports the first broken promise as its status:
#   40 fork failed                       41 waitpid gave the wrong child
#   42 exit code 7 not reported as 7     43 no more children not error 10
#   44 death by signal 11 not reported as -11
#   45 a pipe shared with a child gave the wrong bytes or no end of file
#   46 exec of a file that is no velmora executable not refused with 8
# The children: one exits 7, one execs initfs:probe with "crash", one writes
# to a pipe, one tries to exec initfs:notelf and exits with the error.
.globl _start
.text
_start:
  # A child that exits with 7.
  mov $32, %eax
  syscall
  test %rax, %rax
  js fail40
  jz child_exit7
  mov %rax, %r12
  call wait_any
  cmp %r12, %rax
  jne fail41
  cmpq $7, status(%rip)
  jne fail42
  call wait_any
  cmp $-10, %rax
  jne fail43

  # A child that execs a program which faults.
  mov $32, %eax
  syscall
  test %rax, %rax
  jz child_exec_crash
  call wait_any
  cmpq $-11, status(%rip)
  jne fail44

  # A pipe: the child writes "hi" and exits, the parent reads it, then end of file.
  mov $20, %eax
  lea fds(%rip), %rdi
  syscall
  mov $32, %eax
  syscall
  test %rax, %rax
  jz child_pipe
  mov $2, %eax              # the parent closes its write end
  mov fds+8(%rip), %rdi
  syscall
  mov $3, %eax
  mov fds(%rip), %rdi
  lea buf(%rip), %rsi
  mov $16, %edx
  syscall
  cmp $2, %rax
  jne fail45
  cmpw $0x6968, buf(%rip)   # "hi"
  jne fail45
  mov $3, %eax
  mov fds(%rip), %rdi
  lea buf(%rip), %rsi
  mov $16, %edx
  syscall
  test %rax, %rax           # every writer gone: end of file
  jnz fail45
  call wait_any

  # A child whose exec is refused reports the error as its exit code.
  mov $32, %eax
  syscall
  test %rax, %rax
  jz child_exec_bad
  call wait_any
  cmpq $8, status(%rip)
  jne fail46

  xor %edi, %edi
  jmp leave

wait_any:
  mov $7, %eax
  xor %edi, %edi
  lea status(%rip), %rsi
  xor %edx, %edx
  syscall
  ret

child_exit7:
  mov $7, %edi
  jmp leave
child_exec_crash:
  mov $33, %eax
  lea probe_path(%rip), %rdi
  mov $12, %esi
  lea crash_args(%rip), %rdx
  mov $11, %r10             # "probe\0crash", last NUL not counted
  xor %r8, %r8
  xor %r9, %r9
  syscall
  mov $99, %edi
  jmp leave
child_pipe:
  mov $4, %eax
  mov fds+8(%rip), %rdi
  lea hi(%rip), %rsi
  mov $2, %edx
  syscall
  xor %edi, %edi
  jmp leave
child_exec_bad:
  mov $33, %eax
  lea bad_path(%rip), %rdi
  mov $13, %esi
  lea crash_args(%rip), %rdx
  mov $5, %r10
  xor %r8, %r8
  xor %r9, %r9
  syscall
  neg %rax
  mov %rax, %rdi
  jmp leave

fail40: mov $40, %edi
  jmp leave
fail41: mov $41, %edi
  jmp leave
fail42: mov $42, %edi
  jmp leave
fail43: mov $43, %edi
  jmp leave
fail44: mov $44, %edi
  jmp leave
fail45: mov $45, %edi
  jmp leave
fail46: mov $46, %edi
leave:
  xor %eax, %eax
  syscall
  ud2

.data
probe_path: .ascii "initfs:probe"
bad_path: .ascii "initfs:notelf"
crash_args: .asciz "probe"
  .asciz "crash"
hi: .ascii "hi"
.bss
status: .quad 0
fds: .quad 0, 0
buf: .space 16
