// Embeds a file into the library's read-only data at build time (assembler .incbin).
// PELM_INCBIN(sym, "path") defines the byte ranges sym_begin .. sym_end; declare them with
// PELM_INCBIN_DECL(sym) and take them with PELM_INCBIN_SPAN(sym). The file's path is resolved
// by the assembler, so pass an absolute path (the build defines the asset folders).
#pragma once

#include <cstdint>
#include <span>

#if defined(_WIN32)
#define PELM_INCBIN_SECTION ".section .rdata,\"dr\"\n"
#define PELM_INCBIN_HIDE(sym) ""
#else
#define PELM_INCBIN_SECTION ".section .rodata\n"
#define PELM_INCBIN_HIDE(sym) ".hidden " sym "\n"
#endif

#define PELM_INCBIN(sym, file)                                                                       \
  asm(PELM_INCBIN_SECTION ".balign 16\n.globl " #sym "_begin\n" PELM_INCBIN_HIDE(#sym "_begin") #sym \
      "_begin:\n.incbin \"" file "\"\n.globl " #sym "_end\n" PELM_INCBIN_HIDE(#sym "_end") #sym      \
      "_end:\n.byte 0\n.text\n")

#define PELM_INCBIN_DECL(sym)             \
  extern "C" const uint8_t sym##_begin[]; \
  extern "C" const uint8_t sym##_end[]

#define PELM_INCBIN_SPAN(sym) std::span<const uint8_t>(sym##_begin, static_cast<size_t>(sym##_end - sym##_begin))
