/* register_spin(): loads a distinct pattern into every general register but the stack
 * pointer and into xmm0-xmm15, spins until spin_release is set (by a signal handler),
 * then stores what the registers hold into spin_gprs and spin_xmm. A handler that runs
 * in between and whose frame is returned from correctly leaves them all unchanged. */
  .text
  .globl register_spin
  .type register_spin, @function
register_spin:
  push %rbx
  push %rbp
  push %r12
  push %r13
  push %r14
  push %r15
  movdqu spin_xmm_patterns+0(%rip), %xmm0
  movdqu spin_xmm_patterns+16(%rip), %xmm1
  movdqu spin_xmm_patterns+32(%rip), %xmm2
  movdqu spin_xmm_patterns+48(%rip), %xmm3
  movdqu spin_xmm_patterns+64(%rip), %xmm4
  movdqu spin_xmm_patterns+80(%rip), %xmm5
  movdqu spin_xmm_patterns+96(%rip), %xmm6
  movdqu spin_xmm_patterns+112(%rip), %xmm7
  movdqu spin_xmm_patterns+128(%rip), %xmm8
  movdqu spin_xmm_patterns+144(%rip), %xmm9
  movdqu spin_xmm_patterns+160(%rip), %xmm10
  movdqu spin_xmm_patterns+176(%rip), %xmm11
  movdqu spin_xmm_patterns+192(%rip), %xmm12
  movdqu spin_xmm_patterns+208(%rip), %xmm13
  movdqu spin_xmm_patterns+224(%rip), %xmm14
  movdqu spin_xmm_patterns+240(%rip), %xmm15
  movabs $0x369d0369d0369cd, %rax
  movabs $0x48d159e26af37bc, %rbx
  movabs $0x5b05b05b05b05ab, %rcx
  movabs $0x6d3a06d3a06d39a, %rdx
  movabs $0x7f6e5d4c3b2a189, %rsi
  movabs $0x91a2b3c4d5e6f78, %rdi
  movabs $0xa3d70a3d70a3d67, %rbp
  movabs $0xb60b60b60b60b56, %r8
  movabs $0xc83fb72ea61d945, %r9
  movabs $0xda740da740da734, %r10
  movabs $0xeca8641fdb97523, %r11
  movabs $0xfedcba987654312, %r12
  movabs $0x1111111111111101, %r13
  movabs $0x123456789abcdef0, %r14
  movabs $0x13579be02468acdf, %r15
  movl $1, spin_ready(%rip)
1:
  cmpl $0, spin_release(%rip)
  je 1b
  mov %rax, spin_gprs+0(%rip)
  mov %rbx, spin_gprs+8(%rip)
  mov %rcx, spin_gprs+16(%rip)
  mov %rdx, spin_gprs+24(%rip)
  mov %rsi, spin_gprs+32(%rip)
  mov %rdi, spin_gprs+40(%rip)
  mov %rbp, spin_gprs+48(%rip)
  mov %r8, spin_gprs+56(%rip)
  mov %r9, spin_gprs+64(%rip)
  mov %r10, spin_gprs+72(%rip)
  mov %r11, spin_gprs+80(%rip)
  mov %r12, spin_gprs+88(%rip)
  mov %r13, spin_gprs+96(%rip)
  mov %r14, spin_gprs+104(%rip)
  mov %r15, spin_gprs+112(%rip)
  movdqu %xmm0, spin_xmm+0(%rip)
  movdqu %xmm1, spin_xmm+16(%rip)
  movdqu %xmm2, spin_xmm+32(%rip)
  movdqu %xmm3, spin_xmm+48(%rip)
  movdqu %xmm4, spin_xmm+64(%rip)
  movdqu %xmm5, spin_xmm+80(%rip)
  movdqu %xmm6, spin_xmm+96(%rip)
  movdqu %xmm7, spin_xmm+112(%rip)
  movdqu %xmm8, spin_xmm+128(%rip)
  movdqu %xmm9, spin_xmm+144(%rip)
  movdqu %xmm10, spin_xmm+160(%rip)
  movdqu %xmm11, spin_xmm+176(%rip)
  movdqu %xmm12, spin_xmm+192(%rip)
  movdqu %xmm13, spin_xmm+208(%rip)
  movdqu %xmm14, spin_xmm+224(%rip)
  movdqu %xmm15, spin_xmm+240(%rip)
  pop %r15
  pop %r14
  pop %r13
  pop %r12
  pop %rbp
  pop %rbx
  ret
  .size register_spin, . - register_spin
  .section .note.GNU-stack, "", @progbits
