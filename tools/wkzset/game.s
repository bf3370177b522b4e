! A made-up game program, copied by the BIOS from the cartridge to WRAM-H
! 0x06020000. It begins as an SH-2 program does, with its vector tables:
! the master's, then the slave's, each with its start address and initial
! stack pointer in entries 0 and 1 (and again in 2 and 3 for a manual
! reset). The BIOS starts the master at entry 0. The master takes its
! table, unmasks the BLQ's vertical-blank-in interrupt, hands the slave its
! start address, marks its start, and then loops: each pass copies the
! three input bytes of the I/O gate array into WRAM-H, counts, and sums a
! block of WRAM-H. Its vertical-blank interrupt counts frames and restarts
! the BLQ DSP's program. The slave takes its own table and counts its loop
! passes and its line and frame interrupts.
        .text
        .equ    master_sp, 0x060FFF00
        .equ    slave_sp, 0x060FE000

master_vectors:
        .long   start, master_sp, start, master_sp
        .rept   60
        .long   fault
        .endr
        .long   vblank_in               ! 64: the BLQ's vertical blank in
        .rept   191
        .long   spurious
        .endr
slave_vectors:
        .long   slave_start, slave_sp, slave_start, slave_sp
        .rept   60
        .long   fault
        .endr
        .long   spurious, slave_line, spurious, slave_frame     ! 64-67
        .rept   188
        .long   spurious
        .endr

start:  mov.l   master_vectors_at, r0
        ldc     r0, vbr
        mov.l   L_master_sp, r15
        mov.l   L_blq_mask, r1
        mov.l   L_mask, r0
        mov.l   r0, @r1
        mov.l   L_slave_entry, r1       ! the slave goes
        mov.l   L_slave_start, r0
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

vblank_in:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   L_frames, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        mov.l   L_dsp_ctl, r1           ! run the DSP's program again
        mov.l   L_dsp_go, r0
        mov.l   r0, @r1
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

slave_start:
        mov.l   slave_vectors_at, r0
        ldc     r0, vbr
        mov.l   L_slave_sp, r15
        mov     #0, r0
        ldc     r0, sr
        mov.l   L_slave_passes, r1
        mov     #0, r2
2:      mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        add     r0, r2                  ! a little arithmetic
        dmuls.l r0, r2
        sts     macl, r3
        xor     r3, r2
        bra     2b
        nop

slave_line:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   L_slave_lines, r1
        bra     count_and_return
        nop
slave_frame:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   L_slave_frames, r1
count_and_return:
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

spurious:
        rte
        nop
fault:  bra     fault
        nop

        .align  2
master_vectors_at: .long master_vectors
slave_vectors_at: .long slave_vectors
L_master_sp:    .long   master_sp
L_slave_sp:     .long   slave_sp
L_blq_mask:     .long   0x05FE00A0
L_mask:         .long   0x0000BFFE      ! vertical blank in only
L_slave_entry:  .long   0x0600020C
L_slave_start:  .long   slave_start
L_mark_at:      .long   0x06000108
L_mark:         .long   0x474F4F44      ! "GOOD"
L_ioga:         .long   0x00400001
L_inputs:       .long   0x06000110
L_passes:       .long   0x06000104
L_block:        .long   0x06030000
L_sum:          .long   0x0600010C
L_frames:       .long   0x06000100
L_dsp_ctl:      .long   0x05FE0080
L_dsp_go:       .long   0x00018000
L_slave_passes: .long   0x06000200
L_slave_lines:  .long   0x06000204
L_slave_frames: .long   0x06000208
