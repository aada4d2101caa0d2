/* The helper lives in 4 KiB of RAM above what the ROM bootloader uses for itself: code, a
 * receive ring holding one frame, one chunk and the stack. The link fails when they do not fit.
 * HELPER_LOAD_ADDRESS in HelperProtocol.h names the same origin. */
MEMORY
{
    HELPER (rwx) : ORIGIN = 0x20000800, LENGTH = 4K
}

STACK_BYTES = 384;

SECTIONS
{
    .image :
    {
        KEEP(*(.vectors))
        KEEP(*(.params))
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(4);
    } > HELPER
    .bss (NOLOAD) :
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > HELPER
    .stack (NOLOAD) :
    {
        . = ALIGN(8);
        . += STACK_BYTES;
        __stack_top = .;
    } > HELPER
    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) }
}
