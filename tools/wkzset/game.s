! A made-up game program, copied by the BIOS from the cartridge to WRAM-H
! 0x06020000. It begins as an SH-2 program does, with its vector tables:
! the master's, then the slave's, each with its start address and initial
! stack pointer in entries 0 and 1 (and again in 2 and 3 for a manual
! reset). The BIOS starts the master at entry 0.
!
! The master takes its table, loads the pictures that the tool placed at
! `data` into the video RAMs, sets up the PXU2 and the PXU1, unmasks the
! BLQ's vertical-blank-in interrupt, hands the slave its start address and
! marks its start. Then, each frame: it asks the slave for the balls' and
! stars' places, moves the player's sprite by player 1's directions,
! scrolls NBG0 and turns RBG0, copies the tool's command templates into the
! PXU1's VRAM and fills in the corners of what moves; last the places the
! slave left. While it waits it copies the three input bytes of the I/O gate array
! into WRAM-H and counts its passes. Its vertical-blank interrupt counts
! frames and restarts the BLQ DSP's program.
!
! The slave takes its own table, counts its loop passes and its line and
! frame interrupts, and works out the places of each frame the master asks
! for.
!
! Addresses shared with the tool (wkzset.h, wkzset.cpp) are marked "tool".
        .text
        .equ    master_sp, 0x060FFF00
        .equ    slave_sp, 0x060FE000
        .equ    data, 0x06024000        ! tool: game_data
        .equ    sine, data              ! 256 longs: the sine in 16.16, 256 steps to the turn
        .equ    templates, data + 0x400 ! tool: the command list's 32-byte templates
        .equ    load_list, data + 0x800 ! tool: blocks of {address, bytes, the bytes}, 0 at the end
        .equ    commands, 24            ! tool: the list's commands, its end included
        .equ    c_stars, 2              ! tool: where each kind of command is in the list
        .equ    c_sun, 8
        .equ    c_boxes, 9
        .equ    c_shaded, 12
        .equ    c_face, 13
        .equ    c_balls, 14
        .equ    c_player, 22
        .equ    pxu1_vram, 0x05C00000
        .equ    pxu1_regs, 0x05D00000
        .equ    pxu2_vram, 0x05E00000
        .equ    pxu2_regs, 0x05F80000
        .equ    rotation_table, pxu2_vram + 0xC000
        .equ    state, 0x06000120       ! tool: the scene's frame (long), the player's x, y (words)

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
        bsr     load
        nop
        bsr     set_up
        nop
        mov.l   L_state, r1             ! the scene's frame 0, the player at his start
        mov     #0, r0
        mov.l   r0, @r1
        mov.l   L_player_start, r0
        mov.l   r0, @(4, r1)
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
        mov.l   L_frames, r1
        mov.l   @r1, r8                 ! r8: the last frame seen
main:   bsr     wait_frame
        nop
        bsr     frame
        nop
        bra     main
        nop

! Waits for the next vertical blank in, copying the inputs and counting its
! passes. r8: the last frame seen, updated. Uses r0, r1, r2.
wait_frame:
        sts.l   pr, @-r15
1:      bsr     pass
        nop
        mov.l   L_frames, r1
        mov.l   @r1, r0
        cmp/eq  r0, r8
        bt      1b
        mov     r0, r8
        lds.l   @r15+, pr
        rts
        nop

! One pass of a wait: the inputs (IOGA registers 0, 1, 2) into WRAM-H and
! the pass counted. Uses r0, r1, r2.
pass:   mov.l   L_ioga, r1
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
        rts
        mov.l   r0, @r1

! The tool's blocks into the video RAMs. Uses r0-r3.
load:   mov.l   L_load_list, r1
1:      mov.l   @r1+, r2                ! the block's address, 0 at the end
        tst     r2, r2
        bt      3f
        mov.l   @r1+, r3                ! its bytes, a multiple of 4
2:      mov.l   @r1+, r0
        mov.l   r0, @r2
        add     #-4, r3
        cmp/pl  r3
        bt/s    2b
        add     #4, r2
        bra     1b
        nop
3:      rts
        nop

! The PXU2's registers, the PXU1's and the rotation parameters' constant
! part. Uses r0-r3.
set_up: sts.l   pr, @-r15
        mova    pxu2_setup, r0
        mov     r0, r2
        mov.l   L_pxu2_regs, r3
        bsr     poke_words
        nop
        mova    pxu1_setup, r0
        mov     r0, r2
        mov.l   L_pxu1_regs, r3
        bsr     poke_words
        nop
        mova    rotation, r0
        mov     r0, r1
        mov.l   L_rotation_table, r2
        mov     #24, r3
1:      mov.l   @r1+, r0
        mov.l   r0, @r2
        dt      r3
        bf/s    1b
        add     #4, r2
        lds.l   @r15+, pr
        rts
        nop

! Stores words at a base: r2 the list of (byte offset, word) pairs ending in
! an offset of 0xFFFF, r3 the base. Uses r0, r1.
poke_words:
        mov.w   @r2+, r0
        cmp/pz  r0
        bf      1f
        mov.w   @r2+, r1
        add     r3, r0
        bra     poke_words
        mov.w   r1, @r0
1:      rts
        nop

        .align  2
master_vectors_at: .long master_vectors
L_master_sp:    .long   master_sp
L_state:        .long   state
L_player_start: .long   (40 << 16) | 150        ! tool: player_start_x, player_start_y
L_blq_mask:     .long   0x05FE00A0
L_mask:         .long   0x0000BFFE              ! vertical blank in only
L_slave_entry:  .long   0x0600020C
L_slave_start:  .long   slave_start
L_mark_at:      .long   0x06000108
L_mark:         .long   0x474F4F44              ! "GOOD"
L_frames:       .long   0x06000100
L_ioga:         .long   0x00400001
L_inputs:       .long   0x06000110
L_passes:       .long   0x06000104
L_load_list:    .long   load_list
L_pxu2_regs:    .long   pxu2_regs
L_pxu1_regs:    .long   pxu1_regs
L_rotation_table: .long rotation_table

! The PXU2 at 320 x 224: NBG0 (16-colour 8-dot cells, one-word names, its
! planes at VRAM 0x8000, transparent dots showing the back screen) at
! priority 1; RBG0 (the same cells, its planes at 0xA000, the area outside
! its 512-dot plane transparent, parameter set A at 0xC000) at priority 4,
! half-transparent (ratio 10) over what lies under it; the sprites as
! type 0 with RGB dots: RGB dots and palette dots with bit 14 clear at
! priority 6, palette dots with bit 14 set (the stars) at priority 2 and
! half-transparent (ratio register 1) over NBG0; sprite colours from colour
! RAM entry 256.
pxu2_setup:
        .short  0x00E, 0x0000           ! colour RAM: 1024 colours of 16 bits
        .short  0x010, 0x04FF           ! VRAM cycles: NBG0's names and characters
        .short  0x012, 0xFFFF, 0x014, 0xFFFF, 0x016, 0xFFFF
        .short  0x018, 0xFFFF, 0x01A, 0xFFFF, 0x01C, 0xFFFF, 0x01E, 0xFFFF
        .short  0x028, 0x0000           ! NBG0: 16 colours, 8-dot cells
        .short  0x02A, 0x0000           ! RBG0: 16 colours, 8-dot cells
        .short  0x030, 0x8000           ! NBG0: one-word names
        .short  0x038, 0x8000           ! RBG0: one-word names
        .short  0x03A, 0x0C00           ! one-page planes; RBG0 transparent outside its plane
        .short  0x03C, 0x0000, 0x03E, 0x0000
        .short  0x040, 0x0404, 0x042, 0x0404    ! NBG0's planes A-D: plane 4
        .short  0x050, 0x0505, 0x052, 0x0505, 0x054, 0x0505, 0x056, 0x0505  ! RBG0's A-P: plane 5
        .short  0x058, 0x0505, 0x05A, 0x0505, 0x05C, 0x0505, 0x05E, 0x0505
        .short  0x070, 0x0000, 0x072, 0x0000, 0x074, 0x0000, 0x076, 0x0000  ! NBG0's scroll
        .short  0x078, 0x0001, 0x07A, 0x0000, 0x07C, 0x0001, 0x07E, 0x0000  ! and its steps of 1.0
        .short  0x09A, 0x0000           ! no line scroll
        .short  0x0AC, 0x0000, 0x0AE, 0x0000    ! the back screen's colour at VRAM word 0
        .short  0x0B0, 0x0000           ! RBG0 by parameter set A
        .short  0x0B2, 0x0000, 0x0B4, 0x0000, 0x0B6, 0x0000
        .short  0x0BC, 0x0000, 0x0BE, 0x6000    ! the parameter table at VRAM 0xC000
        .short  0x0D0, 0x0000, 0x0D2, 0x0000, 0x0D4, 0x0000, 0x0D6, 0x0000  ! no windows
        .short  0x0E0, 0x0220           ! sprites: type 0, RGB dots; colour calculation up to priority 2
        .short  0x0E2, 0x0000           ! no shadows
        .short  0x0E4, 0x0000           ! NBG0's colours from entry 0
        .short  0x0E6, 0x0010           ! RBG0's from entry 0, the sprites' from 256
        .short  0x0E8, 0x0000, 0x0EA, 0x0000
        .short  0x0EC, 0x0050           ! colour calculation by ratio: RBG0, sprites
        .short  0x0F0, 0x0206           ! sprite priority registers 0 and 1: 6 and 2
        .short  0x0F2, 0x0000, 0x0F4, 0x0000, 0x0F6, 0x0000
        .short  0x0F8, 0x0001           ! NBG0's priority
        .short  0x0FA, 0x0000
        .short  0x0FC, 0x0004           ! RBG0's
        .short  0x100, 0x0C00           ! sprite ratio register 1: 12
        .short  0x108, 0x0000, 0x10A, 0x0000
        .short  0x10C, 0x000A           ! RBG0's ratio
        .short  0x110, 0x0000, 0x112, 0x0000    ! no colour offsets
        .short  0x020, 0x0011           ! NBG0 and RBG0 on, last
        .short  0xFFFF
        .align  2
! The PXU1: the erase colour 0 over the picture's area, 16-bit
! framebuffers, the automatic change (with its erase) each frame and the
! list drawn at each change.
pxu1_setup:
        .short  6, 0x0000               ! register 3: the erase colour
        .short  8, 0x0000               ! register 4: left 0, top 0
        .short  10, (40 << 9) | 223     ! register 5: right 320, bottom 223
        .short  0, 0x0000               ! register 0: 16-bit framebuffers
        .short  2, 0x0000               ! register 1: the automatic change
        .short  4, 0x0002               ! register 2: draw at each change
        .short  0xFFFF
        .align  2
! Parameter set A. Screen point (x, y) shows plane dot
! (256, 256) + M (x - 160, y - 128): the plane's middle at (160, 128),
! turned by the matrix M = (A B; D E) that each frame sets.
rotation:
        .long   0, 0, 0                 ! screen start X, Y, Z
        .long   0, 0x10000              ! per line: X, Y
        .long   0x10000, 0              ! per dot: X, Y
        .long   0x10000, 0, 0, 0, 0x10000, 0    ! matrix A-F
        .long   (160 << 16) | 128, 0    ! viewpoint X, Y; Z
        .long   (160 << 16) | 128, 0    ! centre X, Y; Z
        .long   96 << 16, 128 << 16     ! move X, Y
        .long   0x10000, 0x10000        ! scaling X, Y
        .long   0, 0, 0                 ! coefficients (not used)

! One frame of the scene. r8 kept; uses r0-r7, r9-r14.
frame:  sts.l   pr, @-r15
        mov.l   L2_state, r14           ! r14: the game's state
        mov.l   @r14, r13
        add     #1, r13                 ! r13: the scene's frame t
        mov.l   r13, @r14
        mov.l   L2_asked, r1            ! the slave works out the places meanwhile
        mov.l   r13, @r1
        bsr     move_player
        nop
        bsr     planes
        nop
        bsr     list
        nop
        mov.l   L2_done, r9
1:      bsr     pass                    ! until the slave is done
        nop
        mov.l   @r9, r0
        cmp/eq  r0, r13
        bf      1b
        bsr     placed
        nop
        lds.l   @r15+, pr
        rts
        nop

! Player 1's directions (the input byte's bits 4-7, low while held: down,
! up, right, left) move his sprite by 2, kept in its area. r14: the state.
! Uses r0-r7.
move_player:
        sts.l   pr, @-r15
        mov     r14, r3
        add     #4, r3
        mov.w   @r3, r4                 ! x
        mov.w   @(2, r3), r0
        mov     r0, r5                  ! y
        mov     #2, r6                  ! tool: player_step
        mov.l   L2_inputs, r1
        mov.b   @r1, r0
        not     r0, r0                  ! the held bits set
        tst     #0x40, r0
        bt      1f
        add     r6, r4
1:      tst     #0x80, r0
        bt      2f
        sub     r6, r4
2:      tst     #0x10, r0
        bt      3f
        add     r6, r5
3:      tst     #0x20, r0
        bt      4f
        sub     r6, r5
4:      mov.w   L_max_x, r2
        mov     #0, r1                  ! tool: player_min_x
        bsr     within
        mov     r4, r0
        mov.w   r0, @r3
        mov.w   L_max_y, r2
        mov     #40, r1                 ! tool: player_min_y
        bsr     within
        mov     r5, r0
        mov.w   r0, @(2, r3)
        lds.l   @r15+, pr
        rts
        nop

! Keeps r0 within r1 .. r2.
within: cmp/gt  r0, r1
        bf      1f
        mov     r1, r0
1:      cmp/gt  r2, r0
        bf      2f
        mov     r2, r0
2:      rts
        nop

! NBG0 one dot further each frame; RBG0's matrix turned to t / 256 of a
! turn: A = E = cos, D = sin, B = -sin. r13: t. Uses r0-r4.
planes: sts.l   pr, @-r15
        mov.l   L2_pxu2_regs, r1
        add     #0x70, r1               ! NBG0's scroll x
        mov     r13, r0
        mov.w   r0, @r1
        mov.l   L2_rotation_table, r3
        mov     r13, r0
        bsr     sin_of
        nop
        mov     r0, r4
        mov     r13, r0
        bsr     sin_of
        add     #64, r0
        mov.l   r0, @(0x1C, r3)         ! A
        mov.l   r0, @(0x2C, r3)         ! E
        mov.l   r4, @(0x28, r3)         ! D
        neg     r4, r4
        mov.l   r4, @(0x20, r3)         ! B
        lds.l   @r15+, pr
        rts
        nop

! r0: an angle (256 to the turn); returns its sine in 16.16 in r0. Uses r1.
sin_of: mov.l   L2_sine, r1
        extu.b  r0, r0
        shll2   r0
        rts
        mov.l   @(r0, r1), r0

! r0: an angle, r2: an amplitude; returns the amplitude times the sine,
! rounded down, in r0. Uses r1.
amp_sin:
        mov.l   L2_sine, r1
        extu.b  r0, r0
        shll2   r0
        mov.l   @(r0, r1), r0
        mul.l   r2, r0
        sts     macl, r0
        shlr16  r0
        rts
        exts.w  r0, r0

! The corners of a square turned by an angle into a command's A-D: r4 the
! command, r5, r6 its middle, r7 the distance of its corners from the
! middle, r3 the angle of corner A (each next corner a quarter turn on).
! Uses r0-r3.
turned: sts.l   pr, @-r15
        mov.l   r9, @-r15
        mov.l   r10, @-r15
        mov     r4, r9
        add     #12, r9                 ! XA
        mov     #4, r10
1:      mov     r3, r0
        add     #64, r0
        bsr     amp_sin                 ! the cosine
        mov     r7, r2
        add     r5, r0
        mov.w   r0, @r9
        mov     r3, r0
        bsr     amp_sin
        mov     r7, r2
        add     r6, r0
        mov.w   r0, @(2, r9)
        add     #4, r9
        dt      r10
        bf/s    1b
        add     #64, r3
        mov.l   @r15+, r10
        mov.l   @r15+, r9
        lds.l   @r15+, pr
        rts
        nop

        .align  2
L2_state:       .long   state
L2_asked:       .long   0x06000210
L2_done:        .long   0x06000214
L2_inputs:      .long   0x06000110
L2_pxu2_regs:   .long   pxu2_regs
L2_rotation_table: .long rotation_table
L2_sine:        .long   sine
L_max_x:        .short  304                     ! tool: player_max_x
L_max_y:        .short  208                     ! tool: player_max_y

! The list: the templates into the PXU1's VRAM, then what the master moves:
! the zooming sun, three turning boxes, the shaded square, the turning
! face and the player's sprite. r13: t, r14: the state. Uses r0-r7, r9-r12.
list:   sts.l   pr, @-r15
        mov.l   L3_templates, r1
        mov.l   L3_pxu1_vram, r2
        mov.w   L3_template_longs, r3
1:      mov.l   @r1+, r0
        mov.l   r0, @r2
        dt      r3
        bf/s    1b
        add     #4, r2
        ! the sun: its middle at (70 + 20 sin 2t, 92), 32 + 16 sin 4t dots across and down
        mov.l   L3_sun, r11
        mov     r13, r0
        shll    r0
        bsr     amp_sin
        mov     #20, r2
        add     #70, r0
        mov.w   r0, @(12, r11)          ! XA
        mov     #92, r0
        mov.w   r0, @(14, r11)          ! YA
        mov     r13, r0
        shll2   r0
        bsr     amp_sin
        mov     #16, r2
        add     #32, r0
        mov.w   r0, @(16, r11)          ! XB
        mov.w   r0, @(18, r11)          ! YB
        ! the boxes k = 0, 1, 2: middle (80 + 80k, 196 + 8 sin (3t + 85k)), turned 2(k + 1)t
        mov.l   L3_boxes, r4
        mov     #80, r12                ! 80 + 80k
        mov     #0, r11                 ! 85k
        mov     r13, r10                ! 2(k + 1)t
        shll    r10
1:      mov     r13, r0
        mov     r13, r1
        shll    r1
        add     r1, r0
        add     r11, r0
        bsr     amp_sin
        mov     #8, r2
        mov     r0, r6
        mov.w   L3_196, r0
        add     r0, r6
        mov     r12, r5
        mov     #14, r7
        bsr     turned
        mov     r10, r3
        add     #32, r4
        add     #80, r12
        add     #85, r11
        mov     r13, r0
        shll    r0
        add     r0, r10
        mov.w   L3_320, r0
        cmp/eq  r0, r12
        bf      1b
        ! the shaded square: middle (160 + 96 sin t, 72), turned 3t
        mov.l   L3_shaded, r4
        mov     r13, r0
        bsr     amp_sin
        mov     #96, r2
        mov.w   L3_160, r5
        add     r0, r5
        mov     #72, r6
        mov     #20, r7
        mov     r13, r3
        shll    r3
        bsr     turned
        add     r13, r3
        ! the face: middle (256, 100 + 20 cos 2t), turned -2t
        mov.l   L3_face, r4
        mov     r13, r0
        shll    r0
        add     #64, r0
        bsr     amp_sin
        mov     #20, r2
        mov     r0, r6
        add     #100, r6
        mov.w   L3_256, r5
        mov     #22, r7
        mov     r13, r3
        shll    r3
        bsr     turned
        neg     r3, r3
        ! the player's sprite
        mov.l   L3_player, r4
        mov.l   @(4, r14), r0           ! x, y
        mov.l   r0, @(12, r4)
        lds.l   @r15+, pr
        rts
        nop

! The balls and then the stars where the slave put them. Uses r0-r3.
placed: mov.l   L3_places, r1
        mov.l   L3_balls, r2
        mov     #8, r3                  ! tool: balls
1:      mov.l   @r1+, r0
        mov.l   r0, @(12, r2)           ! XA, YA
        dt      r3
        bf/s    1b
        add     #32, r2
        mov.l   L3_stars, r2
        mov     #6, r3                  ! tool: stars
2:      mov.l   @r1+, r0
        mov.l   r0, @(12, r2)
        dt      r3
        bf/s    2b
        add     #32, r2
        rts
        nop

        .align  2
L3_templates:   .long   templates
L3_pxu1_vram:   .long   pxu1_vram
L3_sun:         .long   pxu1_vram + 32 * c_sun
L3_boxes:       .long   pxu1_vram + 32 * c_boxes
L3_shaded:      .long   pxu1_vram + 32 * c_shaded
L3_face:        .long   pxu1_vram + 32 * c_face
L3_player:      .long   pxu1_vram + 32 * c_player
L3_balls:       .long   pxu1_vram + 32 * c_balls
L3_stars:       .long   pxu1_vram + 32 * c_stars
L3_places:      .long   0x06000400              ! tool: places
L3_template_longs: .short commands * 8
L3_196:         .short  196
L3_320:         .short  320
L3_160:         .short  160
L3_256:         .short  256

vblank_in:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   L4_frames, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        mov.l   L4_dsp_ctl, r1          ! run the DSP's program again
        mov.l   L4_dsp_go, r0
        mov.l   r0, @r1
        mov.l   @r15+, r1
        mov.l   @r15+, r0
        rte
        nop

slave_start:
        mov.l   slave_vectors_at, r0
        ldc     r0, vbr
        mov.l   L4_slave_sp, r15
        mov     #0, r0
        ldc     r0, sr
        mov     #0, r8                  ! r8: the last frame worked out
1:      mov.l   L4_slave_passes, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        mov.l   L4_asked, r1
        mov.l   @r1, r0
        cmp/eq  r0, r8
        bt      1b
        mov     r0, r8
        bsr     work_out
        nop
        mov.l   L4_done, r1
        bra     1b
        mov.l   r8, @r1

! The places of frame t (r8): ball i at (152 + 128 sin (3t + 32i),
! 124 + 76 cos (2t + 40i)); star j at ((1 + j % 2) t + 90j) mod 512 - 96
! across, 48 + 28j down. Each place a long: x in the high word, y in the
! low. Uses r0-r7, r9-r14.
work_out:
        sts.l   pr, @-r15
        mov.l   L4_places, r9
        mov     r8, r10
        shll    r10
        add     r8, r10                 ! 3t + 32i
        mov     r8, r11
        shll    r11
        add     #64, r11                ! 2t + 40i + 64
        mov     #8, r12                 ! tool: balls
        mov.w   L4_128, r13
        mov     #76, r14
1:      mov     r10, r0
        bsr     amp_sin
        mov     r13, r2
        mov.w   L4_152, r4
        add     r0, r4
        shll16  r4
        mov     r11, r0
        bsr     amp_sin
        mov     r14, r2
        add     #124, r0
        extu.w  r0, r0
        or      r0, r4
        mov.l   r4, @r9
        add     #4, r9
        add     #32, r10
        dt      r12
        bf/s    1b
        add     #40, r11
        mov     #0, r12                 ! j
        mov     #0, r10                 ! 90j
        mov     #48, r11                ! 48 + 28j
        mov.w   L4_511, r13
2:      mov     r12, r0
        and     #1, r0
        add     #1, r0
        mul.l   r8, r0
        sts     macl, r0
        add     r10, r0
        and     r13, r0
        add     #-96, r0
        shll16  r0
        or      r11, r0
        mov.l   r0, @r9
        add     #4, r9
        add     #90, r10
        add     #28, r11
        add     #1, r12
        mov     r12, r0
        cmp/eq  #6, r0                  ! tool: stars
        bf      2b
        lds.l   @r15+, pr
        rts
        nop

slave_line:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   L4_slave_lines, r1
        bra     count_and_return
        nop
slave_frame:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   L4_slave_frames, r1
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
slave_vectors_at: .long slave_vectors
L4_frames:      .long   0x06000100
L4_dsp_ctl:     .long   0x05FE0080
L4_dsp_go:      .long   0x00018000
L4_slave_sp:    .long   slave_sp
L4_slave_passes: .long  0x06000200
L4_slave_lines: .long   0x06000204
L4_slave_frames: .long  0x06000208
L4_asked:       .long   0x06000210
L4_done:        .long   0x06000214
L4_places:      .long   0x06000400
L4_128:         .short  128
L4_152:         .short  152
L4_511:         .short  511
