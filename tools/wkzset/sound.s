| A made-up 68000 sound program: a tune of two voices on the sound chip.
| Slot 0 plays the melody on the left, with an echo that the chip's effect
| DSP makes from the slot's send: a delay line of a quarter of a second in
| sound RAM, fed back at half level, its output back on the left through
| slot 0's effect level. Slot 1 plays the bass on the right. The chip's
| timer A interrupt (level 1, about every 255 samples) is the tune's tick:
| each part's note lasts its ticks and its voice is keyed off a few ticks
| before the next. The program counts its loop passes and the timer's
| interrupts.
|
| Addresses shared with the tool (wkzset.h, wkzset.cpp) are marked "tool".
        .text
        .equ    chip, 0x100000
        .equ    data, 0x8000            | tool: sound_data
        .equ    melody_notes, data + 0x100      | tool: {pitch, ticks} words, 0xFFFE at the end
        .equ    bass_notes, data + 0x200
        .equ    gate, 4                 | tool: gate_ticks
        .equ    state, 0x2010           | per part: next note (long), ticks left, word 0 (words), first note (long)
        .org    0
        .long   0x0000F000              | supervisor stack
        .long   start
        .org    0x64                    | level 1 autovector
        .long   timer_a
        .org    0x400
start:  move.w  #0x2700,%sr
        lea     chip,%a1
        | the effect DSP: its ring of 0x4000 words at 0x40000, coefficients,
        | ring addresses and program, started by the write of 0xBF0
        move.w  #0x00A0,0x402(%a1)
        lea     dsp_coefs(%pc),%a0
        lea     0x700(%a1),%a2
        moveq   #3-1,%d1
1:      move.w  (%a0)+,(%a2)+
        dbra    %d1,1b
        lea     dsp_addresses(%pc),%a0
        lea     0x780(%a1),%a2
        moveq   #2-1,%d1
2:      move.w  (%a0)+,(%a2)+
        dbra    %d1,2b
        lea     dsp_program(%pc),%a0
        lea     0x800(%a1),%a2
        moveq   #6*4-1,%d1
3:      move.w  (%a0)+,(%a2)+
        dbra    %d1,3b
        move.w  #0,0xBF0(%a1)
        | the two voices: words 1-11 of slots 0 and 1
        lea     voices(%pc),%a0
        move.l  %a1,%a2
        moveq   #2-1,%d2
4:      lea     2(%a2),%a3
        moveq   #11-1,%d1
5:      move.w  (%a0)+,(%a3)+
        dbra    %d1,5b
        lea     0x20(%a2),%a2
        dbra    %d2,4b
        | both parts from their first note at the first tick
        lea     state,%a0
        move.l  #melody_notes,(%a0)+
        move.w  #1,(%a0)+
        move.w  #0x0020,(%a0)+          | slot 0's word 0: sound RAM, looping forward
        move.l  #melody_notes,(%a0)+
        move.l  #bass_notes,(%a0)+
        move.w  #1,(%a0)+
        move.w  #0x0020,(%a0)+
        move.l  #bass_notes,(%a0)+
        | timer A at level 1, about every 255 samples
        move.w  #0x0040,0x424(%a1)
        move.w  #0x0000,0x418(%a1)
        move.w  #0x0040,0x41E(%a1)
        move.w  #0x2000,%sr

loop:   addq.l  #1,0x2000
        bra.s   loop

timer_a:
        movem.l %d0/%a0/%a2-%a3,-(%sp)
        addq.l  #1,0x2004
        lea     state,%a3
        move.l  %a1,%a2                 | slot 0: the melody
        bsr.s   tick
        lea     0x20(%a1),%a2           | slot 1: the bass
        bsr.s   tick
        move.w  #0x0000,0x418(%a1)      | armed again, then its request reset
        move.w  #0x0040,0x422(%a1)
        movem.l (%sp)+,%d0/%a0/%a2-%a3
        rte

| One tick of a part: a3 its state (left at the next part's), a2 its slot's
| registers.
tick:   subq.w  #1,4(%a3)
        cmp.w   #gate,4(%a3)
        bne.s   1f
        move.w  6(%a3),%d0              | key off
        or.w    #0x1000,%d0
        move.w  %d0,(%a2)
1:      tst.w   4(%a3)
        bne.s   4f
        move.l  (%a3),%a0
2:      move.w  (%a0)+,%d0              | the next note's pitch
        cmp.w   #0xFFFE,%d0             | the end: again from the first
        bne.s   3f
        move.l  8(%a3),%a0
        bra.s   2b
3:      move.w  (%a0)+,4(%a3)           | its ticks
        move.l  %a0,(%a3)
        cmp.w   #0xFFFF,%d0             | a rest: the voice stays off
        beq.s   4f
        move.w  %d0,0x10(%a2)           | the pitch, then key on
        move.w  6(%a3),%d0
        or.w    #0x1800,%d0
        move.w  %d0,(%a2)
4:      lea     12(%a3),%a3
        rts

| The DSP's coefficients (1.0, 0, 0.5) and ring addresses (the delay's
| read, the write).
dsp_coefs:
        .word   0x7FF8, 0x0000, 0x4000
dsp_addresses:
        .word   11025, 0                | tool: echo_delay
| in: the send (mixer input 0); d: the ring's word from the delay before.
| Out 0 = d / 2; the ring takes in + d / 2.
dsp_program:
        .word   0x0000, 0xA800, 0x0002, 0x0000  | acc = in
        .word   0x0080, 0x2000, 0x2002, 0x0200  | temp 0 = in; read d; acc = 0
        .word   0x0000, 0xA020, 0x0002, 0x0400  | acc = d / 2
        .word   0x0000, 0x2000, 0x1001, 0x0000  | out 0 += d / 2; acc += in
        .word   0x0000, 0x2000, 0x0001, 0x0200  | acc kept
        .word   0x0000, 0x0000, 0x4002, 0x0004  | write in + d / 2
| Words 1-11 of the two slots: the wave's address, loop start and end, an
| instant attack held at full level, a release of about 85 ms, no key
| scaling; the melody's send into mixer input 0, its direct output (18 dB
| down) and the echo (24 dB down) on the left, the bass's direct output
| (18 dB down) on the right.
voices:
        .word   0x8000, 0, 64, 0x001F, 0x3C16, 0, 0, 0, 0, 0x0007, 0x9F7F      | tool: the melody's wave
        .word   0x8080, 0, 64, 0x001F, 0x3C16, 0, 0, 0, 0, 0x0000, 0x8F00      | tool: the bass's
