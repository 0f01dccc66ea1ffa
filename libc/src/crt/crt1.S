# Process entry. The kernel passes argc, argv, the program headers and their count, and
# envp in rdi, rsi, rdx, rcx and r8, exactly the first five argument registers of a C
# call, so they go to __libc_start_main untouched.
	.text
	.globl _start
	.type _start, @function
_start:
	xor %ebp, %ebp		# outermost frame: stack walks stop here
	and $-16, %rsp		# the call below then enters with the usual alignment
	call __libc_start_main
	hlt			# __libc_start_main never returns
	.size _start, . - _start

	.section .note.GNU-stack, "", @progbits
