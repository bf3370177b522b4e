| The scene set's sound program for the 68000, at 0x600000. It sets the
| ZAVO chip up (master volume, the effects DSP's echo, timer A as the
| sequencer's tick, interrupts for the tick and for the MIDI input), then
| sleeps. Commands arrive on the MIDI input as program changes on channel
| 0: program 1 plays the tune (channels 0 and 1), 2 the blip (channel 2,
| an effects voice), 3 a quiet chord on the other 29 voices (channels 3-31).
|
| Data comes from the samples ROM's directory at 0x800000 (longs): the
| waves and their length in words, the two tune parts, the blip's events,
| the effects program, the voices (12 register words, the slot, the
| effects flag; the chord's voice last), the chord's events (four words a
| channel). Events are a pitch word (0xFFFF a rest, 0xFFFE the end) and a
| length in ticks.
|
| Channel records, 32 bytes each from 0x4000: +0 flags (bit 0 an effects
| voice: its byte +1 is what the board looks at), +2 the slot's register
| offset, +4 the next event, +8 ticks left, +12 the voice. The instruction
| that keys a voice on sits at 0x600A96 with a0 on the channel record,
| where the board takes the voice's group.

        .equ    CHIP, 0x100000
        .equ    CHANNELS, 0x4000
        .equ    REQUESTS, 0x4400
        .equ    STATUS, 0x4401          | the last MIDI status byte
        .equ    WAVES, 0x10000
        .equ    RING, 0x40000
        .equ    DIR, 0x800000
        .equ    TIMER_A, 0x02C8         | prescale 2, count 200: 221 samples

        .text
        .globl  _start
_start:
        .long   0x00008000              | stack
        .long   reset
        .long   0, 0

reset:
        move.w  #0x2700,%sr
        move.l  #timer_irq,0x64         | level 1
        move.l  #midi_irq,0x68          | level 2

        lea     CHANNELS,%a0            | channels and requests
        move.w  #(0x404/4)-1,%d0
1:      clr.l   (%a0)+
        dbra    %d0,1b

        movea.l DIR,%a0                 | waves into sound RAM
        move.l  DIR+4,%d0
        lea     WAVES,%a1
        subq.w  #1,%d0
2:      move.w  (%a0)+,(%a1)+
        dbra    %d0,2b

        lea     RING,%a1                | the echo's ring, silent
        move.w  #8192-1,%d0
3:      clr.w   (%a1)+
        dbra    %d0,3b

        move.w  #0x000F,CHIP+0x400      | master volume
        move.w  #0x0020,CHIP+0x402      | ring at 0x40000, 8192 words

        movea.l DIR+20,%a0              | the effects program
        lea     CHIP+0x700,%a1          | coefficients
        bsr     copy_counted
        lea     CHIP+0x780,%a1          | ring addresses
        bsr     copy_counted
        move.w  (%a0)+,%d0              | steps, four words each
        lsl.w   #2,%d0
        lea     CHIP+0x800,%a1
        subq.w  #1,%d0
4:      move.w  (%a0)+,(%a1)+
        dbra    %d0,4b
        clr.w   CHIP+0xBF0              | this write starts the effects DSP

        move.w  #0x00E0,CHIP+0x16       | slot 0 returns the echo: level 7, centre

        movea.l DIR+24,%a0              | the channels' voices and slots
        lea     CHANNELS,%a1
        moveq   #3-1,%d0
5:      move.l  %a0,12(%a1)
        move.w  24(%a0),%d1
        lsl.w   #5,%d1
        move.w  %d1,2(%a1)
        move.w  26(%a0),(%a1)
        lea     28(%a0),%a0
        lea     32(%a1),%a1
        dbra    %d0,5b
        move.w  #3*32,%d1               | the chord's: the last voice, slots 3-31
        moveq   #29-1,%d0
6:      move.l  %a0,12(%a1)
        move.w  %d1,2(%a1)
        add.w   #32,%d1
        lea     32(%a1),%a1
        dbra    %d0,6b

        move.w  #0x0040,CHIP+0x424      | timer A on level 1
        move.w  #0x0008,CHIP+0x426      | the MIDI input on level 2
        clr.w   CHIP+0x428
        move.w  #TIMER_A,CHIP+0x418
        move.w  #0x0048,CHIP+0x41E      | enable: MIDI input, timer A
        move.w  #0x2000,%sr
idle:
        stop    #0x2000
        bra.s   idle

| a0: a count and that many words, copied to a1; a0 ends past them.
copy_counted:
        move.w  (%a0)+,%d0
        subq.w  #1,%d0
        bmi.s   2f
1:      move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
2:      rts

| The sequencer's tick.
timer_irq:
        movem.l %d0-%d1/%d3-%d4/%a0-%a3,-(%sp)
        move.w  #TIMER_A,CHIP+0x418     | the next tick
        move.w  #0x0040,CHIP+0x422      | and this one's interrupt reset
        bclr    #0,REQUESTS
        beq.s   1f
        lea     CHANNELS,%a0
        movea.l DIR+8,%a1
        bsr     start_channel
        lea     CHANNELS+32,%a0
        movea.l DIR+12,%a1
        bsr     start_channel
1:      bclr    #1,REQUESTS
        beq.s   2f
        lea     CHANNELS+64,%a0
        movea.l DIR+16,%a1
        bsr     start_channel
2:      bclr    #2,REQUESTS
        beq.s   5f
        lea     CHANNELS+3*32,%a0
        movea.l DIR+28,%a1
        moveq   #29-1,%d4
6:      bsr     start_channel
        lea     32(%a0),%a0
        addq.l  #8,%a1
        dbra    %d4,6b
5:      lea     CHANNELS,%a0
        moveq   #32-1,%d4
3:      tst.w   8(%a0)
        beq.s   4f
        subq.w  #1,8(%a0)
        bne.s   4f
        bsr     next_event
4:      lea     32(%a0),%a0
        dbra    %d4,3b
        movem.l (%sp)+,%d0-%d1/%d3-%d4/%a0-%a3
        rte

| a0 a channel, a1 its events: the first plays at this tick.
start_channel:
        move.l  %a1,4(%a0)
        move.w  #1,8(%a0)
        rts

| a0 a channel: its next event.
next_event:
        movea.l 4(%a0),%a2
        move.w  (%a2)+,%d1
        move.w  (%a2)+,%d0
        move.l  %a2,4(%a0)
        move.w  %d0,8(%a0)
        cmp.w   #0xFFFE,%d1
        beq.s   key_off
        cmp.w   #0xFFFF,%d1
        beq.s   key_off
        bra.s   voice_start

| a0 a channel: its slot released; a1 the slot's registers, a2 the voice.
key_off:
        move.w  2(%a0),%d3
        lea     CHIP,%a1
        adda.w  %d3,%a1
        movea.l 12(%a0),%a2
        move.w  (%a2),%d0
        ori.w   #0x1000,%d0             | key-on execute with the key off
        move.w  %d0,(%a1)
        rts

| a0 a channel, d1 a pitch: the voice's registers and the key on (after
| the key off, so that the slot starts again).
voice_start:
        bsr.s   key_off
        lea     2(%a1),%a3
        lea     2(%a2),%a2
        moveq   #11-1,%d3
1:      move.w  (%a2)+,(%a3)+
        dbra    %d3,1b
        move.w  %d1,16(%a1)             | the pitch
        movea.l 12(%a0),%a2
        move.w  (%a2),%d0
        ori.w   #0x1800,%d0             | key on, key-on execute
        bra     voice_key_on

| The MIDI input: every byte waiting, then back. A status byte is kept
| (running status); a data byte after program change 0xC0 asks for the
| program: 1 the tune, 2 the blip.
midi_irq:
        move.l  %d0,-(%sp)
1:      move.w  CHIP+0x404,%d0
        tst.b   %d0
        bpl.s   2f
        move.b  %d0,STATUS
        bra.s   4f
2:      cmp.b   #0xC0,STATUS
        bne.s   4f
        cmp.b   #1,%d0
        bne.s   3f
        bset    #0,REQUESTS
3:      cmp.b   #2,%d0
        bne.s   5f
        bset    #1,REQUESTS
5:      cmp.b   #3,%d0
        bne.s   4f
        bset    #2,REQUESTS
4:      move.w  CHIP+0x420,%d0
        btst    #3,%d0
        bne.s   1b
        move.l  (%sp)+,%d0
        rte

        .org    0xA96
voice_key_on:
        move.w  %d0,(%a1)
        rts
