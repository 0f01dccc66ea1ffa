# Checks the device rights of a driver and reports the first broken promise
# as its exit status:
#   30 iopl refused to user 0          31 port with no device not floating
#   32 32-bit in did not clear rax high 33 pci host bridge id wrong
#   34 absent pci function not all ones 35 phys_alloc failed
#   36 phys_map failed                  37 irq:14 did not open
#   38 8/16-bit in changed rax above it 39 out changed a register or flag
# With the argument "before" it uses a port before iopl, with "rights" a rep
# insb before iopl, with "string" an outsb from unmapped memory after it: each
# must end the process by signal 11.
.globl _start
.text
_start:
  mov %rdi, %r12              # argc
  mov %rsi, %r13              # argv
  cmp $2, %r12
  jb 1f
  mov 8(%r13), %rax
  cmpb $'r', (%rax)
  jne 2f
  lea scratch(%rip), %rdi     # string forms need the right too
  mov $4, %ecx
  mov $0x2f8, %dx
  rep insb
2:
  cmpb $'b', (%rax)
  jne 1f
  inb $0x80, %al              # no right yet
1:
  mov $22, %eax               # iopl
  syscall
  test %rax, %rax
  jnz fail30
  mov $0x2f8, %dx             # nothing lives there
  inb %dx, %al
  cmp $0xff, %al
  jne fail31
  mov $-1, %rax
  mov $0x2f8, %dx
  inl %dx, %eax
  mov $0xffffffff, %rcx
  cmp %rcx, %rax
  jne fail32
  mov $0x1122334455667788, %rax
  inb %dx, %al
  mov $0x11223344556677ff, %rcx
  cmp %rcx, %rax
  jne fail38
  inw %dx, %ax
  mov $0x112233445566ffff, %rcx
  cmp %rcx, %rax
  jne fail38
  mov $0x1122334455667788, %rax
  mov %rax, %rcx
  mov $0x2f8, %edx
  stc
  outb %al, %dx
  jnc fail39
  outl %eax, $0x80
  jnc fail39
  cmp %rcx, %rax
  jne fail39
  cmp $0x2f8, %rdx
  jne fail39
  mov $55, %eax               # pci_config(00:00.0 offset 0)
  xor %edi, %edi
  xor %esi, %esi
  xor %edx, %edx
  syscall
  cmp $0x12378086, %rax
  jne fail33
  mov $55, %eax               # 00:1f.0 is absent
  mov $(31 << 11), %edi
  xor %esi, %esi
  xor %edx, %edx
  syscall
  mov $0xffffffff, %rcx
  cmp %rcx, %rax
  jne fail34
  mov $23, %eax               # phys_alloc(8192)
  mov $8192, %edi
  syscall
  test %rax, %rax
  jle fail35
  mov %rax, %rdi
  mov $24, %eax               # phys_map(phys, 8192)
  mov $8192, %esi
  syscall
  test %rax, %rax
  jle fail36
  cmpq $0, 4096(%rax)         # zeroed, and writable
  jne fail36
  movq $7, 4096(%rax)
  mov $1, %eax                # open("irq:14", 2)
  lea irq(%rip), %rdi
  mov $6, %esi
  mov $2, %edx
  syscall
  test %rax, %rax
  js fail37
  cmp $2, %r12
  jb done
  mov $0x80, %dx
  xor %esi, %esi
  outsb                       # nothing is mapped at 0
done:
  xor %edi, %edi
  jmp leave
fail30: mov $30, %edi
  jmp leave
fail31: mov $31, %edi
  jmp leave
fail32: mov $32, %edi
  jmp leave
fail33: mov $33, %edi
  jmp leave
fail34: mov $34, %edi
  jmp leave
fail35: mov $35, %edi
  jmp leave
fail36: mov $36, %edi
  jmp leave
fail37: mov $37, %edi
  jmp leave
fail38: mov $38, %edi
  jmp leave
fail39: mov $39, %edi
leave:
  xor %eax, %eax
  syscall
  ud2
.data
irq: .ascii "irq:14"
scratch: .quad 0
