; SPDX-License-Identifier: MIT
; usb_loader.asm: the BIOS loader in the system area of a prepared image.
;
; A BIOS that boots the image from a CD reads the El Torito boot catalog and
; emulates the boot image as a floppy or a hard disk. A BIOS that boots the
; same image from a USB stick or a hard disk reads only the first 512-byte
; sector, the master boot record. This loader sits there and does for the
; disk what the BIOS does for a CD: it finds the boot record in ISO sector
; 17, checks the catalog's validation and default entries, puts an INT 13h
; handler at the top of conventional memory that serves the boot image as
; drive 00h (floppy) or 80h (hard disk), loads the image's first sectors to
; the load segment and jumps there.
;
; Assembled with  nasm -f bin -o usb_loader.bin usb_loader.asm  into
; 512 * (1 + k) bytes, k = STAGE2_SECTORS (at most 15):
;
;   offset  size   what
;   000h    440    stage 1, the MBR's code: moves itself from 0000:7C00 to
;                  0000:0600, reads sectors 1 to k of the disk to 0000:0800
;                  (INT 13h AH=42h, or AH=02h by CHS when AH=41h finds no
;                  extensions), checks stage 2's signature, jumps to it.
;                  Also the disk read routine and the messages stage 2 uses.
;   1B8h    72     zeros: prepare-iso writes the disk signature, the
;                  partition table and 55 AA here.
;   200h    k*512  stage 2 (sectors 1 to k): the checks of the boot record
;                  and the catalog, the setup, and the resident block:
;     200h  2      signature 'T' 'v' (stage 1 checks it)
;     202h         stage 2's code and messages
;     res_start    the resident block, RES_KB KiB when copied: the INT 13h
;                  handler and its data, addressed from its own start (its
;                  segment's offset 0); the rest of the last sector is zero.
;
; With -DCHS_ONLY the loader reads by CHS whatever the BIOS has: the tests'
; way to take the path of a BIOS without the extensions.
;
; The image, seen as a disk in 512-byte sectors: ISO sector N is disk LBA
; 4N to 4N+3. The boot record is ISO sector 17 (LBA 68 to 71); the catalog
; and the boot image are at the 2048-byte sectors the record and the default
; entry name.
;
; Memory while the loader runs (segment 0): 0600h stage 1, 0800h stage 2,
; 3000h the boot record, 3800h the catalog's first 512 bytes and the hard
; disk image's MBR, the stack below 7C00h; the boot image is loaded to the
; load segment (0 in the entry means 07C0h, 0000:7C00).
;
; The emulation, once installed:
;   floppy (media 1 to 3): drive 00h, 80 cylinders, 2 heads, 15, 18 or 36
;     sectors per track. 00h, 01h, 02h, 04h, 08h, 15h, 16h are answered;
;     03h and 05h fail with 03h (write-protected); other functions go to
;     the previous handler. The equipment word shows a floppy drive and the
;     INT 1Eh vector points at the emulated drive's parameter table.
;   hard disk (media 4): drive 80h, its geometry from the end of the
;     partitions of the image's MBR. 00h, 01h, 02h, 04h, 08h, 0Ch, 0Dh,
;     10h, 11h, 15h, 41h, 42h, 48h are answered; 03h, 05h, 43h fail with
;     03h; other functions fail with 01h. The BIOS's disks 80h, 81h, ... are
;     81h, 82h, ...: their calls go to the previous handler with the drive
;     number one less, and 0040:0075 counts one disk more.
;   Reads past the image's end fail with 04h. Every other drive goes to the
;   previous handler as it is.
;
; The bytes of this file must not hold the names of the catalog's and the
; boot image's files, nor AA 55 55 AA: telvaro finds those in the image.
; The build checks that (usb_loader_header.cmake).

        bits 16
        cpu 386
        org 0x0600

STAGE1_BASE     equ 0x0600      ; where stage 1 runs
STAGE2_BASE     equ 0x0800      ; where stage 2 is read to
RECORD_BUF      equ 0x3000      ; ISO sector 17, 2048 bytes
CATALOG_BUF     equ 0x3800      ; 512 bytes
STACK_TOP       equ 0x7C00

BDA_EQUIPMENT   equ 0x0410      ; 0040:0010, as segment-0 addresses
BDA_MEMORY_KB   equ 0x0413      ; 0040:0013
BDA_HARD_DISKS  equ 0x0475      ; 0040:0075
IVT_INT13       equ 0x13 * 4
IVT_INT1E       equ 0x1E * 4

STAGE2_SIGNATURE equ 'T' | ('v' << 8)

; R(label): a resident label's offset in the resident segment.
%define R(label) ((label) - res_start)

; ==== Stage 1: the master boot record's code ===============================

stage1:
        cli
        xor ax, ax
        mov ss, ax
        mov sp, STACK_TOP
        mov ds, ax
        mov es, ax
        sti
        cld
        mov si, 0x7C00
        mov di, STAGE1_BASE
        mov cx, 256
        rep movsw
        jmp 0x0000:.moved
.moved:
        mov [disk_drive], dl

        ; INT 13h AH=41h: the extended read (AH=42h) when the BIOS has it,
        ; else reads by CHS with the geometry of AH=08h.
%ifndef CHS_ONLY
        mov ah, 0x41
        mov bx, 0x55AA
        int 0x13
        jc .chs
        cmp bx, 0xAA55
        jne .chs
        test cl, 1                      ; the fixed disk access functions
        jz .chs
        mov byte [disk_ext], 1
        jmp .load
%endif
.chs:
        mov ah, 0x08
        mov dl, [disk_drive]
        xor di, di
        int 0x13
        jc disk_error
        and cl, 0x3F
        jz disk_error
        mov [disk_spt], cl
        movzx dx, dh
        inc dx
        mov [disk_heads], dx
        xor ax, ax
        mov es, ax                      ; AH=08h may have set ES:DI

.load:
        mov eax, 1
        mov bx, STAGE2_BASE
        mov cx, STAGE2_SECTORS
.next:
        call read_sector
        jc disk_error
        inc eax
        add bx, 512
        loop .next
        cmp word [stage2], STAGE2_SIGNATURE
        jne disk_error
        jmp stage2_entry

; read_sector: reads the disk's sector EAX (LBA) to ES:BX. CF on failure.
; Keeps every register.
read_sector:
        pushad
        cmp byte [disk_ext], 0
        je .chs
        mov [dap_buffer], bx
        mov [dap_buffer + 2], es
        mov [dap_lba], eax
        mov si, dap
        mov ah, 0x42
        mov dl, [disk_drive]
        int 0x13
        jmp .done
.chs:
        xor edx, edx
        movzx ecx, byte [disk_spt]
        div ecx                         ; EAX = track, EDX = sector - 1
        mov cl, dl
        inc cl
        xor edx, edx
        movzx esi, word [disk_heads]
        div esi                         ; EAX = cylinder, EDX = head
        cmp eax, 1023
        ja .fail
        mov ch, al
        shl ah, 6
        or cl, ah                       ; cylinder bits 8 and 9 in CL 6 and 7
        mov dh, dl
        mov dl, [disk_drive]
        mov ax, 0x0201
        int 0x13
        jmp .done
.fail:
        stc
.done:
        popad
        ret

disk_error:
        mov si, msg_disk_error
; fail_with: prints the line at SI, waits for a key and gives the boot back
; to the BIOS (INT 18h: the next boot device).
fail_with:
        call print
        xor ah, ah
        int 0x16
        int 0x18
.halt:
        hlt
        jmp .halt

; print: writes the zero-terminated text at DS:SI on the screen.
print:
        pusha
.next:
        lodsb
        test al, al
        jz .done
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .next
.done:
        popa
        ret

msg_disk_error: db "Disk read error", 13, 10, 0

; The disk the BIOS started (DL) and how it is read.
disk_drive:     db 0
disk_ext:       db 0                    ; 1: INT 13h AH=42h
disk_spt:       db 0                    ; else CHS: sectors per track
disk_heads:     dw 0                    ; and heads

; The disk address packet of AH=42h: one sector.
dap:            db 0x10, 0
                dw 1
dap_buffer:     dw 0, 0
dap_lba:        dd 0, 0

        times 440 - ($ - $$) db 0       ; the MBR's code ends at 440
        times 512 - ($ - $$) db 0       ; signature, partitions, 55 AA: prepare-iso's

; ==== Stage 2 ===============================================================

stage2:
        dw STAGE2_SIGNATURE
stage2_entry:
        ; ISO sector 17: the El Torito boot record.
        mov eax, 17 * 4
        mov bx, RECORD_BUF
        mov cx, 4
.record:
        call read_sector
        jc disk_error
        inc eax
        add bx, 512
        loop .record
        mov si, RECORD_BUF
        mov di, boot_record_start
        mov cx, boot_record_start.size
        repe cmpsb
        jne not_patched
        mov eax, [RECORD_BUF + 0x47]    ; the catalog's 2048-byte sector
        call iso_to_disk
        jc not_patched
        mov bx, CATALOG_BUF
        call read_sector
        jc disk_error

        ; The validation entry: header 01h, key 55h AAh, the 16 words sum
        ; to 0.
        cmp byte [CATALOG_BUF], 0x01
        jne not_patched
        cmp word [CATALOG_BUF + 30], 0xAA55
        jne not_patched
        mov si, CATALOG_BUF
        mov cx, 16
        xor dx, dx
.sum:
        lodsw
        add dx, ax
        loop .sum
        test dx, dx
        jnz not_patched

        ; The default entry: bootable, media type 1 to 4, the load segment
        ; (0: 07C0h), the sector count (0 is taken as 1), the image's place.
        cmp byte [CATALOG_BUF + 32], 0x88
        jne not_patched
        mov al, [CATALOG_BUF + 33]
        dec al
        cmp al, 4
        jae not_patched
        mov [media_index], al
        mov ax, [CATALOG_BUF + 34]
        test ax, ax
        jnz .segment
        mov ax, 0x07C0
.segment:
        cmp ax, 0x07C0                  ; below, the load would overwrite this loader
        jb not_patched
        mov [load_segment], ax
        mov ax, [CATALOG_BUF + 38]
        test ax, ax
        jnz .count
        inc ax
.count:
        mov [load_count], ax
        mov eax, [CATALOG_BUF + 40]
        call iso_to_disk
        jc not_patched
        mov [image_base], eax

        ; The emulated drive's geometry.
        movzx bx, byte [media_index]
        cmp bl, 3
        je .hard_disk
        mov byte [emu_drive], 0x00
        mov al, [floppy_spt + bx]
        mov [emu_spt], al
        mov [dpt + 4], al
        mov al, [floppy_type + bx]
        mov [emu_type], al
        mov word [emu_heads], 2
        mov word [emu_cyls], 80
        jmp .geometry_done
.hard_disk:
        ; The image's MBR: heads and sectors per track from the end of its
        ; first partition, cylinders from the last end of all of them.
        mov byte [emu_drive], 0x80
        mov eax, [image_base]
        mov bx, CATALOG_BUF
        call read_sector
        jc disk_error
        cmp word [CATALOG_BUF + 510], 0xAA55
        jne no_partitions
        mov si, CATALOG_BUF + 446
        mov cx, 4
.partition:
        cmp byte [si + 4], 0            ; type 0: an empty entry
        je .next_partition
        mov al, [si + 6]                ; last sector, cylinder bits 8 and 9
        mov ah, al
        and al, 0x3F
        jz no_partitions
        cmp byte [emu_spt], 0
        jne .cylinder
        mov [emu_spt], al
        movzx dx, byte [si + 5]         ; last head
        inc dx
        mov [emu_heads], dx
.cylinder:
        shr ah, 6
        mov al, [si + 7]                ; AX = last cylinder
        inc ax
        cmp ax, [emu_cyls]
        jbe .next_partition
        mov [emu_cyls], ax
.next_partition:
        add si, 16
        loop .partition
        cmp byte [emu_spt], 0
        je no_partitions

.geometry_done:
        ; The image's size in 512-byte sectors; the boot sectors must lie
        ; within it.
        movzx eax, word [emu_cyls]
        movzx ecx, word [emu_heads]
        imul eax, ecx
        movzx ecx, byte [emu_spt]
        imul eax, ecx
        mov [image_total], eax
        movzx ecx, word [load_count]
        cmp ecx, eax
        ja not_patched

        ; The boot image's first sectors to the load segment, as the BIOS
        ; loads them from a CD, one sector at a time (none crosses 64 KiB).
        ; Before anything of the BIOS's is changed, and through its own
        ; handler: in a hard disk emulation the disk's number is the
        ; image's.
        mov eax, [image_base]
        mov dx, [load_segment]
        mov cx, [load_count]
        xor bx, bx
.load:
        mov es, dx
        call read_sector
        jc disk_error
        inc eax
        add dx, 512 / 16
        loop .load

        ; The resident block's data: the disk and how to read it.
        mov al, [disk_drive]
        mov [stick_drive], al
        mov al, [disk_ext]
        mov [stick_ext], al
        mov al, [disk_spt]
        mov [stick_spt], al
        mov ax, [disk_heads]
        mov [stick_heads], ax
        mov eax, [IVT_INT13]
        mov [old_int13], eax

        ; Its memory: the top of conventional memory, RES_KB KiB lower.
        mov ax, [BDA_MEMORY_KB]
        sub ax, RES_KB
        mov [BDA_MEMORY_KB], ax
        shl ax, 6
        mov es, ax

        ; The drives the BIOS tells of: a floppy drive; one hard disk more.
        cmp byte [emu_drive], 0
        jne .disks
        mov ax, [BDA_EQUIPMENT]
        test al, 1
        jnz .floppies
        and al, 0x3F                    ; bits 6 and 7 = 0: one floppy drive
        or al, 1
        mov [BDA_EQUIPMENT], ax
.floppies:
        shr al, 6
        inc al
        mov [drive_count], al
        mov word [IVT_INT1E], R(dpt)
        mov [IVT_INT1E + 2], es
        jmp .copy
.disks:
        mov al, [BDA_HARD_DISKS]
        inc al
        mov [BDA_HARD_DISKS], al
        mov [drive_count], al

.copy:
        xor di, di
        mov si, res_start
        mov cx, res_end - res_start
        rep movsb
        cli
        mov word [IVT_INT13], R(int13)
        mov [IVT_INT13 + 2], es
        sti
        xor ax, ax
        mov es, ax
        mov dl, [emu_drive]
        mov bx, [load_segment]
        cmp bx, 0x07C0
        jne .far
        jmp 0x0000:0x7C00
.far:
        push bx
        push ax
        retf

; iso_to_disk: EAX, a 2048-byte ISO sector, to the disk's 512-byte sector.
; CF when that does not fit in 32 bits.
iso_to_disk:
        cmp eax, 0x40000000
        cmc
        jc .done
        shl eax, 2
.done:
        ret

not_patched:
        mov si, msg_not_patched
        jmp fail_with
no_partitions:
        mov si, msg_no_partitions
        jmp fail_with

; Sector 17's first bytes: type 0, "CD001", version 1, the boot system's
; identifier.
boot_record_start:
        db 0, "CD001", 1, "EL TORITO SPECIFICATION"
.size   equ $ - boot_record_start

msg_not_patched:   db "This image must first be patched with telvaro.", 13, 10, 0
msg_no_partitions: db "The hard disk boot image has no partition table.", 13, 10, 0

; Sectors per track and the drive type of AH=08h (BL) of media types 1 to 3.
floppy_spt:     db 15, 18, 36
floppy_type:    db 2, 4, 6

media_index:    db 0                    ; media type - 1
load_segment:   dw 0
load_count:     dw 0

; ==== The resident block ====================================================
;
; Copied to the top of conventional memory; INT 13h points at int13. Its
; data is addressed through CS.

        align 16
res_start:

old_int13:      dd 0                    ; the previous handler
stick_drive:    db 0                    ; the disk the loader came from
stick_ext:      db 0                    ; 1: read with AH=42h
stick_spt:      db 0                    ; else by CHS
stick_heads:    dw 0
image_base:     dd 0                    ; the image's first sector on the disk
image_total:    dd 0                    ; its size in 512-byte sectors
emu_drive:      db 0                    ; 00h or 80h
emu_type:       db 0                    ; AH=08h's BL for a floppy
emu_spt:        db 0
emu_heads:      dw 0
emu_cyls:       dw 0
drive_count:    db 0                    ; AH=08h's DL
status:         db 0                    ; AH=01h: the last call's status
result:         dw 0                    ; AX across POPAD
res_dap:        db 0x10, 0              ; AH=42h's packet, one sector
                dw 1
res_dap_buffer: dw 0, 0
res_dap_lba:    dd 0, 0
; The diskette parameter table of AH=08h and INT 1Eh (a 1.44 MB drive's,
; with the emulated sectors per track).
dpt:            db 0xDF, 0x02, 0x25, 0x02, 18, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08

int13:
        cmp dl, [cs:R(emu_drive)]
        je emulated
        test byte [cs:R(emu_drive)], 0x80
        jz pass                         ; floppy emulation: the rest as it is
        cmp dl, 0x81
        jb pass
        push ax
        mov al, dl
        and al, 0x7F
        cmp al, [cs:R(drive_count)]     ; 81h up to 80h + count - 1
        pop ax
        jb pass_moved
pass:
        jmp far [cs:R(old_int13)]

; A BIOS disk, one number up: the previous handler with its own number. The
; caller's DL comes back but for AH=08h (the number of disks, one more) and
; AH=15h (DX is part of the size).
pass_moved:
        push dx
        push ax
        dec dl
        pushf
        call far [cs:R(old_int13)]
        push bp
        mov bp, sp                      ; BP+2 AX, +4 DX, +6 IP, +8 CS, +10 flags
        jc .error
        and byte [bp + 10], 0xFE
        jmp .drive
.error:
        or byte [bp + 10], 0x01
.drive:
        cmp byte [bp + 3], 0x15
        je .done
        mov dl, [bp + 4]
        cmp byte [bp + 3], 0x08
        jne .done
        test byte [bp + 10], 0x01
        jnz .done
        mov dl, [cs:R(drive_count)]
.done:
        pop bp
        add sp, 4
        iret

; The emulated drive.
emulated:
        cmp ah, 0x00
        je f_success
        cmp ah, 0x01
        je f_status
        cmp ah, 0x02
        je f_read
        cmp ah, 0x03
        je f_write_protected
        cmp ah, 0x04
        je f_read
        cmp ah, 0x05
        je f_write_protected
        cmp ah, 0x08
        je f_parameters
        cmp ah, 0x15
        je f_type
        test byte [cs:R(emu_drive)], 0x80
        jnz .hard_disk
        cmp ah, 0x16                    ; the disk is never changed
        je f_success
        jmp pass
.hard_disk:
        cmp ah, 0x0C                    ; seek
        je f_success
        cmp ah, 0x0D                    ; reset
        je f_success
        cmp ah, 0x10                    ; ready
        je f_success
        cmp ah, 0x11                    ; recalibrate
        je f_success
        cmp ah, 0x41
        je f_extensions
        cmp ah, 0x42
        je f_extended_read
        cmp ah, 0x43
        je f_write_protected
        cmp ah, 0x48
        je f_extended_parameters
        mov ah, 0x01                    ; invalid function
        jmp finish

f_success:
        xor ah, ah
        jmp finish
f_write_protected:
        mov ah, 0x03
        jmp finish
f_status:
        mov ah, [cs:R(status)]
        ; fall through

; finish: returns AH as the status, CF set unless it is 0.
finish:
        mov [cs:R(status)], ah
        push bp
        mov bp, sp                      ; BP+2 IP, +4 CS, +6 flags
        and byte [bp + 6], 0xFE
        test ah, ah
        jz .done
        or byte [bp + 6], 0x01
.done:
        pop bp
        iret

; finish_ok: returns with CF clear, AH as it is (not a status).
finish_ok:
        mov byte [cs:R(status)], 0
        push bp
        mov bp, sp
        and byte [bp + 6], 0xFE
        pop bp
        iret

; AH=15h: a floppy drive that tells of disk changes (02h), a hard disk with
; its size in CX:DX (03h).
f_type:
        test byte [cs:R(emu_drive)], 0x80
        jnz .disk
        mov ah, 0x02
        jmp finish_ok
.disk:
        mov dx, [cs:R(image_total)]
        mov cx, [cs:R(image_total) + 2]
        mov ah, 0x03
        jmp finish_ok

; AH=08h: the geometry; a floppy's drive type and parameter table.
f_parameters:
        mov ax, [cs:R(emu_cyls)]
        dec ax                          ; the last cylinder
        mov ch, al
        shl ah, 6
        mov cl, [cs:R(emu_spt)]
        or cl, ah
        mov dh, [cs:R(emu_heads)]
        dec dh
        mov dl, [cs:R(drive_count)]
        xor ax, ax
        test byte [cs:R(emu_drive)], 0x80
        jnz finish
        movzx bx, byte [cs:R(emu_type)]
        push cs
        pop es
        mov di, R(dpt)
        jmp finish

; AH=02h (read) and AH=04h (verify): AL sectors from CHS CX/DH to ES:BX.
f_read:
        pushad
        push es
        mov bp, ax                      ; BP: the function and the count
        ; The cylinder (CH, CL bits 6 and 7), the head, the sector.
        movzx eax, cl
        shl ax, 2
        mov al, ch
        cmp ax, [cs:R(emu_cyls)]
        jae sector_not_found
        movzx edi, dh
        cmp di, [cs:R(emu_heads)]
        jae sector_not_found
        movzx esi, cl
        and si, 0x3F
        jz sector_not_found
        movzx ecx, byte [cs:R(emu_spt)]
        cmp si, cx
        ja sector_not_found
        movzx edx, word [cs:R(emu_heads)]
        imul eax, edx
        add eax, edi
        imul eax, ecx
        add eax, esi
        dec eax                         ; EAX = the image's sector
        mov cx, bp
        movzx ecx, cl                   ; the count
        jecxz .invalid
        lea edx, [eax + ecx]
        cmp edx, [cs:R(image_total)]
        ja sector_not_found
        mov dx, bp
        cmp dh, 0x04
        je .read_all                    ; verify: in the image is enough
.sector:
        call read_image_sector
        jc .error
        mov dx, es
        add dx, 512 / 16
        mov es, dx
        inc eax
        loop .sector
.read_all:
        mov ax, bp
        xor ah, ah                      ; AL: the count
        jmp restore_and_finish
.error:
        mov dx, bp                      ; AL: the sectors read
        sub dl, cl
        mov al, dl
        jmp restore_and_finish
.invalid:
        mov ax, 0x0100
        jmp restore_and_finish

; The end of f_read and f_extended_read, which saved the registers
; (PUSHAD, then ES): AX, the status, kept across their restore; 0400h
; for a sector outside the image.
sector_not_found:
        mov ax, 0x0400
restore_and_finish:
        mov [cs:R(result)], ax
        pop es
        popad
        mov ax, [cs:R(result)]
        jmp finish

; AH=41h: the extensions are there: EDD 1.1, the fixed disk access
; functions (42h, 43h, 44h, 47h, 48h).
f_extensions:
        cmp bx, 0x55AA
        jne .invalid
        mov bx, 0xAA55
        mov cx, 0x0001
        mov ah, 0x21
        jmp finish_ok
.invalid:
        mov ah, 0x01
        jmp finish

; AH=42h: the packet at DS:SI; its count comes back as the sectors read.
f_extended_read:
        pushad
        push es
        mov cx, [si + 2]
        mov word [si + 2], 0
        les bx, [si + 4]
        mov ax, 0x0100
        cmp byte [si], 0x10
        jb restore_and_finish
        cmp dword [si + 4], 0xFFFFFFFF  ; a 64-bit address: not taken
        je restore_and_finish
        mov ah, 0x04
        cmp dword [si + 12], 0
        jne restore_and_finish
        mov eax, [si + 8]
        movzx edx, cx
        add edx, eax
        jc sector_not_found
        cmp edx, [cs:R(image_total)]
        ja sector_not_found
        jcxz .success
.sector:
        call read_image_sector
        jc restore_and_finish
        inc word [si + 2]
        mov dx, es
        add dx, 512 / 16
        mov es, dx
        inc eax
        loop .sector
.success:
        xor ax, ax
        jmp restore_and_finish

; AH=48h: the drive's parameters in the buffer at DS:SI (26 bytes).
f_extended_parameters:
        cmp word [si], 0x1A
        jb .invalid
        push eax
        mov word [si], 0x1A
        mov word [si + 2], 0x0002       ; the CHS fields are valid
        movzx eax, word [cs:R(emu_cyls)]
        mov [si + 4], eax
        movzx eax, word [cs:R(emu_heads)]
        mov [si + 8], eax
        movzx eax, byte [cs:R(emu_spt)]
        mov [si + 12], eax
        mov eax, [cs:R(image_total)]
        mov [si + 16], eax
        mov dword [si + 20], 0
        mov word [si + 24], 512
        pop eax
        xor ah, ah
        jmp finish
.invalid:
        mov ah, 0x01
        jmp finish

; read_image_sector: the image's sector EAX to ES:BX through the previous
; handler. CF and AH (the status) on failure; keeps the other registers.
read_image_sector:
        pushad
        push ds
        add eax, [cs:R(image_base)]
        cmp byte [cs:R(stick_ext)], 0
        je .chs
        push cs
        pop ds
        mov si, R(res_dap)
        mov [si + 4], bx
        mov [si + 6], es
        mov [si + 8], eax
        mov ah, 0x42
        mov dl, [cs:R(stick_drive)]
        pushf
        call far [cs:R(old_int13)]
        jmp .done
.chs:
        xor edx, edx
        movzx ecx, byte [cs:R(stick_spt)]
        div ecx
        mov cl, dl
        inc cl
        xor edx, edx
        movzx esi, word [cs:R(stick_heads)]
        div esi
        cmp eax, 1023
        ja .fail
        mov ch, al
        shl ah, 6
        or cl, ah
        mov dh, dl
        mov dl, [cs:R(stick_drive)]
        mov ax, 0x0201
        pushf
        call far [cs:R(old_int13)]
        jmp .done
.fail:
        mov ah, 0x04
        stc
.done:
        mov [cs:R(result)], ax
        pop ds
        popad
        mov ah, [cs:R(result) + 1]
        ret

res_end:

RES_KB          equ (res_end - res_start + 1023) / 1024

        times (512 - ($ - $$) % 512) % 512 db 0
image_end:

STAGE2_SECTORS  equ (image_end - stage2) / 512
