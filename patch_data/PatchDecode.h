// The decoders of whole patch streams, the inverses of EncodePatchBody and of the upload stream
// (a name, then a patch body). Every place that turns bytes into a TPatch goes through here.
#pragma once

#include <string>

#include "G2_File.h"

enum class TFirstChunk {
  Any,          // whatever chunk comes first is decoded
  Description,  // a body that does not open with the patch description is left undecoded
};

// Reads the first chunk header, resets Patch and decodes chunk after chunk until at most two
// bytes of Stream remain (the message's closing CRC). A failure raises EG2Error and Patch keeps
// what was decoded before it; a failing first header leaves Patch untouched. With
// TFirstChunk::Description, a body that opens with another chunk leaves Patch untouched and
// gives false. Log, when given, receives the chunk dumps.
bool DecodePatchBody(TStream& Stream, TPatch& Patch, TFirstChunk First = TFirstChunk::Any,
                     TStrings* Log = nullptr);

// Reads the patch name into Name, then decodes the body that follows as DecodePatchBody does. Name
// is set as soon as it is read, so a body that fails to decode still leaves it.
void DecodeUploadStream(TStream& Stream, TPatch& Patch, std::string& Name,
                        TStrings* Log = nullptr);
