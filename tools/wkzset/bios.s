! A made-up WK-Z BIOS. Both SH-2s start here. The master sets the video
! mode and the interrupt vector mode, writes the EEPROM's default settings
! when it holds none, counts its boots in backup RAM, loads the 68000's
! program into sound RAM and releases it through WOLM port 2, releases the
! slave, loads the BLQ DSP's program and a PXU1 command list, then copies
! the game's program from the cartridge into WRAM-H and starts it at the
! address in the first long of its vector table. The slave waits until the
! game leaves the address of its own code in WRAM-H and jumps there.
!
! The tool fills in, at fixed places of the 512 KB image: the EEPROM image
! (128 bytes at 0xFF00), the 68000 program's length (0xFFF8) and the
! program itself (from 0x10000).
        .text
        .org    0
        ! the master's table: power-on and manual reset, then faults
        .long   reset, 0x060FFF00, reset, 0x060FFF00
        .rept   60
        .long   fault
        .endr
        ! vectors 64-127: the BLQ's sources (masked until the game runs)
        .rept   64
        .long   spurious
        .endr

        .org    0x400
reset:  mov.l   L_bcr1, r1
        mov.l   @r1, r0
        mov.l   L_bit15, r2
        tst     r2, r0
        bf      slave

        ! the master
        mov.l   L_icr, r1               ! vectors from the interrupting device
        mov     #1, r0
        mov.w   r0, @r1
        mov.l   L_pxu2, r1              ! display on, 320 x 224
        mov.l   L_tv_mode, r0
        mov.w   r0, @r1
        mov.l   L_pxu2_vram, r1         ! the back screen's colour (VRAM word 0): blue
        mov.l   L_back_colour, r0
        mov.w   r0, @r1
        mov.l   L_ddr1, r1              ! port 1 drives the EEPROM's lines
        mov     #0x1C, r0
        mov.b   r0, @r1

        bsr     eep_read0
        nop
        mov.l   L_ve, r1
        cmp/eq  r1, r0
        bt      1f
        bsr     eep_write_all
        nop
1:
        mov.l   L_backup, r1            ! boots counted in backup RAM
        mov.b   @r1, r0
        add     #1, r0
        mov.b   r0, @r1

        mov.l   L_snd_len, r1           ! the 68000's program
        mov.l   @r1, r2
        mov.l   L_snd_src, r3
        mov.l   L_sound_ram, r4
2:      mov.l   @r3+, r0
        mov.l   r0, @r4
        add     #4, r4
        add     #-4, r2
        cmp/pl  r2
        bt      2b
        mov.l   L_ddr2, r1              ! port 2 bit 4 low: the 68000 runs
        mov     #0x10, r0
        mov.b   r0, @r1
        mov.l   L_pdr2, r1
        mov     #0, r0
        mov.b   r0, @r1
        mov.l   L_wolm_cmd, r1          ! command 0x02: the slave runs
        mov     #2, r0
        mov.b   r0, @r1

        mov.l   L_dsp_ctl, r1           ! the DSP's program from address 0
        mov.l   L_dsp_stop, r0
        mov.l   r0, @r1
        mov.l   L_dsp_prog, r1
        mova    dsp_words, r0
        mov     r0, r3
        mov     #6, r2
3:      mov.l   @r3+, r0
        mov.l   r0, @r1
        dt      r2
        bf      3b

        mov.l   L_pxu1_vram, r1         ! the PXU1's command list
        mova    pxu1_list, r0
        mov     r0, r3
        mov     #16, r2
4:      mov.l   @r3+, r0
        mov.l   r0, @r1
        add     #4, r1
        dt      r2
        bf      4b
        mov.l   L_pxu1_regs, r1         ! automatic change and drawing
        mov     #2, r0
        mov.w   r0, @(4, r1)

        mov.l   L_cart, r1              ! the game: its length, then its bytes
        mov     #4, r3
        mov     #0, r2
5:      shll8   r2
        mov.b   @r1, r0
        extu.b  r0, r0
        or      r0, r2
        add     #2, r1
        dt      r3
        bf      5b
        mov.l   L_game, r4
        mov     r4, r5
6:      mov.b   @r1, r0
        mov.b   r0, @r4
        add     #2, r1
        add     #1, r4
        dt      r2
        bf      6b
        mov.l   @r5, r5                 ! the game's power-on vector
        jmp     @r5
        nop

        ! the slave: waits for the game's word
slave:  mov.l   L_slave_entry, r1
7:      mov.l   @r1, r0
        tst     r0, r0
        bt      7b
        jmp     @r0
        nop

spurious:
        rte
        nop
fault:  bra     fault
        nop

! ---------------------------------------------------------------- EEPROM
! Port 1: bit 2 chip select, bit 3 clock, bit 4 data in; port 2 bit 0 is
! the data out (or ready) line.

! r5: bits aligned to bit 31, r6: how many. Keeps chip select up.
eep_bits:
        mov.l   L_pdr1, r7
1:      shll    r5
        movt    r3
        shll2   r3
        shll2   r3
        mov     r3, r0
        or      #4, r0
        mov.b   r0, @r7                 ! data in, clock low
        or      #8, r0
        mov.b   r0, @r7                 ! clock rises
        dt      r6
        bf      1b
        rts
        nop

eep_select:
        mov.l   L_pdr1, r7
        mov     #0, r0
        mov.b   r0, @r7
        mov     #4, r0
        rts
        mov.b   r0, @r7

eep_deselect:
        mov.l   L_pdr1, r7
        mov     #0, r0
        rts
        mov.b   r0, @r7

! The first word: read command, then 16 bits, each after a clock rise.
eep_read0:
        sts.l   pr, @-r15
        bsr     eep_select
        nop
        mov.l   L_cmd_read0, r5
        bsr     eep_bits
        mov     #9, r6
        mov     #16, r6
        mov     #0, r4
        mov.l   L_pdr1, r7
        mov.l   L_pdr2, r8
1:      mov     #4, r0
        mov.b   r0, @r7
        mov     #12, r0
        mov.b   r0, @r7
        mov.b   @r8, r0
        and     #1, r0
        shll    r4
        or      r0, r4
        dt      r6
        bf      1b
        bsr     eep_deselect
        nop
        mov     r4, r0
        lds.l   @r15+, pr
        rts
        nop

! Unlock, then the 64 words of the image at 0xFF00, each followed by a
! wait for its programming to end.
eep_write_all:
        sts.l   pr, @-r15
        bsr     eep_select
        nop
        mov.l   L_cmd_unlock, r5
        bsr     eep_bits
        mov     #9, r6
        bsr     eep_deselect
        nop
        mov.l   L_eep_image, r9
        mov     #0, r10
1:      bsr     eep_select
        nop
        mov.l   L_cmd_write, r5
        or      r10, r5                 ! the address in the low 6 bits of the command
        shll16  r5
        shll2   r5
        shll2   r5
        shll2   r5
        shll    r5                      ! 9 bits up to bit 31
        bsr     eep_bits
        mov     #9, r6
        mov.w   @r9+, r5
        shll16  r5
        bsr     eep_bits
        mov     #16, r6
        bsr     eep_deselect
        nop
        bsr     eep_select              ! ready when port 2 bit 0 reads 1
        nop
        mov.l   L_pdr2, r8
2:      mov.b   @r8, r0
        tst     #1, r0
        bt      2b
        bsr     eep_deselect
        nop
        add     #1, r10
        mov     r10, r0
        cmp/eq  #64, r0
        bf      1b
        lds.l   @r15+, pr
        rts
        nop

        .align  2
dsp_words:
        .long   0xA8004E20              ! LOP = 20000
        .long   0x00001B02              ! TOP = 2 (through the D1 bus)
        .long   0x10000000              ! add
        .long   0xE0000000              ! loop to TOP (the next word runs first)
        .long   0x00000000
        .long   0xF8000000              ! end with interrupt
pxu1_list:
        ! a polygon with four corners, then the end of the list
        .short  0x0004, 0x0000, 0x0000, 0x7FFF, 0x0000, 0x0000
        .short  10, 10, 100, 10, 100, 100, 10, 100, 0, 0
        .short  0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0

L_bcr1:         .long   0xFFFFFFE0
L_bit15:        .long   0x00008000
L_icr:          .long   0xFFFFFEE0
L_pxu2:         .long   0x05F80000
L_tv_mode:      .long   0x00008000
L_pxu2_vram:    .long   0x05E00000
L_back_colour:  .long   0x00007C00
L_ddr1:         .long   0x00100079
L_pdr1:         .long   0x00100075
L_ddr2:         .long   0x0010007B
L_pdr2:         .long   0x00100077
L_wolm_cmd:     .long   0x0010001F
L_ve:           .long   0x00005645
L_backup:       .long   0x00180001
L_snd_len:      .long   0x0000FFF8
L_snd_src:      .long   0x00010000
L_sound_ram:    .long   0x05A00000
L_dsp_ctl:      .long   0x05FE0080
L_dsp_prog:     .long   0x05FE0084
L_dsp_stop:     .long   0x00008000
L_pxu1_vram:    .long   0x05C00000
L_pxu1_regs:    .long   0x05D00000
L_cart:         .long   0x02000001
L_game:         .long   0x06020000
L_slave_entry:  .long   0x0600020C
L_cmd_read0:    .long   0x180 << 23
L_cmd_unlock:   .long   0x130 << 23
L_cmd_write:    .long   0x140
L_eep_image:    .long   0x0000FF00
