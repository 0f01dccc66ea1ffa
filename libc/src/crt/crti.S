# The opening halves of _init and _fini, for linkers and compilers that put code into
# .init and .fini between crti.o and crtn.o. Start-up runs the init arrays, not these;
# they exist so that programs linked the traditional way find them.
	.section .init, "ax", @progbits
	.globl _init
	.type _init, @function
_init:
	push %rax		# keeps the stack 16-byte aligned for the code that follows

	.section .fini, "ax", @progbits
	.globl _fini
	.type _fini, @function
_fini:
	push %rax

	.section .note.GNU-stack, "", @progbits
