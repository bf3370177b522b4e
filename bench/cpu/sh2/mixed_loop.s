! A game-like mix for the SH-2 interpreter: work RAM loads and stores,
! arithmetic, compares and both kinds of conditional branch, a subroutine
! call with PR on the stack, byte accesses, a 64-bit product, PC-relative
! literals, and the on-chip divider.
        .text
start:  mov.l   data,r14
        mov.l   sub,r8
        mov.l   divu,r12
        mov     #64,r13
loop:   mov.l   @r14,r0
        mov.l   @(4,r14),r1
        add     r0,r1
        mov.l   r1,@(8,r14)
        mov.w   @(12,r14),r0
        exts.w  r0,r2
        dmuls.l r1,r2
        sts     macl,r3
        shlr2   r3
        cmp/gt  r3,r1
        bf      1f
        add     #1,r4
1:      mov     r14,r5
        add     #16,r5
        mov.b   @r5+,r6
        extu.b  r6,r6
        tst     r6,r6
        bt      2f
        xor     r6,r7
2:      sts.l   pr,@-r15
        jsr     @r8
        mov     r1,r9
        lds.l   @r15+,pr
        mov.l   r2,@r12
        mov.l   r1,@(4,r12)
        mov.l   @(20,r12),r10
        add     r10,r11
        mov.l   r11,@(12,r14)
        add     #4,r14
        dt      r13
        bf/s    loop
        nop
        bra     start
        nop
        .align  2
data:   .long   0x06010000
sub:    .long   subr
divu:   .long   0xFFFFFF00
subr:   mov     r9,r0
        shll8   r0
        or      r0,r9
        cmp/hs  r9,r0
        movt    r0
        rts
        add     r0,r9
