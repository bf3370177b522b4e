| A 68000 program for the sound RAM: counts in RAM at 0x2000 for ever.
        .text
        .org    0
        .long   0x00010000              | supervisor stack
        .long   start                   | reset
        .org    0x400
start:  lea     0x2000,%a0
        clr.l   (%a0)
loop:   addq.l  #1,(%a0)
        bra.s   loop
