/* selfdisk.ld — lays out the real-mode executable: a 32-byte MZ header, then one 64 KiB segment
 * holding code, initialised data, the zero-filled state and the stack (offsets = addresses).
 * The build links with --oformat elf32-i386 so that --gc-sections can drop unused routines (ld
 * collects garbage only for ELF output) and the link-time optimiser can run; objcopy -O binary
 * then writes the same bytes. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

HEADER_BYTES = 32;
INITIAL_STACK = 256;     /* used only until the start-up has moved the stack to STACK_TOP */
STACK_TOP = 0xFFFA;
STACK_RESERVE = 0x1000;  /* the least room the stack gets below STACK_TOP */

SECTIONS
{
    /* The header's address is outside the segment: it is file bytes only, never addressed. */
    .mzheader 0x100000 : AT(0) { KEEP(*(.mzheader)) }

    .text 0 : AT(HEADER_BYTES) {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
    }
    __load_end = .;

    /* Constructors would need a start-up that runs them: the program must have none. */
    .init_array (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.* .preinit_array .fini_array .fini_array.* .dtors .dtors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "static constructors or destructors: the program must not need them")

    /* Zero-filled by the start-up: the program's STATE variables and whatever else is zero. */
    .state __load_end (NOLOAD) : {
        __state_start = .;
        *(selfdisk_state)
        *(.bss .bss.* COMMON)
        __state_end = .;
    }
    __state_size = __state_end - __state_start;
    ASSERT(__state_end <= STACK_TOP - STACK_RESERVE, "the state area leaves too little room for the stack")

    /* MZ header fields. */
    __file_bytes = HEADER_BYTES + __load_end;
    __mz_last_page_bytes = __file_bytes % 512;
    __mz_pages = (__file_bytes + 511) / 512;
    __mz_initial_sp = ALIGN(__state_end, 16) + INITIAL_STACK;
    __mz_min_alloc = (__mz_initial_sp - ALIGN(__load_end, 16)) / 16;

    /DISCARD/ : { *(.comment .note .note.* .eh_frame .eh_frame_hdr .gnu.* .debug* .got .got.plt .rel.* .interp .dynamic .dynsym .dynstr .hash .iplt .igot .igot.plt .rel.iplt) }
}
