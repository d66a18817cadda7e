# fmtok.S — FMTOK.COM, a resident helper for the DOSBox tests only: it makes the BIOS diskette
# service answer "format track" (INT 13h, AH = 05h) with success.
#
# Why: DOSBox 0.74 emulates INT 13h on a mounted floppy image with reads, writes and verifies by
# sector, but has no format call: AH = 05h comes back with carry set and AH = FFh. A real BIOS
# formats; an image file needs no formatting, since every sector already exists with its data
# and DOSBox only knows 512-byte sectors numbered from 1 anyway. This is a fact of that emulator,
# not of real machines. So the carrier, which formats every track before it writes it, could
# never get past track 0 in DOSBox. With FMTOK.COM loaded first, format answers AH = 0 and carry
# clear, as a BIOS whose format had nothing to do, and every other call goes on to DOSBox's own
# handler unchanged. The diskette's sector IDs, interleave and gaps are not what these tests
# prove; the virtual PC does.
#
# Built as a .COM: assembled with GNU as, linked by ld at offset 100h to a flat binary.

        .code16
        .text
        .globl _start
_start:
        jmp     install

previous:                       # the handler that was in vector 13h, offset then segment
        .word   0, 0

handler:
        cmpb    $0x05, %ah
        je      format
        ljmp    *%cs:previous
format:
        xorb    %ah, %ah        # status 0: done
        push    %bp
        mov     %sp, %bp
        andb    $0xFE, 6(%bp)   # carry clear in the FLAGS that IRET takes back
        pop     %bp
        iret
resident_end:

# Everything from here on is dropped when the program stays resident.
install:
        mov     $0x3513, %ax    # get vector 13h into ES:BX
        int     $0x21
        mov     %bx, previous
        mov     %es, previous+2
        mov     $0x2513, %ax    # set vector 13h to DS:handler
        mov     $handler, %dx
        int     $0x21
        mov     0x2C, %es       # the environment block is not needed while resident
        mov     $0x49, %ah
        int     $0x21
        mov     $0x3100, %ax    # stay resident: the PSP and the handler, in paragraphs
        mov     $((resident_end - _start + 0x100 + 15) / 16), %dx
        int     $0x21
