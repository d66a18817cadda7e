# poweroff.S — POWEROFF.COM, a helper for the QEMU tests only: it ends the emulated PC at once.
#
# The tests boot FreeDOS in QEMU with an isa-debug-exit device at port F4h; a byte written there
# makes QEMU quit with status (byte × 2 + 1). The batch file that runs the program under test
# starts POWEROFF.COM last, so QEMU ends as soon as the program's output and exit code are on the
# boot diskette. The byte 10h (QEMU status 33) tells this way out from a crash or a time-out.
# Should the port not be there, the machine halts for ever and the harness's time limit ends it.
#
# Built as a .COM: assembled with GNU as, linked by ld at offset 100h to a flat binary.

        .code16
        .text
        .globl _start
_start:
        mov     $0xF4, %dx
        mov     $0x10, %al
        outb    %al, %dx
        cli
halt:
        hlt
        jmp     halt
