// One function per parser of outside input. Each copies its input into a heap buffer of exactly
// that size (so the address sanitizer sees any read past it), runs the parser, swallows EG2Error,
// the system's fixed-message failure, and lets everything else through as a crash. The
// libFuzzer targets and the regression tests call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VelornFuzz {

// A patch body as a download delivers it (first chunk header at byte 0, the dispatcher stops two
// bytes before the end), decoded twice into the same patch; and the same bytes taken as a
// prepared upload stream (name, chunk header, body) as UploadPatch decodes it locally.
void PatchBody(const uint8_t* data, size_t size);

// A file as velorn-cli fields and diff read it (a patch file or a body on its own), mapped: every
// bit covered once, the map equal to itself, compared with the map of its first half.
void BitMapFile(const uint8_t* data, size_t size);

// A performance record, read twice into the same object.
void PerformanceRecord(const uint8_t* data, size_t size);

// The bytes become everything a hostile device answers (see HostileLibUsb.h) while one
// TG2USBInterface runs the start-up, the listing, every transfer and every live edit.
void HostileDevice(const uint8_t* data, size_t size);

// A patch file prepared for upload: the first byte gives the length of the file name that
// follows, the rest is the file's content.
void UploadFile(const uint8_t* data, size_t size);

// A line typed into the console's message line.
void HexMessage(const uint8_t* data, size_t size);

// A velorn-cli script; the same bytes, split at line ends, as its command line.
void CliScript(const uint8_t* data, size_t size);

}  // namespace VelornFuzz
