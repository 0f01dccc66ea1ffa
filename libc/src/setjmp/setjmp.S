# Non-local jumps. A jump buffer holds the registers a called function must keep
# (rbx, rbp, r12 to r15), the caller's stack pointer and its return address; sigsetjmp
# adds whether it kept the signal mask, and the mask (the kernel's mask word).
#
#   offset 0  rbx   8 rbp   16 r12   24 r13   32 r14   40 r15   48 rsp   56 rip
#   offset 64 mask saved (0 or 1)    72 mask
#
# setjmp and _setjmp leave the mask alone; sigsetjmp(env, save) keeps it when save is
# not 0, and siglongjmp then puts it back. The mask is read and set through call 48
# (how: 0 block, 2 set; mask) which answers the mask it replaces.
	.set SYS_SIGPROCMASK, 48
	.set MASK_BLOCK, 0
	.set MASK_SET, 2

	.text

# Stores the caller's registers into the buffer in rdi; rsp still points at the
# return address of the public entry.
	.type save_registers, @function
save_registers:
	mov %rbx, 0(%rdi)
	mov %rbp, 8(%rdi)
	mov %r12, 16(%rdi)
	mov %r13, 24(%rdi)
	mov %r14, 32(%rdi)
	mov %r15, 40(%rdi)
	lea 16(%rsp), %rdx	# the caller's rsp: past our return address and the entry's
	mov %rdx, 48(%rdi)
	mov 8(%rsp), %rdx	# the entry's return address
	mov %rdx, 56(%rdi)
	ret
	.size save_registers, . - save_registers

	.globl setjmp
	.type setjmp, @function
	.globl _setjmp
	.type _setjmp, @function
setjmp:
_setjmp:
	call save_registers
	movq $0, 64(%rdi)
	xor %eax, %eax
	ret
	.size setjmp, . - setjmp
	.size _setjmp, . - _setjmp

	.globl sigsetjmp
	.type sigsetjmp, @function
sigsetjmp:
	call save_registers
	movq $0, 64(%rdi)
	test %esi, %esi
	jz 1f
	mov %rdi, %r8		# the call keeps r8; rcx and r11 it does not
	mov $SYS_SIGPROCMASK, %eax
	mov $MASK_BLOCK, %edi	# blocking nothing reads the mask
	xor %esi, %esi
	xor %edx, %edx
	syscall
	mov %r8, %rdi
	test %rax, %rax
	js 1f			# no mask read: nothing to put back
	mov %rax, 72(%rdi)
	movq $1, 64(%rdi)
1:	xor %eax, %eax
	ret
	.size sigsetjmp, . - sigsetjmp

	.globl siglongjmp
	.type siglongjmp, @function
siglongjmp:
	cmpq $0, 64(%rdi)
	je longjmp
	mov %rdi, %r8
	mov %esi, %r9d
	mov $SYS_SIGPROCMASK, %eax
	mov $MASK_SET, %edi
	mov 72(%r8), %rsi
	xor %edx, %edx
	syscall
	mov %r8, %rdi
	mov %r9d, %esi
	jmp longjmp
	.size siglongjmp, . - siglongjmp

# longjmp(env, value): setjmp returns again, with value, or 1 when value is 0.
	.globl longjmp
	.type longjmp, @function
	.globl _longjmp
	.type _longjmp, @function
longjmp:
_longjmp:
	mov %esi, %eax
	test %eax, %eax
	jnz 1f
	inc %eax
1:	mov 0(%rdi), %rbx
	mov 8(%rdi), %rbp
	mov 16(%rdi), %r12
	mov 24(%rdi), %r13
	mov 32(%rdi), %r14
	mov 40(%rdi), %r15
	mov 48(%rdi), %rsp
	jmp *56(%rdi)
	.size longjmp, . - longjmp
	.size _longjmp, . - _longjmp

	.section .note.GNU-stack, "", @progbits
