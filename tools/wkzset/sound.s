| A made-up 68000 sound program. It writes a square wave into sound RAM,
| plays it on slot 0 with a little noise on slot 1, and counts its loop
| passes and the chip's timer A interrupts (level 1).
        .text
        .org    0
        .long   0x0000F000              | supervisor stack
        .long   start
        .org    0x64                    | level 1 autovector
        .long   timer_a
        .org    0x400
start:  move.w  #0x2700,%sr
        lea     0x100000,%a1            | the chip
        lea     0x10000,%a0             | 32 samples up, 32 down
        moveq   #31,%d1
1:      move.w  #0x3000,(%a0)+
        dbra    %d1,1b
        moveq   #31,%d1
2:      move.w  #-0x3000,(%a0)+
        dbra    %d1,2b

        move.w  #0x0000,2(%a1)          | slot 0: the wave at 0x10000, looping
        move.w  #0,4(%a1)
        move.w  #64,6(%a1)
        move.w  #0x001F,8(%a1)          | full level at once
        move.w  #0x3C00,10(%a1)         | no key scaling
        move.w  #0x0010,12(%a1)
        move.w  #0,16(%a1)              | one sample per output sample
        move.w  #0xE000,22(%a1)         | direct level 7, pan 0

        move.w  #0xFFFF,32+6(%a1)       | slot 1: noise, quieter
        move.w  #0x0100,32+12(%a1)
        move.w  #0x6000,32+22(%a1)
        move.w  #0x08A0,32(%a1)          | key on, noise, looping

        move.w  #0x1821,(%a1)           | key on both (execute), loop forward

        move.w  #0x0040,0x424(%a1)      | timer A at level 1
        move.w  #0x0000,0x418(%a1)      | about every 255 samples
        move.w  #0x0040,0x41E(%a1)
        move.w  #0x2000,%sr

loop:   addq.l  #1,0x2000
        bra.s   loop

timer_a:
        addq.l  #1,0x2004
        move.w  #0x0000,0x418(%a1)      | armed again, then its request reset
        move.w  #0x0040,0x422(%a1)
        rte
