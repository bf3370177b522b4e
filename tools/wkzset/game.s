! A made-up game program, copied by the BIOS from the cartridge to WRAM-H
! 0x06020000 and run there by the master SH-2. It unmasks the BLQ's
! vertical-blank-in interrupt, marks its start, and then loops: each pass
! copies the three input bytes of the I/O gate array into WRAM-H, counts,
! and sums a block of WRAM-H.
        .text
start:  mov.l   L_blq_mask, r1
        mov.l   L_mask, r0
        mov.l   r0, @r1
        mov     #0, r0
        ldc     r0, sr
        mov.l   L_mark_at, r1
        mov.l   L_mark, r0
        mov.l   r0, @r1

main:   mov.l   L_ioga, r1              ! inputs: IOGA registers 0, 1, 2
        mov.l   L_inputs, r2
        mov.b   @r1, r0
        mov.b   r0, @r2
        mov.b   @(2, r1), r0
        mov.b   r0, @(1, r2)
        mov.b   @(4, r1), r0
        mov.b   r0, @(2, r2)

        mov.l   L_passes, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1

        mov.l   L_block, r3             ! a sum of 64 longs
        mov     #64, r4
        mov     #0, r5
1:      mov.l   @r3+, r0
        add     r0, r5
        dt      r4
        bf      1b
        mov.l   L_sum, r1
        mov.l   r5, @r1
        bra     main
        nop

        .align  2
L_blq_mask:     .long   0x05FE00A0
L_mask:         .long   0x0000BFFE      ! vertical blank in only
L_mark_at:      .long   0x06000108
L_mark:         .long   0x474F4F44      ! "GOOD"
L_ioga:         .long   0x00400001
L_inputs:       .long   0x06000110
L_passes:       .long   0x06000104
L_block:        .long   0x06030000
L_sum:          .long   0x0600010C
