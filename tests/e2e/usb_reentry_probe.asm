; SPDX-License-Identifier: MIT
; Boot program of usb_boot_test.sh that calls the emulated drive from a
; timer's interrupt while it reads: the boot image's first PROBE_SECTORS
; sectors (probe.inc). It hooks INT 08h (IRQ 0, 18.2 times a second); on
; each tick, behind the BIOS's own handler, the hook calls INT 13h AH=08h
; for the emulated drive, as a disk cache or a TSR may. Meanwhile the
; probe reads the whole image by AH=02h, a track a call, once and again,
; until FOREIGN_WANTED ticks came in the middle of a call of the loader's
; handler (the stack then is the handler's: SS is INT 13h's segment) and
; made their call from a stack of the hook's own, or MAX_PASSES passes are
; done. Every other such tick changes stacks so, as DOS does for hardware
; interrupts (CONFIG.SYS's STACKS=): the loader must then not start its
; call at the top of its stack, where the interrupted call's frames are.
; Then it unhooks and writes one line on COM2:
;
;   REENTRY-PROBE DL=00 READ=OK PASSES=3 CALLS=40 NESTED=9 FOREIGN=4 FAILED=0 END
;
;   READ    OK when each call succeeded and each sector behind the probe's
;           own held its stamp (its LBA as the first dword, as
;           usb_boot_test.sh stamps them); else ERxx or BAD, with @ and the
;           track
;   PASSES  the passes read, decimal
;   CALLS   the hook's calls of AH=08h, decimal
;   NESTED  those made while a call of the loader's handler was under way
;   FOREIGN those of them made from the hook's own stack
;   FAILED  those that failed or told another geometry than the drive's
;
; Build:  nasm -f bin -DSPT=18 -DHEADS=2 -DCYLS=80 -o probe.img usb_reentry_probe.asm

%define PROBE_NAME "REENTRY-PROBE"
%include "probe.inc"

FOREIGN_WANTED equ 2
MAX_PASSES    equ 20
TRACK_SEG     equ 0x1000                ; a track's buffer

; The variables, behind probe.inc's drive.
old_int08 equ 0x0604                    ; dword: the BIOS's timer handler
calls     equ 0x0608                    ; word: the hook's calls
nested    equ 0x060A                    ; word: those inside the handler
failed    equ 0x060C                    ; word: and those that failed
passes    equ 0x060E                    ; word
track     equ 0x0610                    ; word: the track being read
foreign   equ 0x0612                    ; word: the nested calls from our stack
hook_sp   equ 0x0614                    ; word: the interrupted stack, while on ours
hook_ss   equ 0x0616                    ; word
HOOK_STACK equ 0x6000                   ; the hook's own stack, 0000:6000 down
IVT_INT08 equ 0x08 * 4
IVT_INT13 equ 0x13 * 4

main:
        xor ax, ax
        mov [calls], ax
        mov [nested], ax
        mov [failed], ax
        mov [passes], ax
        mov [foreign], ax
        cli
        mov eax, [IVT_INT08]
        mov [old_int08], eax
        mov word [IVT_INT08], timer
        mov [IVT_INT08 + 2], cs
        sti
        mov si, msg_dl
        call puts
        mov al, [drive]
        call put_hex8
        mov si, msg_read
        call puts
.pass:
        call read_image
        jc .unhook
        inc word [passes]
        cmp word [foreign], FOREIGN_WANTED
        jae .read_ok
        cmp word [passes], MAX_PASSES
        jb .pass
.read_ok:
        mov si, msg_ok
        call puts
.unhook:
        cli
        mov eax, [old_int08]
        mov [IVT_INT08], eax
        sti
        mov si, msg_passes
        mov ax, [passes]
        call put_count
        mov si, msg_calls
        mov ax, [calls]
        call put_count
        mov si, msg_nested
        mov ax, [nested]
        call put_count
        mov si, msg_foreign
        mov ax, [foreign]
        call put_count
        mov si, msg_failed
        mov ax, [failed]
        call put_count
        mov si, msg_end
        call puts
        jmp halt

; put_count: the text at SI, then AX in decimal.
put_count:
        push ax
        call puts
        pop ax
        movzx eax, ax
        jmp put_dec

; read_image: the whole image by AH=02h, a track a call, to TRACK_SEG,
; each sector behind the probe's own checked for its stamp. OUT: CF after
; a fault, which it wrote (ERxx or BAD, @ the track).
read_image:
        mov word [track], 0
.track:
        mov ax, [track]
        xor dx, dx
        mov bx, HEADS
        div bx                          ; AX = the cylinder, DX = the head
        mov dh, dl
        mov ch, al
        mov cl, 1
        shl ah, 6
        or cl, ah
        mov ax, 0x0200 | SPT
        mov dl, [drive]
        push TRACK_SEG
        pop es
        xor bx, bx
        int 0x13
        jc .error
        ; The stamps: sector n of the track holds track * SPT + n.
        movzx ebx, word [track]
        imul ebx, ebx, SPT
        mov cx, SPT
.stamp:
        cmp ebx, PROBE_SECTORS
        jb .next
        cmp [es:0], ebx
        jne .bad
.next:
        inc ebx
        mov ax, es
        add ax, 512 / 16
        mov es, ax
        loop .stamp
        push 0
        pop es
        inc word [track]
        cmp word [track], CYLS * HEADS
        jb .track
        clc
        ret
.error:
        push 0
        pop es
        call put_result
        jmp .at
.bad:
        push 0
        pop es
        mov si, msg_bad
        call puts
.at:
        mov al, '@'
        call putc
        movzx eax, word [track]
        call put_dec
        stc
        ret

; timer: the INT 08h hook: the BIOS's handler, then AH=08h of the emulated
; drive, counted; every other call made inside the loader's handler from a
; stack of the hook's own.
timer:
        pushf
        call far [cs:old_int08]
        pushad
        push ds
        push es
        xor ax, ax
        mov ds, ax
        inc word [calls]
        mov ax, ss
        cmp ax, [IVT_INT13 + 2]         ; on the loader's stack: inside its handler
        jne .here
        inc word [nested]
        test byte [calls], 1
        jz .here
        inc word [foreign]
        mov [hook_sp], sp
        mov [hook_ss], ss
        xor ax, ax
        mov ss, ax
        mov sp, HOOK_STACK
        call query
        mov ss, [hook_ss]
        mov sp, [hook_sp]
        jmp .done
.here:
        call query
.done:
        pop es
        pop ds
        popad
        iret

; query: AH=08h of the emulated drive; a failure or another geometry than
; the drive's counted. DS = 0. Uses every register but SS, SP, DS.
query:
        mov ah, 0x08
        mov dl, [drive]
        xor di, di
        int 0x13
        jc .failed
        and cl, 0x3F
        cmp cl, SPT
        jne .failed
        cmp dh, HEADS - 1
        je .done
.failed:
        inc word [failed]
.done:
        ret

msg_dl:     db "REENTRY-PROBE DL=", 0
msg_read:   db " READ=", 0
msg_passes: db " PASSES=", 0
msg_calls:  db " CALLS=", 0
msg_nested: db " NESTED=", 0
msg_foreign: db " FOREIGN=", 0
msg_failed: db " FAILED=", 0
msg_end:    db " END", 13, 10, 0
msg_bad:    db "BAD", 0

        PROBE_END
