# Ends in the way its mode names: the first argument, or (for a daemon, which
# gets none) the first letter of its file name.
#   segv  writes through a null pointer at fault_here
#   exit  exits with 3
#   term  sends itself signal 15
#   hang  sleeps for ever
#   register  registers the scheme "endprobe", sleeps 100 ms, exits with 4
#   client    opens "endprobe:x", then exits with 0 whatever the answer
# Anything else ("none") exits with 0.
.globl _start, fault_here
.text
_start:
  cmpq $2, (%rsp)
  jb from_name
  mov 16(%rsp), %rsi         # argv[1]
  jmp pick
from_name:                   # the letter after the last '/' or ':' of argv[0]
  mov 8(%rsp), %rsi
  mov %rsi, %rdx
scan:
  movzbl (%rdx), %eax
  test %al, %al
  jz pick
  inc %rdx
  cmp $'/', %al
  je mark
  cmp $':', %al
  jne scan
mark:
  mov %rdx, %rsi
  jmp scan
pick:
  movzbl (%rsi), %eax
  cmp $'s', %al
  je segv
  cmp $'e', %al
  je exit3
  cmp $'t', %al
  je term
  cmp $'h', %al
  je hang
  cmp $'r', %al
  je register
  cmp $'c', %al
  je client
done:
  xor %eax, %eax             # exit(0)
  xor %edi, %edi
  syscall
  ud2
segv:
  xor %ebx, %ebx
fault_here:
  movb $1, (%rbx)
  ud2
exit3:
  xor %eax, %eax             # exit(3)
  mov $3, %edi
  syscall
  ud2
term:
  mov $8, %eax               # getpid()
  syscall
  mov %rax, %rdi
  mov $16, %eax              # kill(pid, 15)
  mov $15, %esi
  syscall
  ud2
hang:
  mov $10, %eax              # sleep_ms(1000), for ever
  mov $1000, %edi
  syscall
  jmp hang
register:
  mov $1, %eax               # open(":endprobe", 9, read-write)
  lea scheme(%rip), %rdi
  mov $9, %esi
  mov $2, %edx
  syscall
  mov $10, %eax              # sleep_ms(100)
  mov $100, %edi
  syscall
  xor %eax, %eax             # exit(4)
  mov $4, %edi
  syscall
  ud2
client:
  mov $1, %eax               # open("endprobe:x", 10, read-only)
  lea path(%rip), %rdi
  mov $10, %esi
  xor %edx, %edx
  syscall
  jmp done
.section .rodata
scheme: .ascii ":endprobe"
path: .ascii "endprobe:x"
