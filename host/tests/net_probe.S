# Drives the legacy virtio network device at PCI 00:03.0 as a driver would:
# sends one frame (broadcast, source = the device's MAC, type 0x88b5), waits
# on its interrupt line until a frame arrives, and sends that frame back.
# Expects queues of 4 entries. The exit status names the first broken promise:
#   40 iopl refused                 41 no virtio network device at 00:03.0
#   42 no DMA memory                43 a queue size is not 4
#   44 irq:11 did not open or read  45 the transmit was never used
#   46 the received chain is wrong  47 the echo was never used
.globl _start
.text
_start:
  mov $22, %eax               # iopl
  syscall
  test %rax, %rax
  jnz fail40
  mov $55, %eax               # pci_config(00:03.0, offset 0)
  mov $0x1800, %edi
  xor %esi, %esi
  xor %edx, %edx
  syscall
  cmp $0x10001af4, %rax
  jne fail41
  mov $55, %eax               # command: I/O, memory, bus master
  mov $0x1804, %edi
  mov $7, %esi
  mov $1, %edx
  syscall
  mov $55, %eax               # BAR0
  mov $0x1810, %edi
  xor %esi, %esi
  xor %edx, %edx
  syscall
  and $0xfffc, %eax
  mov %eax, %r14d             # r14: I/O base
  mov $23, %eax               # phys_alloc(6 pages)
  mov $24576, %edi
  syscall
  test %rax, %rax
  jle fail42
  mov %rax, %r13              # r13: physical base
  mov %rax, %rdi
  mov $24, %eax               # phys_map
  mov $24576, %esi
  syscall
  test %rax, %rax
  jle fail42
  mov %rax, %r12              # r12: virtual base
# Layout: rx ring at +0, tx ring at +0x2000 (descriptors, available ring at
# +64, used ring at +4096), rx buffer at +0x4000, tx buffer at +0x4800,
# interrupt token at +0x5000.
  lea 0x12(%r14), %edx        # reset, ACKNOWLEDGE, DRIVER
  xor %eax, %eax
  outb %al, %dx
  mov $1, %al
  outb %al, %dx
  mov $3, %al
  outb %al, %dx
  mov %r14d, %edx             # features: take MAC only
  inl %dx, %eax
  and $0x20, %eax
  lea 4(%r14), %edx
  outl %eax, %dx
  xor %ebx, %ebx              # queue 0 at +0, queue 1 at +0x2000
1:
  lea 0xe(%r14), %edx
  mov %ebx, %eax
  outw %ax, %dx
  lea 0xc(%r14), %edx
  inw %dx, %ax
  cmp $4, %ax
  jne fail43
  mov %ebx, %eax
  shl $13, %rax
  add %r13, %rax
  shr $12, %rax
  lea 8(%r14), %edx
  outl %eax, %dx
  inc %ebx
  cmp $2, %ebx
  jb 1b
  lea 0x4000(%r13), %rax      # rx descriptor 0: 2048 writable bytes
  mov %rax, 0(%r12)
  movl $2048, 8(%r12)
  movw $2, 12(%r12)
  movw $0, 68(%r12)           # available: head 0, then idx 1
  mfence
  movw $1, 66(%r12)
  mfence
  lea 0x12(%r14), %edx        # DRIVER_OK
  mov $7, %al
  outb %al, %dx
  lea 0x10(%r14), %edx        # notify rx
  xor %eax, %eax
  outw %ax, %dx
# The frame: broadcast, the device's MAC, type 0x88b5, "velmora!".
  lea 0x4800+10(%r12), %rdi
  movl $0xffffffff, 0(%rdi)
  movw $0xffff, 4(%rdi)
  xor %ecx, %ecx
2:
  lea 0x14(%r14,%rcx), %edx
  inb %dx, %al
  mov %al, 6(%rdi,%rcx)
  inc %ecx
  cmp $6, %ecx
  jb 2b
  movw $0xb588, 12(%rdi)
  movabs $0x2161726f6d6c6576, %rax
  mov %rax, 14(%rdi)
  lea 0x4800(%r13), %rax      # tx descriptor 0: header and frame
  mov %rax, 0x2000(%r12)
  movl $(10 + 14 + 8), 0x2008(%r12)
  movw $0, 0x200c(%r12)
  movw $0, 0x2044(%r12)
  mfence
  movw $1, 0x2042(%r12)
  mfence
  lea 0x10(%r14), %edx        # notify tx
  mov $1, %eax
  outw %ax, %dx
  cmpw $1, 0x3002(%r12)       # used at once
  jne fail45
  mov $1, %eax                # open("irq:11", 6, read-write)
  lea irq(%rip), %rdi
  mov $6, %esi
  mov $2, %edx
  syscall
  test %rax, %rax
  js fail44
  mov %rax, %r15
3:                            # until the receive queue has used a chain
  mfence
  cmpw $0, 0x1002(%r12)
  jne 4f
  mov $3, %eax                # read(irq, token, 8): waits for the line
  mov %r15, %rdi
  lea 0x5000(%r12), %rsi
  mov $8, %edx
  syscall
  cmp $8, %rax
  jne fail44
  lea 0x13(%r14), %edx        # ISR: acknowledges the device
  inb %dx, %al
  mov $4, %eax                # write the token back: acknowledges the line
  mov %r15, %rdi
  lea 0x5000(%r12), %rsi
  mov $8, %edx
  syscall
  jmp 3b
4:
  cmpl $0, 0x1004(%r12)       # used element: head 0, len > header
  jne fail46
  mov 0x1008(%r12), %eax
  cmp $10, %eax
  jbe fail46
  cmp $2048, %eax
  ja fail46
  lea 0x4000(%r13), %rcx      # echo: the buffer as received, zero header and all
  mov %rcx, 0x2010(%r12)
  mov %eax, 0x2018(%r12)
  movw $0, 0x201c(%r12)
  movw $1, 0x2046(%r12)
  mfence
  movw $2, 0x2042(%r12)
  mfence
  lea 0x10(%r14), %edx
  mov $1, %eax
  outw %ax, %dx
  cmpw $2, 0x3002(%r12)
  jne fail47
  xor %edi, %edi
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
  jmp leave
fail47: mov $47, %edi
leave:
  xor %eax, %eax
  syscall
  ud2
.data
irq: .ascii "irq:11"
