// startup.S — the MZ header, the program's entry and the Ctrl-Break handler (real mode, tiny model).
//
// DOS loads the load module at the segment right behind the PSP and enters with DS = ES = PSP and
// CS:IP, SS:SP from the header. Code, initialised data, the zero-filled state and the stack share
// that one segment: the start-up makes CS = DS = ES = SS = load segment, as the compiled C++ code
// assumes, and the block is sized so the segment is a full 64 KiB.

#undef i386  // a predefined macro of the compiler, and the name of the architecture below

    .code16

// ---- MZ header: 32 bytes, every size a symbol of the linker script ---------------------------
    .section .mzheader, "a"
    .ascii  "MZ"
    .word   __mz_last_page_bytes    // bytes in the last 512-byte page, 0 = the page is full
    .word   __mz_pages              // 512-byte pages of header + load module
    .word   0                       // relocations: none, the code is position-free in its segment
    .word   2                       // header size in paragraphs
    .word   __mz_min_alloc          // paragraphs needed behind the load module (state, first stack)
    .word   0xFFFF                  // take what DOS has; the start-up shrinks it to 64 KiB
    .word   0                       // SS, relative to the load segment
    .word   __mz_initial_sp         // a small stack right behind the state area
    .word   0                       // checksum, not checked by DOS
    .word   _start                  // IP
    .word   0                       // CS, relative to the load segment
    .word   0x1C                    // relocation table offset (empty table)
    .word   0                       // overlay number
    .word   0, 0                    // pad to two paragraphs

// ---- Entry -----------------------------------------------------------------------------------
    .section .startup, "ax"
    .globl  _start

// Only 8086 instructions until the processor is known to be a 386 or later.
    .arch   i8086
_start:
    mov     %es, %bp                // the PSP, kept until the data area is set up
    // FLAGS bits 12-15: an 8086 keeps them all set, a 286 in real mode keeps them all clear,
    // a 386 lets a program change them.
    pushf
    pop     %ax
    mov     %ax, %cx
    and     $0x0FFF, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    and     $0xF000, %ax
    cmp     $0xF000, %ax
    je      old_processor
    mov     %cx, %ax
    or      $0xF000, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    push    %cx
    popf
    test    $0xF000, %ax
    jnz     processor_ok
old_processor:
    mov     $cpu_text, %dx
    mov     $2, %di                 // EXIT_NOT_DONE, as for a DOS too old
    jmp     fail_with_text

    .arch   i386
processor_ok:
    cld
    mov     %cs, %ax
    mov     %ax, %ds

    mov     $0x30, %ah
    int     $0x21
    xchg    %al, %ah                // major * 256 + minor
    cmp     $0x031E, %ax
    mov     $dos_text, %dx
    mov     $2, %di                 // EXIT_NOT_DONE
    jb      fail_with_text

    mov     %es:0x2C, %ax
    mov     %ax, EnvironmentSegment

    // Resize the program's block (it begins at the PSP) to end 64 KiB behind the data area.
    mov     %cs, %bx
    sub     %bp, %bx
    add     $0x1000, %bx
    mov     $0x4A, %ah
    int     $0x21
    mov     $memory_text, %dx
    mov     $3, %di                 // EXIT_NO_MEMORY
    jc      fail_with_text

    mov     %cs, %ax
    mov     %ax, %es
    cli
    mov     %ax, %ss
    movl    $0xFFFA, %esp           // the compiled code addresses the stack through ESP
    sti

    mov     $__state_start, %di
    mov     $__state_size, %cx
    xor     %al, %al
    rep stosb

    calll   MainSequence
    mov     $0x4C, %ah
    int     $0x21

// DS:DX = a "$"-terminated text, DI = the exit code. DOS 2.0 and later end the program with
// 4Ch, so that a batch file sees the refusal in its ERRORLEVEL. DOS 1.x (30h answers AL = 0)
// knows no exit code: there INT 20h ends the program whose PSP is at CS, and in an .EXE CS is
// not the PSP, so return far to PSP:0000, where DOS keeps an INT 20h. 09h and 30h keep DI.
    .arch   i8086
fail_with_text:
    push    %cs
    pop     %ds
    mov     $0x09, %ah
    int     $0x21
    mov     $0x30, %ah
    int     $0x21
    cmp     $2, %al
    jb      end_on_dos_1
    mov     %di, %ax
    mov     $0x4C, %ah
    int     $0x21
end_on_dos_1:
    push    %bp
    xor     %ax, %ax
    push    %ax
    lret
    .arch   i386

// ---- Ctrl-Break (INT 23h) ------------------------------------------------------------------
// DOS calls it with any DS; CS is the program's segment. IRET lets DOS resume the interrupted
// call instead of ending the program.
    .globl  DosBreakHandler
DosBreakHandler:
    movb    $0xFF, %cs:BreakFlag
    iret

// ---- Start-up texts and the one variable that outlives the zero-fill ----------------------
    .section .rodata.startup, "a"
cpu_text:
    .ascii  "\r\nThis program needs an 80386 or later processor.\r\n$"
dos_text:
    .ascii  "\r\nRequires at least DOS 3.3\r\n$"
memory_text:
    .ascii  "\r\nNot enough memory to execute.\r\n$"

    .section .data.startup, "aw"
    .globl  EnvironmentSegment
EnvironmentSegment:
    .word   0

    .section .note.GNU-stack, "", @progbits
