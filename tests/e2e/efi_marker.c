// SPDX-License-Identifier: MIT
/* A tiny UEFI application for the end-to-end tests: it prints
 *
 *   TELVARO-EFI-BOOT x86-64      (or ARM64, IA-32, RISC-V 64, as it was
 *                                 compiled)
 *
 * on the console (ConOut of the system table; OVMF mirrors the console on
 * the first serial port) and switches the machine off through the runtime
 * services' ResetSystem (EfiResetShutdown), which ends QEMU.
 *
 * Build (PE32+, subsystem 10 = EFI application, entry efi_main):
 *   x86_64-w64-mingw32-gcc -nostdlib -ffreestanding -fno-stack-protector \
 *     -mno-red-zone -Wl,--subsystem,10 -e efi_main -o BOOTX64.EFI efi_marker.c
 *   clang --target=aarch64-windows -ffreestanding -fno-stack-protector \
 *     -c -o efi_marker.o efi_marker.c
 *   lld-link /subsystem:efi_application /entry:efi_main /nodefaultlib \
 *     /out:BOOTAA64.EFI efi_marker.o
 * and for IA-32 (PE32) the same with --target=i686-windows and
 * /machine:x86 (efi_machines_test.sh); for RISC-V 64, which LLVM makes no
 * PE files for, an ELF file that make_pe.py wraps in PE32+ headers:
 *   clang --target=riscv64-unknown-elf -ffreestanding -fno-pic \
 *     -mcmodel=medany -mno-relax -c -o efi_marker.o efi_marker.c
 *
 * Only the fields used here are spelled out; the others are kept as
 * placeholders so that the offsets match the UEFI tables. UINTN and the
 * pointers are 32 bits wide on IA-32, 64 on the others. The compilers use
 * the calling convention UEFI requires of each machine (Microsoft x64 on
 * x86-64, cdecl on IA-32, AAPCS64 on ARM64, the standard LP64 one on
 * RISC-V 64).
 */

typedef __UINTPTR_TYPE__ UINTN;
typedef UINTN EFI_STATUS;
typedef unsigned short CHAR16;
typedef void *EFI_HANDLE;

typedef struct {
    unsigned long long Signature;
    unsigned int Revision;
    unsigned int HeaderSize;
    unsigned int CRC32;
    unsigned int Reserved;
} EFI_TABLE_HEADER;

typedef struct SIMPLE_TEXT_OUTPUT {
    void *Reset;
    EFI_STATUS (*OutputString)(struct SIMPLE_TEXT_OUTPUT *This, const CHAR16 *String);
} SIMPLE_TEXT_OUTPUT;

enum { EfiResetShutdown = 2 };

typedef struct {
    EFI_TABLE_HEADER Hdr;
    void *GetTime, *SetTime, *GetWakeupTime, *SetWakeupTime;
    void *SetVirtualAddressMap, *ConvertPointer;
    void *GetVariable, *GetNextVariableName, *SetVariable;
    void *GetNextHighMonotonicCount;
    void (*ResetSystem)(int ResetType, EFI_STATUS ResetStatus, UINTN DataSize, void *ResetData);
} EFI_RUNTIME_SERVICES;

typedef struct {
    EFI_TABLE_HEADER Hdr;
    CHAR16 *FirmwareVendor;
    unsigned int FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    void *ConIn;
    EFI_HANDLE ConsoleOutHandle;
    SIMPLE_TEXT_OUTPUT *ConOut;
    EFI_HANDLE StandardErrorHandle;
    SIMPLE_TEXT_OUTPUT *StdErr;
    EFI_RUNTIME_SERVICES *RuntimeServices;
    void *BootServices;
} EFI_SYSTEM_TABLE;

EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system)
{
    (void)image;
#if defined(__aarch64__)
    static const CHAR16 marker[] = u"\r\nTELVARO-EFI-BOOT ARM64\r\n";
#elif defined(__i386__)
    static const CHAR16 marker[] = u"\r\nTELVARO-EFI-BOOT IA-32\r\n";
#elif defined(__riscv) && __riscv_xlen == 64
    static const CHAR16 marker[] = u"\r\nTELVARO-EFI-BOOT RISC-V 64\r\n";
#else
    static const CHAR16 marker[] = u"\r\nTELVARO-EFI-BOOT x86-64\r\n";
#endif
    system->ConOut->OutputString(system->ConOut, marker);
    system->RuntimeServices->ResetSystem(EfiResetShutdown, 0, 0, 0);
    return 0;
}
