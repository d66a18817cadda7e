/* carrier.S — the DOS carrier program that every image made by this tool starts with. */
    .section .rodata
    .balign 16
    .globl CarrierBegin
    .globl CarrierEnd
CarrierBegin:
#ifdef CARRIER_FILE
    .incbin CARRIER_FILE
#else
    /* Stand-in: an MZ header alone (32 bytes, one page of 32 bytes), no code. */
    .ascii "MZ"
    .short 32, 1, 0, 2, 0, 0xFFFF, 0, 0, 0, 0, 0, 0x1C, 0
    .short 0, 0
#endif
CarrierEnd:
    .section .note.GNU-stack,"",@progbits
